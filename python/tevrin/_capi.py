"""libtvr's C API through cffi (ABI mode): the declarations of tvr.h that the
module uses, and the library loaded once.

The library is libtvr.so.1 as the system's loader finds it (installed by the
Debian package), or the file TEVRIN_LIBTVR names (a build tree's)."""

import os

import cffi

ffi = cffi.FFI()
ffi.cdef(
    """
typedef struct tvr_reader tvr_reader;
typedef struct tvr_frames tvr_frames;
typedef struct tvr_records tvr_records;

const char* tvr_last_error(void);
const char* tvr_status_text(int status);
const char* tvr_version(void);

int tvr_open(const char* path, unsigned flags, tvr_reader** out);
int tvr_open_fd(int fd, unsigned flags, tvr_reader** out);
void tvr_close(tvr_reader* reader);

typedef struct tvr_info {
  int64_t duration_ms;
  int64_t records;
  int64_t frames;
  int64_t key_frames;
  int64_t voice_records;
  int64_t voice_samples;
  int32_t voice_rate;
  int32_t width;
  int32_t height;
  int32_t damaged;
  int64_t damage_offset;
} tvr_info;

int tvr_get_info(const tvr_reader* reader, tvr_info* out);
const char* tvr_damage_text(const tvr_reader* reader);
int tvr_refresh(tvr_reader* reader, int64_t* added);
int tvr_pixel_bytes(int format);

typedef struct tvr_rect { int32_t x, y, width, height; } tvr_rect;
typedef struct tvr_picture {
  int64_t frame;
  int64_t record;
  int64_t start_ms;
  int32_t width, height;
  size_t stride;
  size_t size;
  tvr_rect changed;
  int32_t cut_short;
  int32_t failed;
} tvr_picture;

int tvr_picture_at(tvr_reader* reader, int64_t ms, int format, void* buffer, size_t stride, size_t capacity,
                   tvr_picture* out);
int tvr_picture_of_frame(tvr_reader* reader, int64_t frame, int format, void* buffer, size_t stride,
                         size_t capacity, tvr_picture* out);
int tvr_frames_open(const tvr_reader* reader, tvr_frames** out);
void tvr_frames_close(tvr_frames* frames);
int tvr_frames_next(tvr_frames* frames, int format, unsigned flags, void* buffer, size_t stride,
                    size_t capacity, tvr_picture* out);
int tvr_frames_picture(tvr_frames* frames, int format, void* buffer, size_t stride, size_t capacity,
                       tvr_picture* out);

typedef struct tvr_record {
  int64_t index;
  int64_t offset;
  int64_t start_ms;
  int32_t kind;
  int32_t delay;
  int32_t size;
  const uint8_t* payload;
} tvr_record;

int tvr_records_open(const tvr_reader* reader, unsigned flags, tvr_records** out);
void tvr_records_close(tvr_records* records);
int tvr_records_next(tvr_records* records, tvr_record* out);

int tvr_voice(tvr_reader* reader, int64_t start_ms, int64_t end_ms, int16_t* buffer, size_t capacity,
              size_t* count);
typedef struct tvr_text_lines tvr_text_lines;
typedef struct tvr_text_line {
  int64_t start_ms;
  int64_t end_ms;
  tvr_rect box;
  float confidence;
  const char* text;
} tvr_text_line;
int tvr_text_use(tvr_reader* reader, const char* cache_dir, const char* languages);
int tvr_search(tvr_reader* reader, const char* pattern, size_t max_hits, tvr_text_lines** out);
int tvr_lines_at(tvr_reader* reader, int64_t ms, tvr_text_lines** out);
size_t tvr_text_lines_count(const tvr_text_lines* lines);
const tvr_text_line* tvr_text_lines_get(const tvr_text_lines* lines, size_t index);
void tvr_text_lines_free(tvr_text_lines* lines);
"""
)

# Statuses and flags of tvr.h.
OK, END = 0, 1
ERR_DAMAGED, ERR_BUFFER, ERR_NO_PICTURE = -4, -5, -6
ERR_NO_INDEX = -11
OPEN_CHECKPOINTS = 1
FRAMES_UPDATE = 1
RECORDS_PAYLOADS = 1
PIXEL = {"rgba": 1, "bgra": 2, "rgb": 3, "gray": 4}

_lib = None


def lib():
    """The library, loaded at the first use (importing the module needs none)."""
    global _lib
    if _lib is None:
        _lib = ffi.dlopen(os.environ.get("TEVRIN_LIBTVR") or "libtvr.so.1")
    return _lib
