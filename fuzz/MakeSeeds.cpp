// Writes the seed corpus of every fuzz target, made with the recording
// writer, under the directory given: one folder per target.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/TvrWriter.h"
#include "core/LittleEndian.h"
#include "testkit/BmpBuild.h"

using namespace tvr;
using namespace tvr::test;
using Bytes = std::vector<uint8_t>;

namespace {

std::filesystem::path gRoot;

// A failed open leaves the stream in a failed state and the write then does nothing, so the one
// test after it covers both. An existing seed of the same name is replaced.
void Put(const std::string& target, const std::string& name, const Bytes& bytes) {
  const auto dir = gRoot / target;
  std::filesystem::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write seed " + (dir / name).string());
}

Bytes Cat(uint8_t first, const Bytes& rest) {
  Bytes out{first};
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// Voice blocks: the bit patterns need not be speech to exercise the decoder.
Bytes GsmBlocks(int count, uint32_t seed) {
  Bytes out(size_t(count) * 65);
  // Xorshift never leaves an all-zero state; the added 1 keeps seed 0 from starting there. The
  // same seed gives the same bytes on every run.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = uint8_t(x);
  }
  return out;
}

struct TNamedBmp {
  std::string Name;
  Bytes Bmp;
};

std::vector<TNamedBmp> SampleBmps() {
  std::vector<TNamedBmp> out;
  auto pattern = [&](const TBmpLayout& layout) { out.push_back({layout.Name, MakePatternBmp(layout)}); };
  auto made = [&](const TBmpLayout& layout, const Bytes& pixels) {
    out.push_back({layout.Name, MakeBmp(layout, pixels)});
  };
  pattern({.Name = "rgb24", .Width = 8, .Height = 4, .BitCount = 24});
  pattern({.Name = "rgb24_topdown", .Width = 5, .Height = -3, .BitCount = 24});
  pattern({.Name = "rgb32", .Width = 4, .Height = 4, .BitCount = 32});
  pattern({.Name = "rgb16", .Width = 6, .Height = 2, .BitCount = 16});
  pattern({.Name = "rgb16_bitfields",
           .Width = 6,
           .Height = 2,
           .BitCount = 16,
           .Compression = biBitfields,
           .Masks = {0xF800, 0x07E0, 0x001F, 0}});
  pattern({.Name = "pal8", .Width = 7, .Height = 3, .BitCount = 8, .ColorsUsed = 16});
  // Nine pixels of 4 bits take 36 bits, so each row ends in a half-used byte and is padded from 5
  // bytes to 8.
  pattern({.Name = "pal4", .Width = 9, .Height = 3, .BitCount = 4});
  pattern({.Name = "mono", .Width = 17, .Height = 2, .BitCount = 1});
  // RLE8: a run, a literal run, end of line, a delta move, end of bitmap.
  made({.Name = "rle8", .Width = 8, .Height = 3, .BitCount = 8, .Compression = biRle8, .ColorsUsed = 4},
       {4, 1, 0, 3, 2, 3, 1, 0, 0, 0, 8, 2, 0, 2, 1, 0, 0, 1});
  // A run of 8 pixels alternating 1 and 2, end of line, a literal run of 4 pixels (3, 1, 2, 0) in
  // two bytes, end of bitmap. The last four pixels of the second row are never set.
  made({.Name = "rle4", .Width = 8, .Height = 2, .BitCount = 4, .Compression = biRle4, .ColorsUsed = 4},
       {8, 0x12, 0, 0, 0, 4, 0x31, 0x20, 0, 1});
  return out;
}

void RecordSeeds(const std::string& target) {
  const Bytes key = MakePatternBmp({.Name = "key", .Width = 8, .Height = 4, .BitCount = 24}, 0);
  Bytes next = key;
  for (size_t i = 60; i < 70; ++i) next[i] ^= 0x5A;

  TTvrWriter full;
  full.AddKeyFrame(key, 40);
  full.AddVoice(GsmBlocks(2, 1), 80);
  full.AddDeltaFrame(key, next, 40);
  full.AddRaw(7, 10, Bytes{1, 2, 3});
  full.AddRaw(rkVoice, 0, Bytes{});
  full.AddVoice(GsmBlocks(1, 2), 40);
  Put(target, "key_delta_voice.tvr", full.Bytes());

  TTvrWriter voice;
  voice.AddVoice(GsmBlocks(10, 3), 400);
  Put(target, "voice_only.tvr", voice.Bytes());

  TTvrWriter pal;
  const Bytes pal8 = MakePatternBmp({.Name = "pal8", .Width = 7, .Height = 3, .BitCount = 8, .ColorsUsed = 16}, 1);
  Bytes pal8b = pal8;
  // Sixteen entries of 4 bytes after 54 bytes of headers fill offsets 54 to 117, so this delta
  // touches the colour table and not the pixels.
  pal8b[60] = 3;
  pal.AddKeyFrame(pal8, 0);
  pal.AddDeltaFrame(pal8, pal8b, 0);
  pal.AddDeltaScript(Bytes{0, 10, 0, 1, 2, 0, 'x', 'y', 2, 0, 0}, 0);
  Put(target, "pal8_deltas.tvr", pal.Bytes());

  TTvrWriter cut;
  cut.AddKeyFrame(key, 0);
  Bytes cutBytes = cut.Bytes();
  // The record's header keeps the full payload size, which now runs 5 bytes past the end of the
  // file.
  cutBytes.resize(cutBytes.size() - 5);
  Put(target, "cut_short.tvr", cutBytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SEED_ROOT\n", argv[0]);
    return 2;
  }
  gRoot = argv[1];
  try {
    RecordSeeds("fuzz_record_walk");
    RecordSeeds("fuzz_recording");

    for (const auto& [name, bmp] : SampleBmps()) {
      Put("fuzz_bmp", name + ".bmp", bmp);
      // Mode 13: bit 0 has the target compress the image itself, bits 1-3 give level 6.
      Put("fuzz_inflate_bmp", name + "_here.bin", Cat(1 | (6 << 1), bmp));
      Put("fuzz_inflate_bmp", name + "_zlib.bin", Cat(0, ZlibCompress(bmp)));
      // Mode 0xB1: compressed in the target at level 0, then inflated under a limit of 16 << 3 =
      // 128 bytes. The 150-byte rgb24 image exceeds it, the 102-byte rgb24_topdown fits.
      Put("fuzz_inflate_bmp", name + "_limit.bin", Cat(0x81 | (3 << 4), bmp));

      Bytes next = bmp;
      for (size_t i = bmp.size() / 2; i < bmp.size(); i += 3) next[i] ^= 0xFF;
      Bytes delta;
      // Length, image, script: the order in which the delta target splits its input. The samples
      // are far below 65536 bytes, so the cast loses nothing.
      AppendLE16(delta, uint16_t(bmp.size()));
      delta.insert(delta.end(), bmp.begin(), bmp.end());
      const Bytes script = MakeDeltaScript(bmp, next);
      delta.insert(delta.end(), script.begin(), script.end());
      Put("fuzz_delta", name + ".bin", delta);
    }
    // A script that rewrites the header's dimensions.
    const Bytes key = MakePatternBmp({.Name = "key", .Width = 8, .Height = 4, .BitCount = 24});
    Bytes bigger = key;
    // Only the width changes; the pixel bytes stay those of an 8 by 4 image. 5000 x 4 = 20000
    // pixels is under the 65536 above which CheckAndLoadBmp may skip loading, so the loader runs
    // on it too.
    WriteLE32(bigger.data() + kBmpWidth, 5000);
    Bytes delta;
    AppendLE16(delta, uint16_t(key.size()));
    delta.insert(delta.end(), key.begin(), key.end());
    const Bytes script = MakeDeltaScript(key, bigger);
    delta.insert(delta.end(), script.begin(), script.end());
    Put("fuzz_delta", "header_rewrite.bin", delta);

    Put("fuzz_voice", "one_block.gsm", GsmBlocks(1, 4));
    Put("fuzz_voice", "ten_blocks.gsm", GsmBlocks(10, 5));
    Put("fuzz_voice", "short_block.gsm", Bytes(64, 0x55));
    Put("fuzz_voice", "silence.gsm", Bytes(130, 0));

    const std::string ini = "[Window]\r\nWindowState=2\r\nShow ToolBar=0\r\n";
    Put("fuzz_ini", "saved.ini", Bytes(ini.begin(), ini.end()));
    const std::string ini2 = "; comment\n[Other]\nx=1\n\n[Window]\nWindowState = 1\nShow ToolBar=1\n[Window]\n";
    Put("fuzz_ini", "two_sections.ini", Bytes(ini2.begin(), ini2.end()));
    // "abc" is no number, and the target expects it to read as the default 0.
    const std::string ini3 = "[Window]\nWindowState=abc\nShow ToolBar=-7\n";
    Put("fuzz_ini", "not_numbers.ini", Bytes(ini3.begin(), ini3.end()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    // Seeds written before the failure stay on disk.
    return 1;
  }
  return 0;
}
