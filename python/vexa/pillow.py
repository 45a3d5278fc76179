"""Pillow opens MNG and JNG files through vexa once this module is imported.

    import vexa.pillow
    from PIL import Image
    with Image.open("anim.mng") as im:
        im.save("anim.gif", save_all=True)

The images are "RGBA", with the frames and delays ``vexaconv`` writes: ``n_frames``,
``is_animated``, ``seek``/``tell``, ``info["duration"]`` (the current frame's, in ms) and
``info["loop"]`` (0 for ever, 1 for one pass) follow Pillow's own animated formats, so
``ImageSequence.Iterator`` walks the frames and ``save_all`` writes GIF, WebP and APNG files
with the right durations. PNG files stay with Pillow's PNG plugin.

Like Pillow's GIF reader, the frame count is found when it is first asked for, by a play of its
own that copies no pixels; seeking forward plays on, seeking back plays again from the start,
and only the current frame's pixels are held.
"""

import io
import os

from PIL import Image, ImageFile

import vexa

_MNG_SIGNATURE = b"\x8aMNG\r\n\x1a\n"
_JNG_SIGNATURE = b"\x8bJNG\r\n\x1a\n"


def _accept_mng(prefix):
    return prefix[:8] == _MNG_SIGNATURE


def _accept_jng(prefix):
    return prefix[:8] == _JNG_SIGNATURE


class MngImageFile(ImageFile.ImageFile):
    format = "MNG"
    format_description = "Multiple-image Network Graphics"

    def _open(self):
        try:
            self._anim = vexa.open(self.fp.read())
        except vexa.Error as error:
            raise OSError(str(error)) from error
        self._size = (self._anim.width, self._anim.height)
        self.mode = "RGBA"
        self.info["loop"] = self._anim.loop
        self.tile = []
        # Like GIF: None until counted, which lets seek() find the end by playing to it.
        self._n_frames = None if self._anim.format == "MNG" else 1
        self._durations = None
        self._frame = -1  # the frame whose pixels are held
        self._frames = None
        self._played = -1  # the last frame the current play has handed out
        self._pixels = None  # the held frame's pixels, not yet loaded into the image
        self._step_to(0)

    def _count(self):
        if self._durations is None:
            try:
                self._durations = self._anim.frame_delays()
            except vexa.Error as error:
                raise OSError(str(error)) from error
            self._n_frames = len(self._durations)

    @property
    def n_frames(self):
        if self._n_frames is None:
            self._count()
        return self._n_frames

    @property
    def is_animated(self):
        return self.n_frames > 1

    def _step_to(self, frame):
        if self._frames is None or frame <= self._played:
            self._played = -1
        got = None
        try:
            if self._played < 0:
                self._frames = iter(self._anim)  # from the start
            while self._played < frame:
                got = next(self._frames, None)
                if got is None:
                    self._n_frames = self._played + 1
                    self._frames = None  # seeking back or to the held frame plays again
                    raise EOFError("no more frames")
                self._played += 1
        except vexa.Error as error:
            self._frames = None
            raise OSError(str(error)) from error
        self._frame = frame
        self._pixels = got.image.tobytes()
        self.info["duration"] = got.delay_ms
        self.info["timestamp"] = got.time_ms

    def seek(self, frame):
        if not self._seek_check(frame):
            return
        self._step_to(frame)

    def tell(self):
        return self._frame

    def load(self):
        if self._pixels is not None:
            if self.fp and self._exclusive_fp:
                self.fp.close()
            self.fp = io.BytesIO(self._pixels)
            self._pixels = None
            self.tile = [("raw", (0, 0) + self.size, 0, "RGBA")]
        return super().load()

    def save(self, fp, format=None, **params):
        # Pillow's GIF writer takes each frame's duration from info, but its WebP and APNG
        # writers take one value for all: every frame's delay, as a list, serves both. The
        # loop count goes along; GIF writes no loop at all for a single pass.
        if params.get("save_all") and "duration" not in params and self.n_frames > 1:
            self._count()
            params["duration"] = list(self._durations)
        target = (format or "").upper()
        if not target:
            name = fp if isinstance(fp, (str, bytes, os.PathLike)) else getattr(fp, "name", "")
            extension = os.path.splitext(os.fsdecode(name) if name else "")[1].lower()
            target = Image.registered_extensions().get(extension, "")
        if params.get("save_all") and "loop" not in params:
            if target == "GIF" and self.info.get("loop") == 1:
                held = self.info.pop("loop")
                try:
                    return super().save(fp, format, **params)
                finally:
                    self.info["loop"] = held
            params["loop"] = self.info.get("loop", 0)
        return super().save(fp, format, **params)


class JngImageFile(MngImageFile):
    format = "JNG"
    format_description = "JPEG Network Graphics"


Image.register_open(MngImageFile.format, MngImageFile, _accept_mng)
Image.register_extensions(MngImageFile.format, [".mng"])
Image.register_mime(MngImageFile.format, "video/x-mng")
Image.register_open(JngImageFile.format, JngImageFile, _accept_jng)
Image.register_extensions(JngImageFile.format, [".jng"])
Image.register_mime(JngImageFile.format, "image/x-jng")
