// Damaged and hostile files, one table. Each row is a file and exactly what
// comes of it: the report of `tvrtool check` (which frames and voice records
// play and what is said to be wrong), where it matters the picture after the
// last frame, for settings files the values the window reads, and the memory
// it may cost. Every row runs in a child process of its own, so that the peak
// memory measured is that row's alone.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <QImage>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "image/BmpImage.h"
#include "core/Compress.h"
#include "core/DesktopUnZip.h"
#include "core/FileStream.h"
#include "core/TvrWriter.h"
#include "core/LittleEndian.h"
#include "core/RecordWalker.h"
#include "testkit/BmpBuild.h"
#include "testkit/BombRecordings.h"
#include "testkit/WalkRecordings.h"
#include "tools/VoiceBlockCheck.h"
#include "tools/Commands.h"
#include "util/TvrUtils.h"

using namespace tvr;
using namespace tvr::test;
using Bytes = std::vector<uint8_t>;

namespace {

// Writes each row's bytes to a file, lets a forked child read it, and compares the child's report,
// exit status and memory growth with the row. Table() holds the rows, their texts built by Intact,
// Damaged, CutOutcome and Settings; RunRow forks, and in the child RunInChild picks the code to
// run by TRun. The child sends its starting memory and its report through a pipe, and the parent
// takes the peak from wait4. Rows that name a last frame or pixels are decoded again in the test
// process. A second test counts reads, zlib streams and buffer bytes while walking generated
// recordings.
enum class TRun {
  Check,     // tvrtool check FILE
  Settings,  // the window's two settings read from FILE
  Save,      // the window's save at close (toolbar 0, state 2), then the read
};

struct TPixel {
  int X, Y;
  QRgb Argb;
};

// The builder methods work on a temporary and hand back a reference to it, so a row can be made,
// given its extras and moved into the table within one statement. A reference kept past that
// statement would dangle.
struct TRow {
  TRow(std::string name, TRun run, std::function<Bytes()> make, std::string report, int exit)
      : Name(std::move(name)), Run(run), Make(std::move(make)), Report(std::move(report)), Exit(exit) {}
  TRow&& Frame(Bytes bytes) && {
    LastFrame = std::move(bytes);
    return std::move(*this);
  }
  TRow&& Shows(std::vector<TPixel> pixels) && {
    Pixels = std::move(pixels);
    return std::move(*this);
  }
  TRow&& Memory(int64_t mib) && {
    MemoryMiB = mib;
    return std::move(*this);
  }

  std::string Name;
  TRun Run;
  std::function<Bytes()> Make;
  std::string Report;  // exact; the file's path reads as FILE
  int Exit;
  // No value means that the bytes are not compared; an empty value demands that the decoder holds
  // no picture at all.
  std::optional<Bytes> LastFrame;  // the decoded bytes after the last frame
  std::vector<TPixel> Pixels;      // pixels of the last frame as displayed
  int64_t MemoryMiB = 32;          // peak resident growth allowed
};

// ---- Materials --------------------------------------------------------------

const Bytes kKey = MakePatternBmp({.Name = "key", .Width = 8, .Height = 4, .BitCount = 24});  // 54 + 4 x 24 bytes

// Overwrites in place and keeps the length, so at plus the text's length must not pass the end. At
// 60 the ten letters ABCDEFGHIJ fill bytes 60 to 69, behind the 54 bytes of headers, and only
// pixels change.
Bytes Changed(Bytes bytes, size_t at, const std::string& text) {
  std::copy(text.begin(), text.end(), bytes.begin() + at);
  return bytes;
}

Bytes Gsm(int blocks) {
  Bytes out(size_t(blocks) * 65);
  for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(i * 37 + 11);
  return out;
}

Bytes Recording(const std::function<void(TTvrWriter&)>& build) {
  TTvrWriter w;
  build(w);
  return w.Bytes();
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A zlib stream of size zero bytes, made without holding them.
Bytes ZlibOfZeros(int64_t size) {
  z_stream z{};
  if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit");
  // One block of 1 MiB is fed over and over, so a large size costs time but little memory.
  // 240,000,000 bytes take 228 full blocks and a last one of 924,672.
  const Bytes zeros(1 << 20, 0);
  Bytes out;
  uint8_t buffer[1 << 16];
  for (int64_t left = size;;) {
    const int64_t n = std::min<int64_t>(left, int64_t(zeros.size()));
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = uInt(n);
    left -= n;
    // Z_FINISH has to go with the block that brings left to 0, or the stream would get no end; a
    // size of 0 finishes in the first round.
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    // A full output buffer may mean that more is waiting, so deflate is called again for the same
    // input until it leaves room.
    do {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      rc = deflate(&z, flush);
      out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (z.avail_out == 0);
    if (rc == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return out;
}

std::string Count(int64_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

std::string Intact(int frames, int voice) {
  return "intact: " + Count(frames, "frame") + ", " + Count(voice, "voice record") + "\n";
}

// The counts take in each record that could be read whole, the bad one too when only its content
// is wrong. A first key frame that cannot be shown gives 1 frame; a key frame followed by a record
// of size -1 also gives 1, as the second is not counted.
std::string Damaged(int frames, int voice, int64_t at, const std::string& why) {
  return "damaged: 1 problem (" + Count(frames, "frame") + ", " + Count(voice, "voice record") +
         ")\n\"FILE\": problem at byte " + std::to_string(at) + ": " + why + "\n";
}

std::string Settings(int state, int toolbar) {
  return "WindowState=" + std::to_string(state) + " Show ToolBar=" + std::to_string(toolbar) + "\n";
}

// The small recording that is cut at every byte: frames and voice.
struct TSmall {
  Bytes File;
  std::vector<int64_t> Ends;  // where each record ends
  std::vector<int32_t> Kinds;
  std::vector<int32_t> Sizes;
};

TSmall SmallRecording() {
  TSmall s;
  TTvrWriter w;
  // Has to be called straight after each Add: it takes the writer's present length as the record's
  // end and the previous end as its start. A record from byte 100 to 142 has size 142 - 100 - 12 =
  // 30.
  auto note = [&](int32_t kind) {
    const int64_t start = s.Ends.empty() ? 0 : s.Ends.back();
    s.Ends.push_back(int64_t(w.Bytes().size()));
    s.Kinds.push_back(kind);
    s.Sizes.push_back(int32_t(s.Ends.back() - start - int64_t(kRecordHeaderSize)));
  };
  w.AddKeyFrame(kKey, 40);
  note(rkKeyFrame);
  w.AddVoice(Gsm(2), 80);
  note(rkVoice);
  w.AddDeltaFrame(kKey, Changed(kKey, 60, "ABCDEFGHIJ"), 40);
  note(rkDeltaFrame);
  w.AddVoice(Gsm(1), 40);
  note(rkVoice);
  s.File = w.Bytes();
  return s;
}

// What the check says of the small recording cut after `cut` bytes.
std::pair<std::string, int> CutOutcome(const TSmall& s, int64_t cut) {
  // The outcomes are tried from the shortest cut up. Until one whole record is there the file
  // counts as no recording and the exit is kExitError; from then on a cut is damage, or nothing
  // wrong at all at a record's border.
  if (cut == 0) return {"tvrtool: \"FILE\": the file is empty, not a recording\n", tool::kExitError};
  if (cut < int64_t(kRecordHeaderSize)) {
    return {
        "tvrtool: \"FILE\": not a recording (" + std::to_string(cut) + " bytes, too few for the header of a record)\n",
        tool::kExitError};
  }
  // Cut inside its first record: nothing of it can be read.
  if (cut < s.Ends[0]) {
    return {"tvrtool: \"FILE\": not a recording (no record in it can be read: at byte 0, record size " +
                std::to_string(s.Sizes[0]) + " runs past the end of the file (" +
                std::to_string(cut - int64_t(kRecordHeaderSize)) + " bytes left))\n",
            tool::kExitError};
  }
  int frames = 0, voice = 0;
  int64_t start = 0;
  for (size_t i = 0; i < s.Ends.size(); ++i) {
    // A cut exactly between two records cannot be told from a recording that ends there, so it is
    // intact, with the records counted so far.
    if (cut == start) return {Intact(frames, voice), tool::kExitOk};
    if (cut < s.Ends[i]) {
      // One to eleven bytes past the border are a piece of a header. From twelve on the header is
      // whole and its size is what fails, with got - 12 bytes left: 0 for a cut right behind the
      // header.
      const int64_t got = cut - start;
      if (got < int64_t(kRecordHeaderSize)) {
        return {Damaged(frames, voice, start, "truncated record header (" + std::to_string(got) + " of 12 bytes)"),
                tool::kExitDamaged};
      }
      return {Damaged(frames, voice, start,
                      "record size " + std::to_string(s.Sizes[i]) + " runs past the end of the file (" +
                          std::to_string(got - int64_t(kRecordHeaderSize)) + " bytes left)"),
              tool::kExitDamaged};
    }
    (s.Kinds[i] == rkVoice ? voice : frames) += 1;
    start = s.Ends[i];
  }
  return {Intact(frames, voice), tool::kExitOk};
}

// ---- The table --------------------------------------------------------------

std::vector<TRow> Table() {
  std::vector<TRow> rows;
  const TSmall small = SmallRecording();

  rows.push_back(
      TRow{"small recording, whole", TRun::Check, [=] { return small.File; }, Intact(2, 2), tool::kExitOk}.Frame(
          Changed(kKey, 60, "ABCDEFGHIJ")));
  // One row for each length from 0 to one byte short of the whole. The lambda copies small and
  // cut, as it runs after this function has returned.
  for (int64_t cut = 0; cut < int64_t(small.File.size()); ++cut) {
    const auto [report, exit] = CutOutcome(small, cut);
    rows.push_back(TRow{"small recording cut after " + std::to_string(cut) + " bytes", TRun::Check,
                        [=] { return Bytes(small.File.begin(), small.File.begin() + cut); }, report, exit});
  }

  const Bytes oneKey = Recording([](TTvrWriter& w) { w.AddKeyFrame(kKey, 0); });
  // Where a second record starts when the first is this key frame; the rows that begin with the
  // same frame expect their problem at this byte.
  const auto keyEnd = int64_t(oneKey.size());
  rows.push_back(TRow{"negative Size", TRun::Check,
                      [=] {
                        return Recording([](TTvrWriter& w) {
                          w.AddKeyFrame(kKey, 0);
                          w.AddRawHeader(rkVoice, 40, -1, Gsm(1));
                        });
                      },
                      Damaged(1, 0, keyEnd, "negative record size -1"), tool::kExitDamaged}
                     .Frame(kKey));
  rows.push_back(TRow{"Size 2^31-1 in a small file", TRun::Check,
                      [=] {
                        return Recording([](TTvrWriter& w) {
                          w.AddKeyFrame(kKey, 0);
                          w.AddRawHeader(rkKeyFrame, 40, 0x7FFFFFFF, Bytes(20, 0x78));
                        });
                      },
                      Damaged(1, 0, keyEnd, "record size 2147483647 runs past the end of the file (20 bytes left)"),
                      tool::kExitDamaged}
                     .Frame(kKey));
  // A picture is judged by its first bytes: no BMP headers, no more inflated.
  rows.push_back(
      TRow{"1 MB key frame of zeros that inflates to 1 GiB", TRun::Check,
           [] { return Recording([](TTvrWriter& w) { w.AddRaw(rkKeyFrame, 0, ZlibOfZeros(int64_t(1) << 30)); }); },
           Damaged(1, 0, 0,
                   "frame 1: the image is no picture that can be shown (BMP: not a BMP file (no \"BM\" signature))"),
           tool::kExitDamaged}
          .Memory(16));
  rows.push_back(TRow{"key frame of 4 KiB of noise, then zeros to 1 GiB", TRun::Check,
                      [] {
                        return Recording([](TTvrWriter& w) {
                          Bytes noise(4096);
                          // Bytes 14 to 17, where a BMP keeps the size of its info header, come
                          // out as 23 01 DF BD in hex. Read with the low byte first that is
                          // 0xBDDF0123, the 3185508643 of the report.
                          for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t((i * 7919 + 13) >> 3);
                          noise[0] = 'B';  // a signature alone is no header
                          noise[1] = 'M';
                          w.AddRaw(rkKeyFrame, 0, ZlibOfHeadThenZeros(noise, int64_t(1) << 30));
                        });
                      },
                      Damaged(1, 0, 0,
                              "frame 1: the image is no picture that can be shown (BMP: unsupported info header size "
                              "3185508643)"),
                      tool::kExitDamaged}
                     .Memory(16));
  rows.push_back(TRow{"key frame whose headers declare 16384 x 16384 pixels, then zeros to 1 GiB", TRun::Check,
                      [] {
                        return Recording([](TTvrWriter& w) {
                          Bytes head(kKey.begin(), kKey.begin() + 54);
                          // A height of 16384 is still in range by itself; it is the product,
                          // 268,435,456 pixels, that exceeds 33,554,432.
                          WriteLE32(head.data() + kBmpWidth, 16384);
                          WriteLE32(head.data() + kBmpHeight, 16384);
                          w.AddRaw(rkKeyFrame, 0, ZlibOfHeadThenZeros(head, int64_t(1) << 30));
                        });
                      },
                      Damaged(1, 0, 0,
                              "frame 1: the image is no picture that can be shown (BMP: 16384 x 16384 pixels exceed "
                              "the limit of 33554432)"),
                      tool::kExitDamaged}
                     .Memory(16));
  // Its headers can use 150 bytes: inflating stops just past them.
  rows.push_back(TRow{
      "1 MB key frame of good headers that inflates to 1 GiB", TRun::Check,
      [] {
        return Recording([](TTvrWriter& w) {
          // The 54 header bytes declare 8 x 4 pixels at 24 bits: four rows of 24 bytes make 96,
          // and 150 with the headers.
          w.AddRaw(rkKeyFrame, 0, ZlibOfHeadThenZeros(Bytes(kKey.begin(), kKey.begin() + 54), int64_t(1) << 30));
        });
      },
      Damaged(1, 0, 0, "frame 1: the image inflates past the 150 bytes its BMP headers declare"), tool::kExitDamaged}
                     .Memory(16));
  // No script that changes a picture of 150 bytes is longer than 4 x 150.
  rows.push_back(TRow{"delta script of 80 M empty operations", TRun::Check,
                      [] {
                        return Recording([](TTvrWriter& w) {
                          w.AddKeyFrame(kKey, 0);
                          // 240,000,000 zeros are 80,000,000 heads of three bytes, each with
                          // operation 0 and length 0. The limit in the report is 4 x 150 + 65,536
                          // = 66,136 bytes.
                          w.AddRaw(rkDeltaFrame, 0, ZlibOfZeros(int64_t(240'000'000)));
                        });
                      },
                      Damaged(2, 0, keyEnd,
                              "frame 2: the delta script inflates past 66136 bytes, more than any script can use on a "
                              "picture of 150 bytes"),
                      tool::kExitDamaged}
                     .Memory(16));
  rows.push_back(TRow{
      "one insert claims 65535 literal bytes that are not there", TRun::Check,
      [] {
        return Recording([](TTvrWriter& w) {
          w.AddKeyFrame(kKey, 0);
          // An operation's head is its code and a length of two bytes, low byte first, so FF FF is
          // 65535. Nothing of this insert is carried out: the last frame is the key frame as it
          // was.
          w.AddDeltaScript({opInsert, 0xFF, 0xFF, 'a', 'b', 'c'}, 0);
        });
      },
      Damaged(2, 0, keyEnd, "frame 2: an insert at byte 0 of the delta script claims 65535 bytes, the script holds 3"),
      tool::kExitDamaged}
                     .Frame(kKey));
  rows.push_back(TRow{"a copy past the picture", TRun::Check,
                      [] {
                        return Recording([](TTvrWriter& w) {
                          w.AddKeyFrame(kKey, 0);
                          // The first copy passes over 60 bytes, the insert at byte 3 writes xy at
                          // 60 and 61, and the copy at byte 8 would end at 60 + 2 + 65535 = 65597.
                          // What was written before the error stays in the picture.
                          w.AddDeltaScript({opCopy, 60, 0, opInsert, 2, 0, 'x', 'y', opCopy, 0xFF, 0xFF}, 0);
                        });
                      },
                      Damaged(2, 0, keyEnd,
                              "frame 2: the delta script writes past the picture at byte 8 of the delta script (to "
                              "byte 65597 of " +
                                  std::to_string(kKey.size()) + ")"),
                      tool::kExitDamaged}
                     .Frame(Changed(kKey, 60, "xy")));
  rows.push_back(TRow{"script length not a multiple of 3", TRun::Check,
                      [] {
                        return Recording([](TTvrWriter& w) {
                          w.AddKeyFrame(kKey, 0);
                          w.AddDeltaScript({opCopy, 60, 0, opInsert, 2, 0, 'x', 'y', opInsert, 5}, 0);
                        });
                      },
                      Damaged(2, 0, keyEnd,
                              "frame 2: the delta script ends inside an operation's head at byte 8 of the delta "
                              "script (2 of 3 bytes)"),
                      tool::kExitDamaged}
                     .Frame(Changed(kKey, 60, "xy")));
  rows.push_back(TRow{"op 2 ends the script", TRun::Check,
                      [] {
                        return Recording([](TTvrWriter& w) {
                          w.AddKeyFrame(kKey, 0);
                          // The insert behind the unknown operation must not be run: the last
                          // frame is the plain key frame, without xy at 60.
                          w.AddDeltaScript({opCopy, 60, 0, 2, 0, 0, opInsert, 2, 0, 'x', 'y'}, 0);
                        });
                      },
                      Damaged(2, 0, keyEnd, "frame 2: unknown operation 2 at byte 3 of the delta script"),
                      tool::kExitDamaged}
                     .Frame(kKey));
  // The delta is made against a picture that the file does not hold. The record still counts as a
  // frame, and the empty last frame shows that the decoder made up no picture for it.
  rows.push_back(
      TRow{"delta frame before any key frame", TRun::Check,
           [] { return Recording([](TTvrWriter& w) { w.AddDeltaFrame(kKey, Changed(kKey, 60, "xy"), 0); }); },
           Damaged(1, 0, 0, "frame 1: delta frame with no image before it"), tool::kExitDamaged}
          .Frame(Bytes{}));
  // Once copied zero bytes from the empty image's null pointer (undefined).
  rows.push_back(TRow{"empty insert before any key frame", TRun::Check,
                      [] { return Recording([](TTvrWriter& w) {
                             w.AddDeltaScript({opInsert, 0, 0, 11}, 0);
                           }); },
                      Damaged(1, 0, 0, "frame 1: delta frame with no image before it"), tool::kExitDamaged}
                     .Frame(Bytes{}));

  Bytes wide = kKey;
  WriteLE32(wide.data() + kBmpWidth, 5000);
  rows.push_back(
      TRow{"delta rewrites the header to 5000 pixels wide", TRun::Check,
           [=] {
             return Recording([&](TTvrWriter& w) {
               w.AddKeyFrame(kKey, 0);
               // The delta is applied in full, as the last frame shows; what fails is the result
               // as a picture. Four rows of 5000 x 3 = 15000 bytes need 60000, and the pixels are
               // still the old 96 bytes.
               w.AddDeltaFrame(kKey, wide, 0);
             });
           },
           Damaged(2, 0, keyEnd, "frame 2: BMP: 5000 x 4 pixels at 24 bits need 60000 bytes of pixel data, 96 present"),
           tool::kExitDamaged}
          .Frame(wide));
  rows.push_back(TRow{
      "BMP header claims 5000 x 5000 pixels with 100 bytes of pixels", TRun::Check,
      [] {
        return Recording([](TTvrWriter& w) {
          // 25,000,000 pixels are under the limit of 33,554,432, so it is the missing bytes that
          // have to be noticed: 15000 x 5000 = 75,000,000 against 100.
          w.AddKeyFrame(MakeBmp({.Name = "claims_more", .Width = 5000, .Height = 5000, .BitCount = 24}, Bytes(100, 7)),
                        0);
        });
      },
      Damaged(1, 0, 0, "frame 1: BMP: 5000 x 5000 pixels at 24 bits need 75000000 bytes of pixel data, 100 present"),
      tool::kExitDamaged});
  rows.push_back(
      TRow{"BMP height -2^31", TRun::Check,
           [] {
             Bytes bmp = kKey;
             // The lowest number of 32 bits. A negative height means rows from the top, and this
             // one has no positive counterpart in 32 bits to serve as a row count.
             WriteLE32(bmp.data() + kBmpHeight, 0x80000000u);
             return Recording([&](TTvrWriter& w) { w.AddKeyFrame(bmp, 0); });
           },
           Damaged(1, 0, 0, "frame 1: BMP: height -2147483648 out of range (1 to 16384, negative for top-down)"),
           tool::kExitDamaged});
  // RLE8, 4 x 2, rows from the bottom: a run of 6 in a row of 4, end of
  // line, a run of 2, end of bitmap. The run stops at its row's end; pixels
  // never written are colour 0.
  rows.push_back(TRow{
      "RLE run past the end of its row", TRun::Check,
      [] {
        // The pairs are 6,1 (colour 1 for x = 0 to 3 at y = 1, the other two dropped), 0,0 for the
        // end of the line, 2,2 (colour 2 for x = 0 and 1 at y = 0) and 0,1 for the end. So x = 2
        // and 3 at y = 0 keep colour 0.
        return Recording([](TTvrWriter& w) {
          w.AddKeyFrame(
              MakeBmp({.Name = "rle8", .Width = 4, .Height = 2, .BitCount = 8, .Compression = biRle8, .ColorsUsed = 4},
                      {6, 1, 0, 0, 2, 2, 0, 1}),
              0);
        });
      },
      Intact(1, 0), tool::kExitOk}
                     .Shows({{3, 1, 0xFFAA5555}, {1, 0, 0xFF55AAAA}, {2, 0, 0xFFFF0000}, {3, 0, 0xFFFF0000}}));
  rows.push_back(TRow{
      "pixel index past the colour table", TRun::Check,
      [] {
        // Index 200 has no entry among the two colours and shows as opaque black, with no
        // complaint in the report.
        return Recording([](TTvrWriter& w) {
          w.AddKeyFrame(
              MakeBmp({.Name = "pal8", .Width = 4, .Height = 1, .BitCount = 8, .ColorsUsed = 2}, {0, 1, 200, 1}), 0);
        });
      },
      Intact(1, 0), tool::kExitOk}
                     .Shows({{0, 0, 0xFFFF0000}, {1, 0, 0xFF00FFFF}, {2, 0, 0xFF000000}}));
  rows.push_back(TRow{"GSM payload of 64 bytes", TRun::Check,
                      [] { return Recording([](TTvrWriter& w) { w.AddVoice(Bytes(64, 0x5A), 40); }); },
                      Damaged(0, 1, 0, "voice record 1: 64 bytes after the last whole 65-byte GSM 6.10 block"),
                      tool::kExitDamaged});

  rows.push_back(TRow{"settings of random bytes", TRun::Settings,
                      [] {
                        Bytes b(4096);
                        uint32_t x = 12345;
                        // A fixed generator with a fixed start, so the bytes are the same in each
                        // run. The values expected are the defaults that RunInChild passes: 0 for
                        // the state and 1 for the toolbar.
                        for (auto& c : b) c = uint8_t((x = x * 1103515245u + 12345u) >> 24);
                        return b;
                      },
                      Settings(0, 1), 0});
  rows.push_back(TRow{"settings of 10 MB, the section at the end", TRun::Settings,
                      [] {
                        std::string s;
                        while (s.size() < (10u << 20)) s += "[Junk]\nkey with spaces=some value or other\n";
                        return Text(s + "[Window]\nWindowState=2\nShow ToolBar=0\n");
                      },
                      Settings(2, 0), 0}
                     .Memory(96));
  // WindowState=2 stands in the first lines, yet the defaults are expected: nothing is taken from
  // a file over the limit, not even from its beginning.
  rows.push_back(TRow{"settings past the size limit", TRun::Settings,
                      [] { return Text("[Window]\nWindowState=2\n" + std::string(17u << 20, ';')); }, Settings(0, 1), 0}
                     .Memory(96));
  // Read as is; the window shows any state but 1 and 2 as a normal window.
  rows.push_back(TRow{"settings WindowState=99", TRun::Settings, [] { return Text("[Window]\nWindowState=99\n"); },
                      Settings(99, 1), 0});
  rows.push_back(TRow{"settings WindowState=abc", TRun::Settings, [] { return Text("[Window]\nWindowState=abc\n"); },
                      Settings(0, 1), 0});
  // Once lost the toolbar key when the file ended in a lone carriage return.
  rows.push_back(TRow{"settings ending in a lone CR, saved", TRun::Save,
                      [] { return Text("[Windodow\r\n[Window\nShow ToolBar=\r"); }, Settings(2, 0), 0});
  return rows;
}

// ---- Running a row ----------------------------------------------------------

int64_t ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// What the row's program says, and its exit status.
std::pair<std::string, int> RunInChild(const TRow& row, const std::string& path) {
  if (row.Run != TRun::Check) {
    const QString file = QString::fromStdString(path);
    if (row.Run == TRun::Save) {
      // Two separate saves to the same file, the toolbar first; the read after them shows whether
      // the second kept what the first wrote.
      WriteIniInteger(file, "Window", "Show ToolBar", 0);
      WriteIniInteger(file, "Window", "WindowState", 2);
    }
    return {
        Settings(ReadIniInteger(file, "Window", "WindowState", 0), ReadIniInteger(file, "Window", "Show ToolBar", 1)),
        0};
  }
  std::ostringstream out;
  // RunCheck's report goes to std::cout, so the buffer is swapped for the time of the call. An
  // exception is caught before the old buffer is put back, because cout must not point into out
  // once out is gone.
  std::streambuf* old = std::cout.rdbuf(out.rdbuf());
  int exit = tool::kExitError;
  std::string error;
  try {
    exit = tool::RunCheck({path});
  } catch (const std::exception& e) {
    error = std::string("tvrtool: ") + e.what() + "\n";
  }
  std::cout.rdbuf(old);
  return {out.str() + error, exit};
}

struct TResult {
  std::string Report;
  int Exit = -1;
  int64_t GrowthKiB = 0;
};

TResult RunRow(const TRow& row, const std::string& path) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
  // Empties the stdio buffers before the fork copies them, as text still in them could be printed
  // twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    const int64_t start = ResidentKiB();
    const auto [report, exit] = RunInChild(row, path);
    const std::string message = std::to_string(start) + "\n" + report;
    for (size_t done = 0; done < message.size();) {
      const ssize_t n = write(pipeFds[1], message.data() + done, message.size() - done);
      if (n <= 0) _exit(99);
      done += size_t(n);
    }
    _exit(exit);
  }
  close(pipeFds[1]);
  std::string message;
  char buffer[4096];
  // The pipe is read to its end before the wait: a child with more to say than the pipe holds
  // would otherwise block in write while the parent waits for it.
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, size_t(n));
  close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child; the peak over all children so far would mix the rows.
  wait4(pid, &status, 0, &usage);

  TResult result;
  // A signal is told as a shell tells it, 128 plus its number: 139 for a segmentation fault,
  // signal 11 on Linux.
  result.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const size_t eol = message.find('\n');
  if (eol == std::string::npos) return result;
  // Linux counts ru_maxrss in KiB, like ResidentKiB: a start of 20000 and a peak of 30000 are a
  // growth of 10000.
  result.GrowthKiB = int64_t(usage.ru_maxrss) - std::stoll(message.substr(0, eol));
  result.Report = message.substr(eol + 1);
  for (size_t at; (at = result.Report.find(path)) != std::string::npos;) result.Report.replace(at, path.size(), "FILE");
  return result;
}

// The decoded bytes after the last frame, as the worker leaves them.
Bytes LastFrame(const std::string& path) {
  TFileStream stream(path, TFileStream::Share::Shared);
  TDesktopUnZip unzip;
  TTimeline timeline;
  TRecordWalker walker(stream, timeline);
  TRecord record;
  while (walker.Next(record) == ReadStatus::Ok) {
    if (IsFrameKind(record.Header.Kind)) {
      // The decoder's verdict is not looked at here: after a bad delta the picture keeps what was
      // written so far, and the rows expect just those bytes. The walk ends at the first record
      // that cannot be read.
      unzip.DecodePayload(record.Header.Kind, record.Payload.data(), int64_t(record.Payload.size()));
    }
  }
  return unzip.Frame().Bytes();
}

// Owns a fresh folder and removes it with all it holds. Copying is ruled out, since each copy
// would remove the same folder.
class TTempDir {
 public:
  TTempDir() {
    // mkdtemp writes the chosen name over the six X's, so it needs a string that it may change.
    std::string pattern = (std::filesystem::temp_directory_path() / "tvr-hostile-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    FPath = pattern;
  }
  ~TTempDir() { std::filesystem::remove_all(FPath); }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

}  // namespace

TEST(HostileFiles, EachGivesExactlyItsOutcomeInBoundedMemory) {
  const TTempDir dir;
  const std::string path = (dir.Path() / "hostile.tvr").string();
  for (const TRow& row : Table()) {
    SCOPED_TRACE(row.Name);
    {
      const Bytes bytes = row.Make();
      // One file name serves all the rows, so the old content is cut off first. The stream lives
      // in this block and is closed, its bytes written out, before the child opens the file.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      ASSERT_TRUE(out.good());
    }
    const TResult result = RunRow(row, path);
    EXPECT_EQ(result.Report, row.Report);
    EXPECT_EQ(result.Exit, row.Exit);
    EXPECT_LE(result.GrowthKiB, row.MemoryMiB * 1024) << "peak memory";

    if (row.LastFrame || !row.Pixels.empty()) {
      const Bytes frame = LastFrame(path);
      if (row.LastFrame) {
        EXPECT_EQ(frame, *row.LastFrame);
      }
      if (!row.Pixels.empty()) {
        const QImage image = LoadBmpImage(frame.data(), frame.size());
        for (const TPixel& p : row.Pixels) {
          EXPECT_EQ(image.pixel(p.X, p.Y), p.Argb) << "pixel " << p.X << "," << p.Y;
        }
      }
    }
  }
}

// Recordings that are cheap to make and costly to walk: what each record
// costs is counted, not timed. A walk reads the file in blocks (system reads
// grow with the bytes, never with the records), frames reuse one zlib stream
// and a small scratch buffer, and a voice record of gigabytes is checked by
// a sample of its blocks. The files are small versions of the bench's
// (bench/bomb-bench.sh walk), the voice a hole in a sparse file.
TEST(HostileFiles, WalkingCostsLittlePerRecord) {
  const TTempDir dir;
  const std::string path = (dir.Path() / "walk.tvr").string();
  struct TCountRow {
    const char* Name;
    TWalkLoad Load;
    int64_t Bytes;
    const char* What;
    std::function<int64_t(TFileStream&)> Count;
    int64_t Most;
  };
  // Every record read and every frame decoded, as check does.
  const auto decodeAll = [](TFileStream& stream, const std::function<void(const TDesktopUnZip&)>& each) {
    TTimeline timeline;
    TRecordWalker walker(stream, timeline);
    // One decoder serves the whole walk, which is what lets a zlib stream or a buffer be used
    // again from record to record.
    TDesktopUnZip unzip;
    TRecord record;
    while (walker.Next(record) == ReadStatus::Ok) {
      unzip.DecodeRecord(record.Header, record.Payload.data(), int64_t(record.Payload.size()));
      each(unzip);
    }
    return timeline.Count();
  };
  // The reads allowed are one for each 64 KiB and eight to spare: 4,800,000 / 65,536 gives 73, so
  // 81 reads for 400,000 records of 12 bytes, and 41 + 8 = 49 for the files of 2,700,000 bytes.
  const std::vector<TCountRow> rows = {
      {"400,000 empty delta frames", TWalkLoad::EmptyDeltas, 4'800'000, "system reads",
       [&](TFileStream& stream) {
         decodeAll(stream, [](const TDesktopUnZip&) {});
         return stream.ReadCalls();
       },
       4'800'000 / (64 * 1024) + 8},
      {"100,000 one-pixel delta frames", TWalkLoad::TinyDeltas, 2'700'000, "system reads",
       [&](TFileStream& stream) {
         decodeAll(stream, [](const TDesktopUnZip&) {});
         return stream.ReadCalls();
       },
       2'700'000 / (64 * 1024) + 8},
      {"100,000 one-pixel delta frames", TWalkLoad::TinyDeltas, 2'700'000, "zlib streams started",
       [&](TFileStream& stream) {
         const int64_t before = ZlibStreamsStarted();
         decodeAll(stream, [](const TDesktopUnZip&) {});
         return ZlibStreamsStarted() - before;
       },
       1},
      {"100,000 one-pixel delta frames", TWalkLoad::TinyDeltas, 2'700'000, "largest script buffer (bytes)",
       [&](TFileStream& stream) {
         int64_t most = 0;
         decodeAll(stream, [&](const TDesktopUnZip& unzip) {
           // The capacity is measured and not the size, as it is the memory the buffer holds on to
           // even after a short script.
           most = std::max<int64_t>(most, int64_t(unzip.LastScript().Bytes().capacity()));
         });
         return most;
       },
       256},
      {"a voice record of 2 GB", TWalkLoad::HugeVoice, 2'000'000'000, "system reads by check",
       [&](TFileStream& stream) {
         TTimeline timeline;
         TRecordWalker walker(stream, timeline);
         TRecord record;
         std::string why;
         // The walk asks for no payloads, so the voice data is left to CheckVoiceRecord. Going
         // through all of it in blocks of 64 KiB would take over 30,000 reads, where 200 are
         // allowed.
         while (walker.Next(record, TPayloads::None) == ReadStatus::Ok) {
           if (record.Header.Kind == rkVoice) why += tool::CheckVoiceRecord(stream, record);
         }
         EXPECT_EQ(why, "");
         return stream.ReadCalls();
       },
       200},
  };
  for (const TCountRow& row : rows) {
    SCOPED_TRACE(std::string(row.Name) + ": " + row.What);
    WriteWalkRecording(path, row.Load, row.Bytes);
    TFileStream stream(path, TFileStream::Share::Shared);
    EXPECT_LE(row.Count(stream), row.Most);
  }
}
