"""vexa.open and vexa.decode against vexaconv: every frame's pixels and delay, from every kind of
source, in RGBA and onto a background; header values; errors; threads; python3 -m vexa."""

import gc
import io
import pathlib
import subprocess
import sys
import threading

import numpy as np
import pytest

import vexa
from conftest import fixture, run_vexaconv, vexaconv_frames

# name, format, endless
PLAYABLE = [
    ("timed.mng", "MNG", False),
    ("loop.mng", "MNG", False),
    ("endless.mng", "MNG", True),
    ("term.mng", "MNG", True),
    ("term-twice.mng", "MNG", False),
    ("transparency.mng", "MNG", False),
    ("colour-alpha.jng", "JNG", False),
    ("grey.jng", "JNG", False),
    ("rgba.png", "PNG", False),
    ("palette-trns.png", "PNG", False),
    ("grey16-adam7.png", "PNG", False),
]


def expect_frames(frames, images, delays, channels):
    assert [f.delay_ms for f in frames] == delays
    assert len(frames) == len(images)
    time = 0
    for index, (frame, image) in enumerate(zip(frames, images)):
        assert frame.index == index
        assert frame.time_ms == time
        time += frame.delay_ms
        assert frame.image.dtype == np.uint8
        assert frame.image.shape == image.shape[:2] + (channels,)
        np.testing.assert_array_equal(frame.image, image, err_msg=f"frame {index}")
        x, y, width, height = frame.box
        assert 0 < width and x + width <= image.shape[1]
        assert 0 < height and y + height <= image.shape[0]
        if index == 0:
            assert frame.box == (0, 0, image.shape[1], image.shape[0])


@pytest.mark.parametrize("background", [None, 0x336699], ids=["rgba", "background"])
@pytest.mark.parametrize("name,kind,endless", PLAYABLE, ids=[p[0] for p in PLAYABLE])
def test_frames_are_those_vexaconv_writes(name, kind, endless, background, tmp_path, no_leak):
    images, delays = vexaconv_frames(fixture(name), tmp_path, background=background)
    anim = vexa.open(fixture(name), background=background)
    assert anim.format == kind
    assert (anim.height, anim.width) == images[0].shape[:2]
    assert anim.loop == (0 if endless else 1)
    frames = list(anim)
    expect_frames(frames, images, delays, 4 if background is None else 3)
    assert not anim.truncated
    np.testing.assert_array_equal(vexa.decode(fixture(name), background=background), images[-1])


@pytest.mark.parametrize("name", ["endless.mng", "term.mng", "loop.mng"])
def test_max_frames_plays_on_into_the_repetitions(name, tmp_path, no_leak):
    images, delays = vexaconv_frames(fixture(name), tmp_path, max_frames=7)
    anim = vexa.open(fixture(name), max_frames=7)
    expect_frames(list(anim), images, delays, 4)
    assert anim.truncated == (len(images) == 7 and name != "loop.mng")


def test_every_source_gives_the_same_frames(no_leak):
    path = fixture("loop.mng")
    data = path.read_bytes()
    expected = [(f.image, f.delay_ms) for f in vexa.open(str(path))]
    with open(path, "rb") as file:
        sources = [path, data, bytearray(data), memoryview(data), io.BytesIO(data), file]
        for source in sources:
            got = [(f.image, f.delay_ms) for f in vexa.open(source)]
            assert [d for _, d in got] == [d for _, d in expected], type(source)
            for (a, _), (b, _) in zip(got, expected):
                np.testing.assert_array_equal(a, b)


def test_iterating_again_plays_again_and_frames_are_independent(no_leak):
    anim = vexa.open(fixture("loop.mng"))
    first = list(anim)
    first[0].image[:] = 7  # a frame's array belongs to the caller
    for _ in zip(range(2), anim):  # stopped early
        pass
    again = list(anim)
    assert len(again) == len(first) == 5
    assert not np.array_equal(again[0].image, first[0].image)
    np.testing.assert_array_equal(again[1].image, first[1].image)


def test_a_long_animation_iterates_in_the_memory_of_a_frame(no_leak):
    import tracemalloc

    tracemalloc.start()
    try:
        frames = 0
        for frame in vexa.open(fixture("long.mng")):
            frames += 1
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert frames >= 10000
    assert peak < 4 * frame.image.nbytes  # NumPy reports its arrays to tracemalloc


def test_header_values_and_texts():
    anim = vexa.open(fixture("timed.mng"))
    assert (anim.format, anim.width, anim.height, anim.ticks_per_second) == ("MNG", 16, 12, 100)
    assert (anim.frame_count, anim.layer_count, anim.play_time) == (0, 0, 0)
    assert anim.text == {"Title": "timed frames", "Author": "vexa"}
    assert vexa.open(fixture("rgba.png")).text == {}


# fixture, options, the engine's code, the chunk it names
FAILURES = [
    ("truncated.mng", {}, 4, "DEFI"),  # VEXA_EARLYEOF
    ("bad-crc.png", {}, 1027, None),  # VEXA_BADCRC
    ("large.mng", {"memory_limit": 65536}, 1, None),  # VEXA_NOMEMORY
]


@pytest.mark.parametrize("name,options,code,chunk", FAILURES, ids=[f[0] for f in FAILURES])
def test_failures_raise_the_engines_error(name, options, code, chunk, tmp_path, no_leak):
    data = fixture(name).read_bytes()
    for source in (fixture(name), data):
        with pytest.raises(vexa.Error) as caught:
            for _ in vexa.open(source, **options):
                pass
        error = caught.value
        assert isinstance(error, ValueError)
        assert error.code == code
        assert error.severity > 0
        assert error.message and error.message in str(error)
        assert len(error.chunk) == 4 and (chunk is None or error.chunk == chunk)
        assert error.lines.startswith("error converting ")
        if source is not data and not options:  # vexaconv says the same
            assert error.lines == run_vexaconv(source, tmp_path / "out.png").stderr


def test_the_memory_limit_lets_a_small_datastream_through():
    assert vexa.decode(fixture("large.mng"), memory_limit=8 << 20).shape == (512, 512, 4)


def test_bad_arguments():
    with pytest.raises(FileNotFoundError):
        vexa.open(fixture("no-such-file.mng"))
    with pytest.raises(vexa.Error) as caught:
        vexa.open(b"not a datastream")
    assert caught.value.code != 0
    for options in ({"background": 0x1000000}, {"background": (1, 2, 300)}, {"max_frames": 0},
                    {"memory_limit": -1}):
        with pytest.raises(ValueError):
            vexa.open(fixture("timed.mng"), **options)
    with pytest.raises(TypeError):
        vexa.open(fixture("timed.mng"), background="red")


def test_no_player_outlives_its_frames():
    before = vexa._live_players()
    anim = vexa.open(fixture("endless.mng"))
    assert vexa._live_players() == before + 1
    iterator = iter(anim)
    next(iterator)
    del iterator, anim
    gc.collect()
    assert vexa._live_players() == before
    with vexa.open(fixture("loop.mng")) as anim:
        next(iter(anim))
    assert vexa._live_players() == before


def test_four_threads_give_the_frames_of_one():
    names = ["timed.mng", "loop.mng", "transparency.mng", "colour-alpha.jng"]

    def frames_of(name):
        return [(f.image.tobytes(), f.delay_ms) for f in vexa.open(fixture(name), max_frames=50)]

    expected = {name: frames_of(name) for name in names}
    results, failures = {}, []

    def work(name):
        try:
            results[name] = [frames_of(name) for _ in range(20)]
        except Exception as error:  # reported below
            failures.append(error)

    threads = [threading.Thread(target=work, args=(name,)) for name in names]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures
    for name in names:
        assert all(run == expected[name] for run in results[name]), name


def test_one_play_is_read_by_one_thread_at_a_time():
    anim = vexa.open(fixture("endless.mng"), max_frames=100000)
    iterator = iter(anim)
    errors = []

    def drain():
        try:
            for _ in iterator:
                pass
        except ValueError as error:
            errors.append(error)

    threads = [threading.Thread(target=drain) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all("already" in str(e) for e in errors)


@pytest.mark.parametrize("name", ["timed.mng", "endless.mng", "grey.jng", "truncated.mng"])
def test_module_run_prints_what_vexaconv_info_prints(name):
    path = str(fixture(name))
    ours = subprocess.run([sys.executable, "-m", "vexa", path], capture_output=True, text=True)
    theirs = run_vexaconv("--info", path)
    assert (ours.returncode, ours.stdout, ours.stderr) == (
        theirs.returncode, theirs.stdout, theirs.stderr)
