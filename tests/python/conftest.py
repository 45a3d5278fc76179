"""What the Python tests share: the test kit's datastreams and what vexaconv makes of them."""

import os
import pathlib
import subprocess

import numpy as np
import pytest
from PIL import Image

FIXTURES = pathlib.Path(os.environ["VEXA_FIXTURES"])
VEXACONV = os.environ["VEXACONV"]


def fixture(name):
    return FIXTURES / name


def run_vexaconv(*args):
    return subprocess.run([VEXACONV, *map(str, args)], capture_output=True, text=True)


def vexaconv_frames(path, tmp, background=None, max_frames=None):
    """The frames vexaconv writes: every frame's pixels from --frames, every frame's delay from
    the animated PNG it writes (for a still, the one frame lasts the time --info reports)."""
    options = []
    if background is not None:
        options += ["--background", f"{background:06X}"]
    if max_frames is not None:
        options += ["--max-frames", max_frames]
    tmp.mkdir(parents=True, exist_ok=True)
    done = run_vexaconv("--frames", *options, path, tmp / "f-%05d.png")
    assert done.returncode == 0, done.stderr
    # vexaconv writes each PNG in its smallest form (indexed, grey, without alpha): read back
    # as the canvas the module hands out, RGB onto a background colour, else RGBA.
    mode = "RGB" if background is not None else "RGBA"
    images = [np.asarray(Image.open(p).convert(mode)) for p in sorted(tmp.glob("f-*.png"))]
    info = run_vexaconv("--info", *options, path).stdout
    if "type: MNG" in info:
        done = run_vexaconv(*options, path, tmp / "all.png")
        assert done.returncode == 0, done.stderr
        with Image.open(tmp / "all.png") as apng:
            delays = []
            for index in range(apng.n_frames):
                apng.seek(index)
                delays.append(round(apng.info.get("duration", 0)))
    else:
        total = [line for line in info.splitlines() if line.startswith("time as played:")]
        delays = [int(total[0].split()[3])]
    assert len(images) == len(delays)
    return images, delays


@pytest.fixture
def no_leak():
    """Every player made during the test is gone at its end."""
    import gc

    import vexa

    before = vexa._live_players()
    yield
    gc.collect()
    assert vexa._live_players() == before
