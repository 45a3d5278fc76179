"""python3 -m vexa FILE: prints what ``vexaconv --info FILE`` prints.

Exit status: 0 done, 1 the file could not be played, 2 bad arguments.
"""

import sys

import vexa


def main(argv):
    if len(argv) != 1 or argv[0].startswith("-"):
        sys.stderr.write("usage: python3 -m vexa FILE\n")
        return 2
    try:
        anim = vexa.open(argv[0])
        sys.stdout.write(anim.describe())
    except vexa.Error as error:
        sys.stderr.write(error.lines or f"{error}\n")
        return 1
    except OSError as error:
        sys.stderr.write(f"unable to open '{argv[0]}': {error.strerror or error}\n")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
