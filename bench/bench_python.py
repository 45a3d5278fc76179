#!/usr/bin/python3
"""Iterating every frame of a 640 x 480 animation of 200 frames from Python (vexa.open, one
copy into NumPy per frame) against the frame player driven from C++ (vexa_bench_player), in
the same run, and against the same player inside the Python process without the copies.
Prints the figures; asserts nothing.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python.py [BUILD_DIR] [RUNS]
"""

import os
import subprocess
import sys
import tempfile
import time


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    sys.path.insert(0, os.path.join(build, "python"))
    import vexa

    player = os.path.join(build, "bench", "vexa_bench_player")
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "bench.mng")
        subprocess.run([player, "--write", path], check=True)
        # Taken in turns, so that a busy moment of the machine hurts both alike.
        best_py = best_c = best_bare = float("inf")
        anim = vexa.open(path)
        for _ in range(runs):
            start = time.perf_counter()
            anim.frame_delays()  # the same player in this process, no pixels copied
            best_bare = min(best_bare, time.perf_counter() - start)
            start = time.perf_counter()
            frames_py = 0
            for frame in vexa.open(path):
                frames_py += 1
            best_py = min(best_py, time.perf_counter() - start)
            out = subprocess.run([player, path, "1"], check=True, capture_output=True, text=True)
            seconds, frames_c = out.stdout.split()
            best_c, frames_c = min(best_c, float(seconds)), int(frames_c)
    print(f"640x480, {frames_c} frames, best of {runs}:")
    print(f"  C++ player    {best_c * 1e3:8.1f} ms  ({best_c / frames_c * 1e3:.3f} ms a frame)")
    print(f"  Python vexa   {best_py * 1e3:8.1f} ms  ({best_py / frames_py * 1e3:.3f} ms a frame)")
    print(f"  Python / C++  {best_py / best_c:8.3f}x  (target: at most 1.15x)")
    print(f"  the player inside Python without copying pixels {best_bare * 1e3:.1f} ms: "
          f"the copies cost {best_py / best_bare:.3f}x")
    if frames_py != frames_c:
        print(f"  frame counts differ: {frames_py} from Python, {frames_c} from C++")


if __name__ == "__main__":
    main()
