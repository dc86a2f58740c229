#pragma once
// What a tvr_reader handle holds: the recording's seek engine (its index and
// the picture of the last seek) and what the handle last gave out.

#include <memory>
#include <optional>
#include <string>

#include "capi/tvr.h"
#include "core/SeekEngine.h"
#include "textstore/TextIndex.h"

struct tvr_reader {
  std::string Path;  // the name the file was opened by
  unsigned Flags = 0;
  std::unique_ptr<tvr::TSeekEngine> Engine;
  std::optional<tvr_info> Info;  // worked out at the first ask, again after a refresh
  std::string DamageText;
  // The picture this handle gave last: a seek to the same frame at the same
  // size changes nothing.
  int64_t LastFrame = -1;
  int32_t LastWidth = 0, LastHeight = 0;
  // The text index read by tvr_search and tvr_lines_at, opened at the first
  // ask that finds one; dropped at a refresh (the recording changed).
  std::unique_ptr<tvr::text::TTextIndex> TextIndex;
  std::string TextCache;  // empty: the user's cache folder
  std::string TextLanguages = "eng+kor";
};
