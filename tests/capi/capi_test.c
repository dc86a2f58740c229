/* The C API's main paths and errors, on the recording tvr-capi-recording
 * writes (its pictures and timing are known), and given the cache folder it
 * wrote the recording's text index in, the text index's lines. Built as C99
 * with -Wall -Werror -pedantic, so the header is held to C99.
 *   tvr-capi-test RECORDING.tvr [CACHE_DIR] */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <tvr.h>

/* Failed checks so far. A failed CHECK adds one and carries on, so one run can report several
   mismatches. */
static int failures = 0;

/* The do/while (0) makes the macro one statement, so it can stand behind an unbraced if, as in
   TestFrames. A failed check does not return, so the lines after it still run with whatever the
   call left behind. */
#define CHECK(cond)                                                                                               \
  do {                                                                                                            \
    if (!(cond)) {                                                                                                \
      fprintf(stderr, "%s:%d: check failed: %s (last error: %s)\n", __FILE__, __LINE__, #cond, tvr_last_error()); \
      ++failures;                                                                                                 \
    }                                                                                                             \
  } while (0)

enum { W = 8, H = 4 };

/* The known screens: pixel (x, y) is R = 10x + seed, G = 20y + seed, B = 7 + seed. */
static int IsScreenPixel(const unsigned char* rgba, int x, int y, int seed) {
  /* Pixel (5, 1) is (50, 20, 7) at seed 0 and (100, 70, 57) at seed 50. With these seeds no
     channel passes 255, so the plain int sums match the bytes the writer stored. The fourth byte
     must be 255 because the recorded 24-bit pictures carry no alpha. */
  return rgba[0] == 10 * x + seed && rgba[1] == 20 * y + seed && rgba[2] == 7 + seed && rgba[3] == 255;
}

static void TestInfo(tvr_reader* r) {
  tvr_info info;
  CHECK(tvr_get_info(r, &info) == TVR_OK);
  /* Five whole records of 100 ms each; the cut-short one adds no time. */
  CHECK(info.duration_ms == 500);
  /* The delta that fails to decode still counts as a frame, while the voice counts only as a
     record: 4 + 1 = 5. */
  CHECK(info.frames == 4 && info.key_frames == 2 && info.records == 5);
  /* 200 ms at 8000 samples a second is 1600. */
  CHECK(info.voice_records == 1 && info.voice_samples == 1600 && info.voice_rate == 8000);
  CHECK(info.width == W && info.height == H);
  CHECK(info.damaged == 1 && info.damage_offset > 0);
  CHECK(strlen(tvr_damage_text(r)) > 0);
}

/* The order of calls matters: the changed rectangle depends on which picture this reader handed
   out before, so moving a call changes what the next one must report. */
static void TestPictures(tvr_reader* r) {
  unsigned char rgba[W * H * 4], rgb[W * H * 3], gray[W * H];
  tvr_picture p;
  /* Asking for the sizes first. */
  CHECK(tvr_picture_at(r, 0, TVR_PIXEL_RGBA, NULL, 0, 0, &p) == TVR_ERR_BUFFER);
  /* The buffer error still fills in the sizes: a stride of 8 * 4 = 32 bytes and 32 * 4 = 128 in
     total. */
  CHECK(p.width == W && p.height == H && p.size == sizeof rgba && p.stride == W * 4);
  /* Stride 0 asks for rows without padding. The size query above must not count as delivering
     frame 0, since this call still has to report the whole screen as changed. */
  CHECK(tvr_picture_at(r, 50, TVR_PIXEL_RGBA, rgba, 0, sizeof rgba, &p) == TVR_OK);
  CHECK(p.frame == 0 && p.start_ms == 0 && p.changed.width == W && p.changed.height == H);
  /* Rows come top first although the recording stores them bottom-up: pixel (5, 1) is at byte 4 *
     (8 + 5) = 52. */
  CHECK(IsScreenPixel(rgba + 4 * (1 * W + 5), 5, 1, 0) && IsScreenPixel(rgba + 4 * (3 * W + 7), 7, 3, 0));
  /* The same frame again: nothing changed. */
  CHECK(tvr_picture_at(r, 99, TVR_PIXEL_RGBA, rgba, 0, sizeof rgba, &p) == TVR_OK);
  CHECK(p.frame == 0 && p.changed.width == 0);
  /* The delta's red pixel, in every format. */
  CHECK(tvr_picture_at(r, 100, TVR_PIXEL_RGB, rgb, 0, sizeof rgb, &p) == TVR_OK);
  CHECK(p.frame == 1 && p.stride == W * 3);
  CHECK(rgb[3 * (1 * W + 5)] == 255 && rgb[3 * (1 * W + 5) + 1] == 0 && rgb[3 * (1 * W + 5) + 2] == 0);
  CHECK(tvr_picture_at(r, 100, TVR_PIXEL_BGRA, rgba, 0, sizeof rgba, &p) == TVR_OK);
  /* Blue comes first here, so the red value sits in byte 2 and byte 0 is zero. */
  CHECK(rgba[4 * (1 * W + 5)] == 0 && rgba[4 * (1 * W + 5) + 2] == 255 && rgba[4 * (1 * W + 5) + 3] == 255);
  CHECK(tvr_picture_at(r, 100, TVR_PIXEL_GRAY, gray, 0, sizeof gray, &p) == TVR_OK);
  /* Green and blue are zero at this pixel, which leaves red's weight of 77/256 alone: 19635 >> 8 =
     76, rounded down. */
  CHECK(gray[1 * W + 5] == (255 * 77) >> 8);
  /* The failed frame at 300 keeps the delta's picture; the key frame at 400 replaces it. */
  CHECK(tvr_picture_at(r, 350, TVR_PIXEL_RGBA, rgba, 0, sizeof rgba, &p) == TVR_OK);
  CHECK(p.frame == 2 && rgba[4 * (1 * W + 5)] == 255 && rgba[4 * (1 * W + 5) + 1] == 0);
  CHECK(tvr_picture_of_frame(r, 3, TVR_PIXEL_RGBA, rgba, 0, sizeof rgba, &p) == TVR_OK);
  /* Seed 50 at this pixel shows that the key frame overwrote the red one. */
  CHECK(p.start_ms == 400 && IsScreenPixel(rgba + 4 * (1 * W + 5), 5, 1, 50));
  /* A wider stride leaves the padding alone. */
  {
    /* Each row takes 40 bytes: 32 of pixels, then 8 of padding. Byte 32 is therefore the first
       padding byte and row 2 starts at byte 80. */
    unsigned char padded[(W * 4 + 8) * H];
    memset(padded, 0xab, sizeof padded);
    CHECK(tvr_picture_at(r, 0, TVR_PIXEL_RGBA, padded, W * 4 + 8, sizeof padded, &p) == TVR_OK);
    CHECK(p.stride == W * 4 + 8 && padded[W * 4] == 0xab && IsScreenPixel(padded + (W * 4 + 8) * 2, 0, 2, 0));
  }
}

/* The first pass shares one buffer that is never cleared between calls. Frame 2 reports an empty
   changed rectangle, yet the buffer must still show the red pixel left from frame 1. */
static void TestFrames(tvr_reader* r) {
  unsigned char rgba[W * H * 4];
  tvr_picture p;
  tvr_frames* frames = NULL;
  int status, n = 0;
  CHECK(tvr_frames_open(r, &frames) == TVR_OK);
  /* The last status is kept after the loop, as it tells how the pass ended. */
  while ((status = tvr_frames_next(frames, TVR_PIXEL_RGBA, TVR_FRAMES_UPDATE, rgba, 0, sizeof rgba, &p)) == TVR_OK) {
    CHECK(p.frame == n);
    if (n == 0) CHECK(p.changed.width == W && p.changed.height == H && IsScreenPixel(rgba, 0, 0, 0));
    if (n == 1) {
      /* Only the pixel the delta wrote. */
      CHECK(p.changed.x == 5 && p.changed.y == 1 && p.changed.width == 1 && p.changed.height == 1);
      /* The neighbour at (4, 1) must still hold frame 0's colour. */
      CHECK(rgba[4 * (1 * W + 5)] == 255 && IsScreenPixel(rgba + 4 * (1 * W + 4), 4, 1, 0));
    }
    /* A frame that fails to decode is returned with TVR_OK and its failed flag set; it does not
       end the pass. */
    if (n == 2) CHECK(p.failed == 1 && p.changed.width == 0 && rgba[4 * (1 * W + 5)] == 255);
    if (n == 3) CHECK(p.start_ms == 400 && IsScreenPixel(rgba + 4 * (1 * W + 5), 5, 1, 50));
    ++n;
  }
  /* The cut-short record ends the pass as damage. */
  CHECK(status == TVR_ERR_DAMAGED && n == 4);
  tvr_frames_close(frames);
  /* Sizes first, then the same frame's picture without advancing. */
  CHECK(tvr_frames_open(r, &frames) == TVR_OK);
  /* Before the first tvr_frames_next there is no current frame to draw. */
  CHECK(tvr_frames_picture(frames, TVR_PIXEL_RGBA, rgba, 0, sizeof rgba, &p) == TVR_ERR_NO_PICTURE);
  /* Unlike tvr_picture_at, a null buffer is no error here, and the pass still advances: the second
     such call is at frame 1. */
  CHECK(tvr_frames_next(frames, TVR_PIXEL_RGBA, 0, NULL, 0, 0, &p) == TVR_OK && p.size == sizeof rgba);
  CHECK(tvr_frames_next(frames, TVR_PIXEL_RGBA, 0, NULL, 0, 0, &p) == TVR_OK && p.frame == 1);
  /* Clearing the buffer makes the next call prove that it writes the whole picture. Pixel (0, 0)
     did not change in frame 1 and is (0, 0, 7, 255), so it would fail if left at zero. */
  memset(rgba, 0, sizeof rgba);
  CHECK(tvr_frames_picture(frames, TVR_PIXEL_RGBA, rgba, 0, sizeof rgba, &p) == TVR_OK);
  CHECK(p.frame == 1 && rgba[4 * (1 * W + 5)] == 255 && IsScreenPixel(rgba, 0, 0, 0));
  tvr_frames_close(frames);
}

static void TestRecords(tvr_reader* r) {
  tvr_records* records = NULL;
  tvr_record rec;
  int kinds[8], n = 0, status;
  CHECK(tvr_records_open(r, TVR_RECORDS_PAYLOADS, &records) == TVR_OK);
  /* The bound keeps the writes inside kinds. If too many records came, the loop would end with
     TVR_OK and the status check below would fail. */
  while ((status = tvr_records_next(records, &rec)) == TVR_OK && n < 8) {
    CHECK(rec.index == n && rec.payload != NULL);
    kinds[n++] = rec.kind;
  }
  CHECK(status == TVR_ERR_DAMAGED && strlen(tvr_last_error()) > 0);
  /* The undecodable delta is a complete record, so it is among the five; only the cut-short one is
     left out. */
  CHECK(n == 5 && kinds[0] == TVR_KEY_FRAME && kinds[1] == TVR_DELTA_FRAME && kinds[2] == TVR_VOICE);
  tvr_records_close(records);
}

/* At 8 samples per ms, the voice from 200 to 400 ms fills samples 1600 to 3199 of the range
   starting at 0. */
static void TestVoice(tvr_reader* r) {
  size_t count = 0, i;
  int16_t* all = malloc(8000 * sizeof *all);
  int16_t part[400];
  int heard = 0, silentBefore = 1;
  /* The range may run past the recording's end at 500 ms; the rest is counted too and must come
     back as silence. */
  CHECK(tvr_voice(r, 0, 1000, NULL, 0, &count) == TVR_ERR_BUFFER && count == 8000);
  CHECK(tvr_voice(r, 0, 1000, all, 8000, &count) == TVR_OK);
  /* One nonzero sample clears the flag for good, while in the next loop one nonzero sample is
     enough to set it. */
  for (i = 0; i < 1600; ++i) silentBefore &= all[i] == 0;
  for (i = 1600; i < 3200; ++i) heard |= all[i] != 0;
  CHECK(silentBefore && heard);
  for (i = 3200; i < 8000; ++i) CHECK(all[i] == 0);
  /* A stretch inside the record is the same samples as in the whole. */
  CHECK(tvr_voice(r, 250, 300, part, 400, &count) == TVR_OK && count == 400);
  /* 250 ms is sample 250 * 8 = 2000, and 50 ms makes 400 samples. */
  CHECK(memcmp(part, all + 2000, sizeof part) == 0);
  /* A range that ends before it starts is a bad argument, and one too long to hold is refused as
     such rather than answered with a count. */
  CHECK(tvr_voice(r, 300, 200, part, 400, &count) == TVR_ERR_ARGUMENT);
  CHECK(tvr_voice(r, 0, INT64_MAX, part, 400, &count) == TVR_ERR_TOO_LARGE);
  free(all);
}

/* The lines of a list, as "text@start_ms" joined by '|'. */
static const char* Joined(const tvr_text_lines* lines) {
  /* The result lives in a static buffer, so it holds only until the next call; compare it before
     joining another list. */
  static char out[512];
  size_t i, n = tvr_text_lines_count(lines);
  out[0] = '\0';
  for (i = 0; i < n; ++i) {
    const tvr_text_line* line = tvr_text_lines_get(lines, i);
    char one[128];
    /* The cast makes the argument fit %ld whatever integer type start_ms has. A line longer than
       127 characters is cut. */
    snprintf(one, sizeof one, "%s%s@%ld", i ? "|" : "", line->text, (long)line->start_ms);
    /* The bound of strncat leaves out the terminator, hence the - 1. */
    strncat(out, one, sizeof out - strlen(out) - 1);
  }
  return out;
}

static void TestText(const char* path, const char* cache) {
  tvr_reader* r = NULL;
  /* Starts as a non-null value, so the NULL found after the failed search shows that the call
     itself cleared it. */
  tvr_text_lines* lines = (tvr_text_lines*)1;
  const tvr_text_line* line;
  char none[1024];
  CHECK(tvr_open(path, 0, &r) == TVR_OK);
  /* The user's cache has no index of this file. */
  CHECK(tvr_text_use(r, "/nonexistent/cache", NULL) == TVR_OK);
  CHECK(tvr_search(r, "invoice", 0, &lines) == TVR_ERR_NO_INDEX && lines == NULL);
  CHECK(strstr(tvr_last_error(), "tvrtool index") != NULL && strstr(tvr_last_error(), path) != NULL);
  CHECK(tvr_text_use(r, cache, NULL) == TVR_OK);
  /* Exact hits first, then those found despite OCR's slips, each by time. */
  CHECK(tvr_search(r, "INVOICE 2025", 0, &lines) == TVR_OK);
  /* Case is ignored, and the line with a letter O in 2O25 comes second despite its earlier start,
     because it is not an exact hit. */
  CHECK(strcmp(Joined(lines), "marmalade invoice 2025@100|Invoice 2O25 total@0") == 0);
  line = tvr_text_lines_get(lines, 0);
  CHECK(line != NULL && line->end_ms == 400 && line->box.x == 1 && line->box.y == 2 && line->box.width == 6 &&
        line->box.height == 2 && line->confidence == 90);
  CHECK(tvr_text_lines_get(lines, 2) == NULL);
  tvr_text_lines_free(lines);
  /* Both lines contain this word exactly, so time alone orders them and a limit of 1 keeps the one
     at 0 ms. The limit of 0 above returned both. */
  CHECK(tvr_search(r, "invoice", 1, &lines) == TVR_OK && strcmp(Joined(lines), "Invoice 2O25 total@0") == 0);
  tvr_text_lines_free(lines);
  CHECK(tvr_search(r, "porridge", 0, &lines) == TVR_OK && tvr_text_lines_count(lines) == 0);
  tvr_text_lines_free(lines);
  /* A query without a letter or digit is an error, not an empty result, and leaves no list to
     free. */
  CHECK(tvr_search(r, " _ ", 0, &lines) == TVR_ERR_ARGUMENT && lines == NULL);
  /* On the screen at a moment: shown from the start, gone at the end. */
  CHECK(tvr_lines_at(r, 50, &lines) == TVR_OK && strcmp(Joined(lines), "Invoice 2O25 total@0") == 0);
  tvr_text_lines_free(lines);
  CHECK(tvr_lines_at(r, 399, &lines) == TVR_OK &&
        strcmp(Joined(lines), "Invoice 2O25 total@0|marmalade invoice 2025@100") == 0);
  tvr_text_lines_free(lines);
  /* The end is exclusive: the line lasting until 500 ms is gone at 500. An empty moment still
     succeeds with a list that has to be freed. */
  CHECK(tvr_lines_at(r, 500, &lines) == TVR_OK && tvr_text_lines_count(lines) == 0);
  tvr_text_lines_free(lines);
  /* An index read in other languages is not this one. */
  CHECK(tvr_text_use(r, cache, "deu") == TVR_OK);
  CHECK(tvr_lines_at(r, 50, &lines) == TVR_ERR_NO_INDEX);
  CHECK(tvr_text_use(r, cache, "") == TVR_ERR_ARGUMENT);
  snprintf(none, sizeof none, "%s", tvr_status_text(TVR_ERR_NO_INDEX));
  CHECK(strstr(none, "index") != NULL);
  CHECK(tvr_text_lines_count(NULL) == 0 && tvr_text_lines_get(NULL, 0) == NULL);
  tvr_text_lines_free(NULL);
  tvr_close(r);
}

static void TestErrors(const char* path) {
  tvr_reader* r = (tvr_reader*)1;
  unsigned char small[16];
  tvr_picture p;
  CHECK(tvr_open("/nonexistent/x.tvr", 0, &r) == TVR_ERR_OPEN && r == NULL);
  CHECK(strstr(tvr_last_error(), "/nonexistent/x.tvr") != NULL);
  CHECK(tvr_open(NULL, 0, &r) == TVR_ERR_ARGUMENT);
  CHECK(tvr_open(path, 0x100, &r) == TVR_ERR_ARGUMENT);
  CHECK(tvr_get_info(NULL, NULL) == TVR_ERR_ARGUMENT);
  CHECK(tvr_open(path, 0, &r) == TVR_OK);
  /* No frame is shown before 0 ms, and the picture's frame number is set to -1 even though the
     call fails. */
  CHECK(tvr_picture_at(r, -1, TVR_PIXEL_RGBA, small, 0, sizeof small, &p) == TVR_ERR_NO_PICTURE && p.frame == -1);
  CHECK(tvr_picture_at(r, 0, 77, small, 0, sizeof small, &p) == TVR_ERR_ARGUMENT);
  CHECK(tvr_picture_at(r, 0, TVR_PIXEL_RGBA, small, 0, sizeof small, &p) == TVR_ERR_BUFFER);
  /* A stride of 4 cannot hold a 32-byte row. That is reported ahead of the buffer being too small,
     which it is as well. */
  CHECK(tvr_picture_at(r, 0, TVR_PIXEL_RGBA, small, 4, sizeof small, &p) == TVR_ERR_ARGUMENT);
  /* Frames are numbered 0 to 3, so 4 is the first number past the end. */
  CHECK(tvr_picture_of_frame(r, 4, TVR_PIXEL_RGBA, small, 0, sizeof small, &p) == TVR_ERR_ARGUMENT);
  CHECK(strcmp(tvr_status_text(TVR_ERR_OPEN), "the file cannot be opened") == 0);
  tvr_close(r);
  tvr_close(NULL);
}

int main(int argc, char** argv) {
  tvr_reader* r = NULL;
  int fd;
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: %s RECORDING.tvr [CACHE_DIR]\n", argv[0]);
    return 2;
  }
  CHECK(strlen(tvr_version()) > 0);
  CHECK(tvr_open(argv[1], TVR_OPEN_CHECKPOINTS, &r) == TVR_OK);
  /* The tests below need an open reader, so there is no point in going on. */
  if (r == NULL) return 1;
  TestInfo(r);
  TestPictures(r);
  TestFrames(r);
  TestRecords(r);
  TestVoice(r);
  tvr_close(r);
  /* The same through a file descriptor, which stays open and the caller's. */
  fd = open(argv[1], O_RDONLY);
  CHECK(fd >= 0 && tvr_open_fd(fd, 0, &r) == TVR_OK);
  TestInfo(r);
  tvr_close(r);
  /* A close that succeeds proves that tvr_close left the descriptor open. */
  CHECK(close(fd) == 0);
  TestErrors(argv[1]);
  if (argc == 3) TestText(argv[1], argv[2]);
  if (failures) fprintf(stderr, "%d checks failed\n", failures);
  /* The count itself is not returned, since an exit status keeps only its low 8 bits and 256
     failures would look like success. */
  return failures ? 1 : 0;
}
