"""Tevrin recordings (.tvr) from Python: the exact picture at any moment as a
NumPy array, every frame with what it changed, the voice as 16-bit samples,
and the moments a word was on the screen.

    import tevrin
    with tevrin.open("talk.tvr") as r:
        picture = r.frame_at(12.5)          # (height, width, 3) uint8
        samples = r.voice(10, 20)           # int16 at r.voice_rate
        for hit in r.search("invoice"):
            print(hit.time, hit.text)

Pictures and voice come from libtvr (its C API, through cffi); a recording
object is used by one thread at a time (open one per thread)."""

import json
import os
import shutil
import struct
import subprocess
import zlib
from dataclasses import dataclass
from typing import Iterator, List, NamedTuple, Optional, Tuple

import numpy as np
from builtins import open as builtins_open  # open() below is the module's own

from . import _capi
from ._capi import ffi

__all__ = ["open", "save_png", "Recording", "Frame", "Record", "Hit", "TvrError", "library_version"]

KEY_FRAME, DELTA_FRAME, VOICE = 11, 12, 101


class TvrError(Exception):
    """A call into libtvr failed; status is its tvr_status."""

    def __init__(self, status: int, message: str):
        super().__init__(message)
        self.status = status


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
        info = ffi.new("tvr_info*")
        _check(lib.tvr_get_info(self._reader, info))
        self.duration_ms = info.duration_ms
        self.duration = info.duration_ms / 1000
        self.width, self.height = info.width, info.height
        self.frame_count = info.frames
        self.record_count = info.records
        self.voice_rate = info.voice_rate
        self.voice_samples = info.voice_samples
        damage = ffi.string(lib.tvr_damage_text(self._reader)).decode("utf-8", "replace")
        self.damage: Optional[str] = damage or None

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

    def search(self, pattern: str, tvrtool: Optional[str] = None, cache_dir: Optional[str] = None) -> List[Hit]:
        """The moments a line holding pattern was on the screen, by time, as
        `tvrtool search` finds them (same matching; the recording's text index
        is read, or built first when it has none, which reads the screen with
        OCR once). tvrtool is the program to run: by default $TEVRIN_TVRTOOL,
        else tvrtool on the PATH."""
        program = tvrtool or os.environ.get("TEVRIN_TVRTOOL") or shutil.which("tvrtool")
        if not program:
            raise FileNotFoundError("tvrtool is needed to search (install the tevrin-player package)")
        command = [program, "search", "--json"]
        if cache_dir is not None:
            command += ["--cache-dir", os.fspath(cache_dir)]
        done = subprocess.run(command + ["--", pattern, self.path], capture_output=True, text=True)
        # Exit 1 is grep's "nothing found".
        if done.returncode not in (0, 1):
            raise TvrError(-1, done.stderr.strip() or f"tvrtool search ended with {done.returncode}")
        hits = []
        for line in done.stdout.splitlines():
            found = json.loads(line)
            hits.append(
                Hit(
                    time=found["start_ms"] / 1000,
                    end=found["end_ms"] / 1000,
                    text=found["text"],
                    box=tuple(found["box"]),
                    confidence=found.get("confidence", 0.0),
                )
            )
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
