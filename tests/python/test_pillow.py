"""The Pillow plugin: opening MNG and JNG, frames and durations, seeking, and animations written
by Pillow's own GIF and WebP writers and read back."""

import io

import numpy as np
import pytest
from PIL import Image, ImageSequence, UnidentifiedImageError

import vexa
import vexa.pillow  # noqa: F401  (registers the formats)
from conftest import fixture


def vexa_frames(name):
    return [(f.image, f.delay_ms) for f in vexa.open(fixture(name))]


@pytest.mark.parametrize(
    "name,kind,frames,loop",
    [("timed.mng", "MNG", 3, 1), ("endless.mng", "MNG", 3, 0), ("colour-alpha.jng", "JNG", 1, 1)],
)
def test_open_gives_rgba_frames_and_durations(name, kind, frames, loop, no_leak):
    expected = vexa_frames(name)
    with Image.open(fixture(name)) as im:
        assert (im.format, im.mode) == (kind, "RGBA")
        assert im.size == expected[0][0].shape[1::-1]
        assert (im.n_frames, im.is_animated) == (frames, frames > 1)
        assert im.info["loop"] == loop
        assert Image.MIME[kind] == {"MNG": "video/x-mng", "JNG": "image/x-jng"}[kind]
        seen = [(np.asarray(f), f.info["duration"]) for f in ImageSequence.Iterator(im)]
        assert [d for _, d in seen] == [d for _, d in expected]
        for (a, _), (b, _) in zip(seen, expected):
            np.testing.assert_array_equal(a, b)


def test_seek_forward_and_back(no_leak):
    expected = vexa_frames("loop.mng")
    with open(fixture("loop.mng"), "rb") as file, Image.open(file) as im:
        assert im.tell() == 0
        for index in [3, 1, 4, 4, 0, 2]:
            im.seek(index)
            assert im.tell() == index
            assert im.info["duration"] == expected[index][1]
            np.testing.assert_array_equal(np.asarray(im), expected[index][0])
        with pytest.raises(EOFError):
            im.seek(len(expected))
        with pytest.raises(EOFError):
            im.seek(-1)
        assert im.tell() == 2


def test_the_end_is_found_by_seeking_before_the_count_is_asked():
    with Image.open(fixture("loop.mng")) as im:
        frames = 0
        while True:
            try:
                im.seek(frames)
            except EOFError:
                break
            frames += 1
        assert frames == im.n_frames == 5


@pytest.mark.parametrize("name", ["timed.mng", "loop.mng", "transparency.mng"])
def test_save_all_as_lossless_webp_keeps_every_frame(name, tmp_path):
    expected = vexa_frames(name)
    with Image.open(fixture(name)) as im:
        im.save(tmp_path / "out.webp", save_all=True, lossless=True)
        loop = im.info["loop"]
    with Image.open(tmp_path / "out.webp") as back:
        assert back.n_frames == len(expected)
        assert back.info["loop"] == loop
        for index, (image, delay) in enumerate(expected):
            back.seek(index)
            got = np.asarray(back.convert("RGBA"))
            assert back.info["duration"] == delay, index
            # Lossless WebP keeps every visible pixel; where alpha is 0 the colour may go.
            visible = image[..., 3] > 0
            np.testing.assert_array_equal(got[..., 3], image[..., 3])
            np.testing.assert_array_equal(got[visible], image[visible])


@pytest.mark.parametrize("name", ["timed.mng", "loop.mng", "endless.mng"])
def test_save_all_as_gif_keeps_every_frame_by_palette(name, tmp_path):
    expected = vexa_frames(name)
    with Image.open(fixture(name)) as im:
        im.save(tmp_path / "out.gif", save_all=True)
        endless = im.info["loop"] == 0
    with Image.open(tmp_path / "out.gif") as back:
        assert back.n_frames == len(expected)
        assert ("loop" in back.info) == endless
        for index, (image, delay) in enumerate(expected):
            back.seek(index)
            # GIF counts hundredths: the fixtures' delays are whole hundredths, but for the
            # one-millisecond wait at the end of a single pass.
            assert back.info.get("duration", 0) == delay // 10 * 10, index
            np.testing.assert_array_equal(np.asarray(back.convert("RGB")), image[..., :3])


def test_png_stays_with_pillow_and_other_files_are_not_claimed():
    with Image.open(fixture("rgba.png")) as im:
        assert im.format == "PNG"
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(b"plain text, no image at all"))
    # A JNG signature on an MNG is not an MNG.
    data = bytearray(fixture("timed.mng").read_bytes())
    data[:4] = b"\x8bJNG"
    with pytest.raises(OSError):
        Image.open(io.BytesIO(bytes(data)))


@pytest.mark.parametrize("name", ["truncated.mng", "timed.mng"])
def test_a_damaged_datastream_raises_oserror_with_the_engines_message(name):
    data = fixture(name).read_bytes()
    if name == "timed.mng":
        data = data[:60]  # inside the first chunks: fails while opening
    with pytest.raises(vexa.Error) as engine:
        for _ in vexa.open(data):
            pass
    with pytest.raises(OSError) as caught:
        with Image.open(io.BytesIO(data)) as im:
            for _ in ImageSequence.Iterator(im):
                pass
    assert not isinstance(caught.value, UnidentifiedImageError)
    assert engine.value.message in str(caught.value)
