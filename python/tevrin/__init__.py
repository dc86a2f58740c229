"""Tevrin recordings (.tvr) from Python: the exact picture at any moment as a
NumPy array, every frame with what it changed, the voice as 16-bit samples,
and the moments a word was on the screen.

    import tevrin
    with tevrin.open("talk.tvr") as r:
        picture = r.frame_at(12.5)          # (height, width, 3) uint8
        samples = r.voice(10, 20)           # int16 at r.voice_rate
        for hit in r.search("invoice"):
            print(hit.time, hit.text)

Pictures, voice and the text index's lines come from libtvr (its C API,
through cffi); a recording object is used by one thread at a time (open one
per thread). Search reads the text index `tvrtool index FILE` makes."""

import os
import struct
import zlib
from dataclasses import dataclass
from typing import Iterator, List, NamedTuple, Optional, Tuple

import numpy as np
from builtins import open as builtins_open  # open() below is the module's own

from . import _capi
from ._capi import ffi

__all__ = ["open", "save_png", "Recording", "Frame", "Record", "Hit", "TvrError", "NoIndexError", "library_version"]

KEY_FRAME, DELTA_FRAME, VOICE = 11, 12, 101


class TvrError(Exception):
    """A call into libtvr failed; status is its tvr_status."""

    def __init__(self, status: int, message: str):
        super().__init__(message)
        self.status = status


class NoIndexError(TvrError):
    """The recording has no text index in the cache (or none of it as it is
    now): `tvrtool index FILE` makes one; the module never reads the screen."""


def _check(status: int) -> int:
    if status < 0:
        lib = _capi.lib()
        message = ffi.string(lib.tvr_last_error()).decode("utf-8", "replace")
        raise TvrError(status, message or ffi.string(lib.tvr_status_text(status)).decode())
    return status


def _check_walk(status: int) -> int:
    return _capi.END if status == _capi.ERR_DAMAGED else _check(status)


def library_version() -> str:
    return ffi.string(_capi.lib().tvr_version()).decode()


class Frame(NamedTuple):
    """One frame of Recording.frames() (a named tuple: made for every frame, cheaply)."""

    index: int  # among frame records
    time: float  # its start, in seconds
    changed: Tuple[int, int, int, int]  # x, y, width, height of what it changed
    failed: bool  # the frame failed: the picture is the last good one
    picture: np.ndarray


@dataclass(frozen=True)
class Record:
    index: int
    offset: int
    time: float
    kind: int
    delay: int
    size: int


@dataclass(frozen=True)
class Hit:
    time: float  # when the line came on the screen, in seconds
    end: float  # when it left
    text: str
    box: Tuple[int, int, int, int]  # x, y, width, height on the screen
    confidence: float


def _shape(picture, format: str):
    channels = {"rgba": 4, "bgra": 4, "rgb": 3, "gray": 1}[format]
    return (picture.height, picture.width) if channels == 1 else (picture.height, picture.width, channels)


def _format(format: str) -> int:
    try:
        return _capi.PIXEL[format]
    except KeyError:
        raise ValueError(f"no pixel format {format!r}: one of {', '.join(_capi.PIXEL)}") from None


class Recording:
    """An open recording. Times are in seconds."""

    def __init__(self, path, checkpoints: bool = True):
        self.path = os.fspath(path)
        lib = _capi.lib()
        out = ffi.new("tvr_reader**")
        flags = _capi.OPEN_CHECKPOINTS if checkpoints else 0
        _check(lib.tvr_open(os.fsencode(self.path), flags, out))
        self._reader = ffi.gc(out[0], lib.tvr_close)
        self._picture = ffi.new("tvr_picture*")
        self._info = None

    def _facts(self):
        # Asked for at the first use: the size is the first key frame's, which
        # costs that picture's inflation, and a pass over the frames needs none.
        if self._info is None:
            info = ffi.new("tvr_info*")
            lib = _capi.lib()
            _check(lib.tvr_get_info(self._open_reader(), info))
            damage = ffi.string(lib.tvr_damage_text(self._reader)).decode("utf-8", "replace")
            self._info = info, damage or None
        return self._info

    duration_ms = property(lambda self: self._facts()[0].duration_ms)
    duration = property(lambda self: self._facts()[0].duration_ms / 1000, doc="In seconds.")
    width = property(lambda self: self._facts()[0].width)
    height = property(lambda self: self._facts()[0].height)
    frame_count = property(lambda self: self._facts()[0].frames)
    record_count = property(lambda self: self._facts()[0].records)
    voice_rate = property(lambda self: self._facts()[0].voice_rate)
    voice_samples = property(lambda self: self._facts()[0].voice_samples)
    damage = property(lambda self: self._facts()[1], doc="Why the records stop short; None when they do not.")

    def close(self) -> None:
        if self._reader is not None:
            ffi.release(self._reader)  # tvr_close now, not when collected
            self._reader = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _open_reader(self):
        if self._reader is None:
            raise ValueError("the recording is closed")
        return self._reader

    def _picture_into(self, call, format: str, out: Optional[np.ndarray]) -> np.ndarray:
        """call(format, buffer, stride, capacity, picture) is tvr_picture_at or
        tvr_picture_of_frame bound to its moment. The pixels are written once,
        straight into the array's memory."""
        code = _format(format)
        if out is None:
            status = call(code, ffi.NULL, 0, 0, self._picture)
            if status != _capi.ERR_BUFFER:
                _check(status)
            out = np.empty(_shape(self._picture, format), dtype=np.uint8)
        if not out.flags.c_contiguous or out.dtype != np.uint8:
            raise ValueError("out must be a C-contiguous uint8 array")
        _check(call(code, ffi.from_buffer(out), out.strides[0], out.nbytes, self._picture))
        return out

    def frame_at(self, time: float, format: str = "rgb", out: Optional[np.ndarray] = None) -> np.ndarray:
        """The picture on screen at time (seconds): (height, width, 3) uint8 for
        "rgb", 4 channels for "rgba" and "bgra", (height, width) for "gray".
        Written into out when given (same shape), else into a new array."""
        reader, ms = self._open_reader(), round(time * 1000)
        lib = _capi.lib()
        return self._picture_into(lambda *a: lib.tvr_picture_at(reader, ms, *a), format, out)

    def frame(self, index: int, format: str = "rgb", out: Optional[np.ndarray] = None) -> np.ndarray:
        """The picture after frame record number index."""
        reader = self._open_reader()
        lib = _capi.lib()
        return self._picture_into(lambda *a: lib.tvr_picture_of_frame(reader, index, *a), format, out)

    def frames(self, format: str = "rgb", reuse: bool = True) -> Iterator[Frame]:
        """Every frame record from the start, with the picture after it. With
        reuse (the fast way) every Frame's picture is the same array, brought up
        to date in place (only the rows the frame changed): copy it to keep it.
        Without, each Frame has an array of its own."""
        code = _format(format)
        lib = _capi.lib()
        out = ffi.new("tvr_frames**")
        _check(lib.tvr_frames_open(self._open_reader(), out))
        frames = ffi.gc(out[0], lib.tvr_frames_close)
        picture = ffi.new("tvr_picture*")
        changed = picture.changed
        next_frame = lib.tvr_frames_next
        array, buffer, stride, size = None, ffi.NULL, 0, 0
        flags = _capi.FRAMES_UPDATE if reuse else 0
        try:
            while True:
                status = next_frame(frames, code, flags, buffer, stride, size, picture)
                if status == _capi.END or status == _capi.ERR_DAMAGED:
                    return  # the end, or the damage that ends the records (self.damage)
                if status == _capi.ERR_NO_PICTURE:
                    continue  # a delta before any key frame: nothing on screen yet
                if status != _capi.ERR_BUFFER:
                    _check(status)
                if array is None or array.shape[0] != picture.height or array.shape[1] != picture.width:
                    # The first picture, or a new size: an array of its own, written whole.
                    array = np.empty(_shape(picture, format), dtype=np.uint8)
                    buffer, stride, size = ffi.from_buffer(array), array.strides[0], array.nbytes
                    _check(lib.tvr_frames_picture(frames, code, buffer, stride, size, picture))
                yield Frame(
                    picture.frame,
                    picture.start_ms / 1000,
                    (changed.x, changed.y, changed.width, changed.height),
                    picture.failed != 0,
                    array,
                )
                if not reuse:
                    array = np.empty_like(array)
                    buffer = ffi.from_buffer(array)
        finally:
            ffi.release(frames)  # closed now, not when collected

    def __iter__(self) -> Iterator[Frame]:
        """for frame in recording: the frames() pass in RGB."""
        return self.frames()

    def records(self, payloads: bool = False) -> Iterator[Record]:
        """The records in file order; with payloads, (record, bytes) pairs."""
        lib = _capi.lib()
        out = ffi.new("tvr_records**")
        _check(lib.tvr_records_open(self._open_reader(), _capi.RECORDS_PAYLOADS if payloads else 0, out))
        records = ffi.gc(out[0], lib.tvr_records_close)
        record = ffi.new("tvr_record*")
        try:
            # The walk ends at the end, or at the damage that ends the records (self.damage).
            while _check_walk(lib.tvr_records_next(records, record)) != _capi.END:
                item = Record(record.index, record.offset, record.start_ms / 1000, record.kind, record.delay, record.size)
                if payloads:
                    yield item, bytes(ffi.buffer(record.payload, record.size)) if record.payload else b""
                else:
                    yield item
        finally:
            ffi.release(records)

    def voice(self, start: float = 0, end: Optional[float] = None) -> np.ndarray:
        """The voice heard from start to end (seconds; end defaults to the
        recording's end) as int16 samples at voice_rate, silence where none is
        heard."""
        reader = self._open_reader()
        lib = _capi.lib()
        start_ms = round(start * 1000)
        end_ms = self.duration_ms if end is None else round(end * 1000)
        count = ffi.new("size_t*")
        status = lib.tvr_voice(reader, start_ms, end_ms, ffi.NULL, 0, count)
        if status != _capi.ERR_BUFFER:
            _check(status)
        samples = np.empty(count[0], dtype=np.int16)
        buffer = ffi.cast("int16_t*", ffi.from_buffer(samples))
        _check(lib.tvr_voice(reader, start_ms, end_ms, buffer, samples.size, count))
        return samples

    def search(
        self, pattern: str, cache_dir=None, languages: Optional[str] = None, limit: int = 0
    ) -> List[Hit]:
        """The moments a line holding pattern was on the screen, as `tvrtool
        search` finds them (case, the spacing between letters and OCR's
        look-alike glyphs do not matter): the lines holding it as typed first,
        each kind by time; limit: the first that many (0: all). The text index
        `tvrtool index FILE` (or the player's Find) left in the cache is read:
        cache_dir (by default the user's) and languages (by default
        "eng+kor") say which. NoIndexError when there is none for the
        recording as it is now."""
        if not pattern.strip():
            raise ValueError("the pattern is empty")
        return self._text(lambda reader, out: _capi.lib().tvr_search(reader, pattern.encode(), limit, out),
                          cache_dir, languages)

    def lines_at(self, time: float, cache_dir=None, languages: Optional[str] = None) -> List[Hit]:
        """The lines of text on the screen at a moment (from the text index,
        as search), from the top of the picture down."""
        ms = round(time * 1000)
        return self._text(lambda reader, out: _capi.lib().tvr_lines_at(reader, ms, out), cache_dir, languages)

    def _text(self, call, cache_dir, languages) -> List[Hit]:
        lib = _capi.lib()
        reader = self._open_reader()
        _check(
            lib.tvr_text_use(
                reader,
                ffi.NULL if cache_dir is None else os.fsencode(cache_dir),
                ffi.NULL if languages is None else languages.encode(),
            )
        )
        out = ffi.new("tvr_text_lines**")
        status = call(reader, out)
        if status == _capi.ERR_NO_INDEX:
            raise NoIndexError(status, ffi.string(lib.tvr_last_error()).decode("utf-8", "replace"))
        _check(status)
        lines = ffi.gc(out[0], lib.tvr_text_lines_free)
        hits = []
        for i in range(lib.tvr_text_lines_count(lines)):
            line = lib.tvr_text_lines_get(lines, i)
            box = line.box
            hits.append(
                Hit(
                    time=line.start_ms / 1000,
                    end=line.end_ms / 1000,
                    text=ffi.string(line.text).decode("utf-8", "replace"),
                    box=(box.x, box.y, box.width, box.height),
                    confidence=line.confidence,
                )
            )
        ffi.release(lines)
        return hits


def open(path, checkpoints: bool = True) -> Recording:
    """Opens a recording. checkpoints: decode it once on a thread of its own
    and keep checkpoints, so seeks far into long recordings are fast."""
    return Recording(path, checkpoints)


def save_png(path, picture: np.ndarray) -> None:
    """Writes a picture as frame_at gives it ("rgb", "rgba" or "gray"; not
    "bgra") to a PNG file, with nothing beyond the standard library."""
    picture = np.ascontiguousarray(picture, dtype=np.uint8)
    channels = 1 if picture.ndim == 2 else picture.shape[2]
    colour = {1: 0, 3: 2, 4: 6}[channels]  # PNG's grey, RGB and RGBA
    height, width = picture.shape[:2]
    rows = np.zeros((height, 1 + picture[0].size), dtype=np.uint8)  # filter byte 0 before each row
    rows[:, 1:] = picture.reshape(height, -1)

    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0)
    with builtins_open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows.tobytes(), 6)))
        out.write(chunk(b"IEND", b""))
