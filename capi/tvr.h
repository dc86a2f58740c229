/* libtvr: .tvr screen recordings read through a small, stable C API.
 *
 * Every picture is byte for byte what the players show: the picture at a
 * moment is that of every frame record started by then, a frame that fails
 * keeps the last good picture, and delta frames wait for the next key frame.
 *
 * Errors: every function that can fail returns a tvr_status (TVR_OK is 0,
 * failures are negative); tvr_last_error() then gives the calling thread's
 * message for its last failure. No C++ exception crosses this interface.
 *
 * Threads: a handle (tvr_reader, tvr_records, tvr_frames) is used by one
 * thread at a time; calls on one handle from two threads at once must be
 * serialised by the caller. Different handles, even on the same recording,
 * may be used on different threads at once. A tvr_records or tvr_frames
 * handle reads the file on its own and does not touch its reader after
 * being made. A reader may run a thread of its own (the checkpoint builder,
 * TVR_OPEN_CHECKPOINTS) that makes later seeks faster; it never calls back.
 *
 * Versions: symbols carry the version node LIBTVR_1 (1.0) or LIBTVR_1.1 (the
 * text index's, added in 1.1); the library's SONAME is libtvr.so.1. Structures passed in and out are only ever extended
 * at their end in a later minor version, never changed. */
#ifndef TVR_H
#define TVR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TVR_API_VERSION_MAJOR 1
#define TVR_API_VERSION_MINOR 1

typedef enum tvr_status {
  TVR_OK = 0,
  TVR_END = 1,             /* a walk or iteration has no further item */
  TVR_ERR_ARGUMENT = -1,   /* a null handle or pointer, or a value out of range */
  TVR_ERR_OPEN = -2,       /* the file cannot be opened */
  TVR_ERR_READ = -3,       /* the file could not be read (it shrank, or a read failed) */
  TVR_ERR_DAMAGED = -4,    /* the recording stops at damage (a walk's record) */
  TVR_ERR_BUFFER = -5,     /* the caller's buffer is too small; sizes were filled in */
  TVR_ERR_NO_PICTURE = -6, /* no picture at that moment (before the first frame) */
  TVR_ERR_NOT_SHOWN = -7,  /* the picture is not one the display shows */
  TVR_ERR_TOO_LARGE = -8,  /* the recording or picture is beyond the library's limits */
  TVR_ERR_NO_MEMORY = -9,  /* memory ran out */
  TVR_ERR_VOICE = -10,     /* the voice cannot be decoded here (no codec) */
  TVR_ERR_NO_INDEX = -11,  /* (1.1) no text index of the recording as it is now: `tvrtool index FILE` makes one */
  TVR_ERR_INTERNAL = -99   /* a fault of the library itself */
} tvr_status;

/* The calling thread's message for its last failed call: never null, valid
 * until that thread's next call into the library. */
const char* tvr_last_error(void);
/* A fixed description of a status. */
const char* tvr_status_text(int status);
/* The library's version, "MAJOR.MINOR.PATCH" of the release. */
const char* tvr_version(void);

typedef struct tvr_reader tvr_reader;

enum {
  /* Decode the recording once on a thread of the reader's own and keep
   * checkpoints (128 MiB at most), so seeks far into long recordings are
   * fast. Without it seeks go from the nearest key frame. */
  TVR_OPEN_CHECKPOINTS = 1
};

/* Opens a recording for reading (shared: players may have it open). */
tvr_status tvr_open(const char* path, unsigned flags, tvr_reader** out);
/* The same from an open file descriptor, which stays the caller's: the
 * library opens the file it names (/proc/self/fd) and never closes fd. */
tvr_status tvr_open_fd(int fd, unsigned flags, tvr_reader** out);
/* Null is ignored. */
void tvr_close(tvr_reader* reader);

/* Facts of the recording as indexed at opening (or at tvr_refresh). */
typedef struct tvr_info {
  int64_t duration_ms; /* the end of the last record's wait */
  int64_t records;     /* records indexed */
  int64_t frames;      /* key and delta frame records */
  int64_t key_frames;
  int64_t voice_records;
  int64_t voice_samples; /* 16-bit samples of the voice track */
  int32_t voice_rate;    /* samples a second (8000) */
  int32_t width;         /* the first key frame's picture; 0 without one */
  int32_t height;
  int32_t damaged;       /* 1 when the records stop short of the file's end */
  int64_t damage_offset; /* where they stop; -1 when not damaged */
} tvr_info;

tvr_status tvr_get_info(const tvr_reader* reader, tvr_info* out);
/* Why the records stop short, in words (empty when they do not). Valid
 * until the next call on the reader. */
const char* tvr_damage_text(const tvr_reader* reader);
/* A recording still being written: indexes the records added since.
 * *added (may be null) gets how many. */
tvr_status tvr_refresh(tvr_reader* reader, int64_t* added);

/* ---- Pictures ---- */

typedef enum tvr_pixel_format {
  TVR_PIXEL_RGBA = 1, /* bytes R, G, B, A */
  TVR_PIXEL_BGRA = 2, /* bytes B, G, R, A (a little-endian 0xAARRGGBB) */
  TVR_PIXEL_RGB = 3,  /* bytes R, G, B */
  TVR_PIXEL_GRAY = 4  /* one byte: (R*77 + G*150 + B*29) / 256 */
} tvr_pixel_format;

/* Bytes a pixel of the format; 0 for no format. */
int tvr_pixel_bytes(int format);

typedef struct tvr_rect {
  int32_t x, y, width, height; /* from the top left; empty: width or height 0 */
} tvr_rect;

typedef struct tvr_picture {
  int64_t frame;    /* the frame shown (index among frame records); -1: none */
  int64_t record;   /* that frame's index among all records; -1: none */
  int64_t start_ms; /* that frame's start */
  int32_t width, height;
  size_t stride; /* bytes a row as written (the caller's, or the least) */
  size_t size;   /* bytes the picture needs: stride * height */
  /* What differs from the picture this handle gave before (the whole
   * picture for the first, or after a change of size): within it every
   * changed pixel lies. */
  tvr_rect changed;
  int32_t cut_short; /* a key frame cut short: rows it lacks are black */
  int32_t failed;    /* frames only: this frame failed, the picture stayed */
} tvr_picture;

/* The picture on screen at ms (every frame started by then) into buffer,
 * rows from the top, stride bytes apart (0: width * pixel bytes). With a
 * null buffer or one smaller than needed (capacity), nothing is written,
 * *out gets the sizes and the call returns TVR_ERR_BUFFER.
 * TVR_ERR_NO_PICTURE before the first frame. */
tvr_status tvr_picture_at(tvr_reader* reader, int64_t ms, int format, void* buffer, size_t stride, size_t capacity,
                          tvr_picture* out);
/* The same after frame record number frame (0-based among frames). */
tvr_status tvr_picture_of_frame(tvr_reader* reader, int64_t frame, int format, void* buffer, size_t stride,
                                size_t capacity, tvr_picture* out);

/* ---- Every frame in order, with what it changed ---- */

typedef struct tvr_frames tvr_frames;

/* A pass over every frame record from the start, on a file handle of its
 * own. */
tvr_status tvr_frames_open(const tvr_reader* reader, tvr_frames** out);
void tvr_frames_close(tvr_frames* frames);

enum {
  /* Write only the changed rectangle's rows: the buffer holds the picture
   * this pass wrote last, in the same format and stride. Falls back to the
   * whole picture when the size changed or nothing was written yet. */
  TVR_FRAMES_UPDATE = 1
};

/* The next frame record applied, and the picture after it written to the
 * buffer (as tvr_picture_at; a null buffer writes nothing and is no error).
 * TVR_END after the last frame; TVR_ERR_NO_PICTURE while no frame has
 * shown a picture (a delta before any key frame): the pass goes on. */
tvr_status tvr_frames_next(tvr_frames* frames, int format, unsigned flags, void* buffer, size_t stride, size_t capacity,
                           tvr_picture* out);

/* The picture after the frame tvr_frames_next gave last, written whole
 * (for a buffer made to the sizes that call returned). Does not advance. */
tvr_status tvr_frames_picture(tvr_frames* frames, int format, void* buffer, size_t stride, size_t capacity,
                              tvr_picture* out);

/* ---- Records ---- */

typedef struct tvr_records tvr_records;

enum { TVR_KEY_FRAME = 11, TVR_DELTA_FRAME = 12, TVR_VOICE = 101 };

typedef struct tvr_record {
  int64_t index;  /* among records */
  int64_t offset; /* of its 12-byte header in the file */
  int64_t start_ms;
  int32_t kind;           /* TVR_KEY_FRAME, TVR_DELTA_FRAME, TVR_VOICE or another */
  int32_t delay;          /* ms from its start to the next record's, as stored */
  int32_t size;           /* payload bytes */
  const uint8_t* payload; /* its payload when asked for, else null; valid until the next call */
} tvr_record;

enum { TVR_RECORDS_PAYLOADS = 1 };

/* A walk over the records in file order, on a file handle of its own. */
tvr_status tvr_records_open(const tvr_reader* reader, unsigned flags, tvr_records** out);
void tvr_records_close(tvr_records* records);
/* TVR_END at the end; TVR_ERR_DAMAGED at a record that cannot be read
 * (tvr_last_error says why). */
tvr_status tvr_records_next(tvr_records* records, tvr_record* out);

/* ---- Voice ---- */

/* The voice heard from start_ms to end_ms as 16-bit samples at the voice
 * rate (each voice record heard from its start until its samples end or the
 * next one starts, as a seek finds it), silence where none is heard: (end_ms - start_ms) * rate / 1000
 * samples. *count gets that number; with a null buffer or fewer than that
 * (capacity, in samples) nothing is written and TVR_ERR_BUFFER returned. */
tvr_status tvr_voice(tvr_reader* reader, int64_t start_ms, int64_t end_ms, int16_t* buffer, size_t capacity,
                     size_t* count);

/* ---- The text on the screen (1.1) ---- */

/* The lines read off the screen are those of the recording's text index,
 * which `tvrtool index FILE` (or the player's Find) leaves in the cache
 * folder; libtvr reads it and never reads the screen itself. An index is
 * used only when it is of the recording as it is now (its size, time and
 * bytes) and of the languages asked for; otherwise the calls below return
 * TVR_ERR_NO_INDEX. The index stays open on the reader until tvr_refresh or
 * tvr_close; a reader without one looks again at the next call. */

/* Which index to read: cache_dir null for the user's cache
 * ($XDG_CACHE_HOME/tevrin-player/text), languages null for "eng+kor" (as
 * tvrtool index reads them). Optional; takes effect at the next call. */
tvr_status tvr_text_use(tvr_reader* reader, const char* cache_dir, const char* languages);

typedef struct tvr_text_line {
  int64_t start_ms; /* when it came on the screen */
  int64_t end_ms;   /* when it left */
  tvr_rect box;     /* where it stood on the picture */
  float confidence; /* 0 to 100, as the OCR engine rated it */
  const char* text; /* UTF-8, valid until the list is freed */
} tvr_text_line;

/* A list of lines, owned by the caller until tvr_text_lines_free. */
typedef struct tvr_text_lines tvr_text_lines;

/* The lines that held pattern (UTF-8), whatever the case and the spacing
 * between letters, and despite the glyphs OCR takes for one another (1 l I,
 * 0 O, ...): those that hold it as typed first, each kind by time. Every
 * character of pattern is taken literally. max_hits: the first that many
 * (0: all). An empty pattern is TVR_ERR_ARGUMENT. */
tvr_status tvr_search(tvr_reader* reader, const char* pattern, size_t max_hits, tvr_text_lines** out);
/* The lines on the screen at ms, from the top of the picture down. */
tvr_status tvr_lines_at(tvr_reader* reader, int64_t ms, tvr_text_lines** out);
/* Lines in the list (0 for null). */
size_t tvr_text_lines_count(const tvr_text_lines* lines);
/* Line number index of the list; null past its end. */
const tvr_text_line* tvr_text_lines_get(const tvr_text_lines* lines, size_t index);
/* Null is ignored. */
void tvr_text_lines_free(tvr_text_lines* lines);

#ifdef __cplusplus
}
#endif

#endif /* TVR_H */
