"""MNG, PNG and JNG frames as NumPy arrays, decoded by libvexa.

    import vexa
    with vexa.open("anim.mng") as anim:
        for frame in anim:
            frame.image      # uint8 (height, width, 4) RGBA
            frame.delay_ms   # how long it stays

The frames are exactly those ``vexaconv`` writes: the engine plays the datastream on a virtual
clock, one frame at a time, so a long animation iterates in the memory of one frame. An
animation that repeats for ever stops at its first repetition unless ``max_frames`` asks for
more. ``import vexa.pillow`` lets Pillow open MNG and JNG files.
"""

import builtins
import os

from . import _vexa

__all__ = ["Error", "Animation", "Frame", "open", "decode"]

Frame = _vexa.Frame


class Error(ValueError):
    """A datastream the engine could not play.

    ``code`` is the engine's error code (0 when the player itself gave up, for example on a
    file that shows nothing), ``severity`` its severity, ``chunk`` the name of the chunk it was
    reading ("" when none), ``sequence`` that chunk's sequence number, ``message`` the engine's
    text and ``lines`` the two lines ``vexaconv`` prints for it.
    """

    def __init__(self, message, code=0, severity=0, chunk="", sequence=0, lines=""):
        super().__init__(message)
        self.message = message
        self.code = code
        self.severity = severity
        self.chunk = chunk
        self.sequence = sequence
        self.lines = lines

    def __str__(self):
        if self.chunk:
            return f"{self.message} (chunk {self.chunk} {self.sequence}, code {self.code})"
        return f"{self.message} (code {self.code})" if self.code else self.message


def _background(value):
    if value is None:
        return None
    if isinstance(value, int) and not isinstance(value, bool):
        if not 0 <= value <= 0xFFFFFF:
            raise ValueError("background must be 0xRRGGBB")
        return value
    try:
        if isinstance(value, (str, bytes)):
            raise TypeError
        red, green, blue = value
    except (TypeError, ValueError):
        raise TypeError("background must be 0xRRGGBB or (red, green, blue)") from None
    for channel in (red, green, blue):
        if not isinstance(channel, int) or not 0 <= channel <= 255:
            raise ValueError("background channels must be integers from 0 to 255")
    return red << 16 | green << 8 | blue


def _positive(name, value, smallest):
    if value is None:
        return None
    if not isinstance(value, int) or isinstance(value, bool) or value < smallest:
        raise ValueError(f"{name} must be an integer of at least {smallest}")
    return value


class Animation:
    """A datastream opened by :func:`open`: what it says about itself, and its frames.

    Iterating gives :class:`Frame` objects produced on demand; every new iteration plays the
    datastream again from the start. The values below come from the most recent play; ``text``,
    ``loop`` and ``truncated`` are final once an iteration has run to the end.
    """

    def __init__(self, source, *, background=None, max_frames=None, memory_limit=None):
        self._options = (
            _background(background),
            _positive("max_frames", max_frames, 1) or 0,
            _positive("memory_limit", memory_limit, 0),
        )
        if isinstance(source, (str, os.PathLike)):
            path = os.fspath(source)
            if not isinstance(path, str):
                path = os.fsdecode(path)
            builtins.open(path, "rb").close()  # a missing or unreadable file: OSError now
            self.name, self._source, self._is_path = path, path, True
        else:
            if hasattr(source, "read"):
                data = source.read()
                name = getattr(source, "name", None)
            else:
                data, name = source, None
            # The player reads from the bytes while the lock is released: an immutable copy.
            if not isinstance(data, bytes):
                data = bytes(memoryview(data))
            self.name = name if isinstance(name, str) else "<bytes>"
            self._source, self._is_path = data, False
        # The first frame is decoded now, so that a datastream that cannot start fails here
        # and the header values are known.
        self._frames = self._play()
        self._first = next(self._frames)
        self._header = {
            name: getattr(self._frames, name)
            for name in (
                "format", "width", "height", "ticks_per_second",
                "frame_count", "layer_count", "play_time", "simplicity",
            )
        }

    def _play(self):
        background, max_frames, memory_limit = self._options
        return _vexa.Frames(
            self.name, self._source, self._is_path, background, max_frames, memory_limit
        )

    def __iter__(self):
        if self._first is not None:
            frames, first = self._frames, self._first
            self._first = None
            yield first
        else:
            self._frames.close()
            frames = self._frames = self._play()
        yield from frames

    def close(self):
        """Ends the play now and frees what it holds."""
        self._frames.close()
        self._first = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def frame_delays(self):
        """The delay of every frame in ms, from a play of its own that copies no pixels."""
        frames = self._play()
        try:
            return frames.rest_delays()
        finally:
            frames.close()

    def describe(self):
        """What ``vexaconv --info`` prints for the datastream."""
        frames = self._play()
        try:
            return frames.describe(self.name)
        finally:
            frames.close()

    format = property(lambda self: self._header["format"], doc='"MNG", "PNG" or "JNG"')
    width = property(lambda self: self._header["width"])
    height = property(lambda self: self._header["height"])
    ticks_per_second = property(lambda self: self._header["ticks_per_second"])
    frame_count = property(lambda self: self._header["frame_count"], doc="MHDR's frame count")
    layer_count = property(lambda self: self._header["layer_count"], doc="MHDR's layer count")
    play_time = property(lambda self: self._header["play_time"], doc="MHDR's play time in ticks")
    simplicity = property(lambda self: self._header["simplicity"], doc="MHDR's simplicity bits")
    text = property(lambda self: self._frames.text, doc="the text chunks, keyword to text")
    truncated = property(
        lambda self: self._frames.truncated, doc="whether max_frames stopped the animation"
    )

    @property
    def loop(self):
        """0 when the animation repeats for ever, else 1: finite repetitions are played out."""
        return 0 if self._frames.endless else 1

    def __repr__(self):
        return f"<vexa.Animation {self.name!r} {self.format} {self.width}x{self.height}>"


def open(source, *, background=None, max_frames=None, memory_limit=None):
    """Opens a datastream: a path, a bytes-like object or a binary file object.

    ``background`` (0xRRGGBB or a (red, green, blue) tuple) composites the frames onto that
    colour and gives RGB arrays instead of RGBA; ``max_frames`` bounds the frames (an endless
    animation then plays on past its first repetition); ``memory_limit`` bounds, in bytes, what
    the engine may hold. Raises :class:`Error` when the datastream cannot be played.
    """
    return Animation(
        source, background=background, max_frames=max_frames, memory_limit=memory_limit
    )


def decode(source, **options):
    """The final canvas: a still image, or the last frame of an animation."""
    with open(source, **options) as anim:
        for frame in anim:
            last = frame
    return last.image  # open() fails on a datastream without a frame


def _live_players():
    """How many engine players are alive (for leak checks)."""
    return _vexa.live_players()
