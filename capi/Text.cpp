// The text on the screen from the recording's text index (textstore/):
// searched and read at a moment, never read off the screen here.
#include <memory>
#include <string>
#include <vector>

#include "capi/Errors.h"
#include "capi/Reader.h"
#include "textstore/IndexCache.h"
#include "textstore/RecordingIdentity.h"
#include "textstore/SearchText.h"

using namespace tvr;
using namespace tvr::capi;

// Each view's text pointer is the c_str() of a string in Lines, so Lines must not be changed or
// regrown once Give has filled Views. The list is passed around by unique_ptr, which leaves both
// vectors where they are.
struct tvr_text_lines {
  std::vector<text::TTextLine> Lines;
  std::vector<tvr_text_line> Views;  // point into Lines' texts
};

namespace {

// The reader's index, opened when there is none yet; throws
// TVR_ERR_NO_INDEX saying how to make one.
const text::TTextIndex& IndexOf(tvr_reader& reader) {
  // An open index is used without looking at the file again; tvr_refresh, tvr_text_use or an index
  // error drops it.
  if (reader.TextIndex) return *reader.TextIndex;
  const text::TIndexCache cache(reader.TextCache.empty() ? text::DefaultCacheFolder()
                                                         : std::filesystem::path(reader.TextCache));
  std::string why;
  // A null result leaves TextIndex empty, so a later call finds an index made in the meantime.
  reader.TextIndex = cache.OpenCurrent(text::IdentifyRecording(reader.Path), reader.TextLanguages, &why);
  if (!reader.TextIndex) {
    throw EStatus(TVR_ERR_NO_INDEX, "no text index of " + reader.Path + " in " + cache.Folder().string() +
                                        (why.empty() ? "" : " (the one there: " + why + ")") + "; `tvrtool index " +
                                        reader.Path + "` makes one");
  }
  return *reader.TextIndex;
}

// Runs a query on the reader's index; an index found damaged is dropped,
// so the next call looks again.
template <class Body>
void OnIndex(tvr_reader& reader, Body&& body) {
  try {
    body(IndexOf(reader));
  } catch (const text::ETextIndexError& e) {
    // Dropped for every ETextIndexError, not just for damage. The reference body received is dead
    // from here on.
    reader.TextIndex.reset();
    if (e.Damaged()) {
      throw EStatus(TVR_ERR_NO_INDEX, "the text index of " + reader.Path + " is damaged (" + e.what() +
                                          "); `tvrtool index " + reader.Path + "` makes it again");
    }
    throw EStatus(e.Unwritable() ? TVR_ERR_READ : TVR_ERR_INTERNAL, e.what());
  }
}

// Expects Lines to be final. Short strings keep their characters inside the string object, so a
// later regrowth of Lines would leave the views' pointers dangling.
tvr_status Give(std::unique_ptr<tvr_text_lines> list, tvr_text_lines** out) {
  list->Views.reserve(list->Lines.size());
  for (const text::TTextLine& line : list->Lines) {
    // Filled by position: the order must stay that of tvr_text_line's fields.
    list->Views.push_back({line.StartMs,
                           line.EndMs,
                           {line.Box.X, line.Box.Y, line.Box.W, line.Box.H},
                           line.Confidence,
                           line.Text.c_str()});
  }
  *out = list.release();  // the caller's until tvr_text_lines_free
  return TVR_OK;
}

}  // namespace

// Opens nothing, so an unsuitable folder or language shows up only at the next search. A null
// argument restores the default instead of keeping the earlier choice.
extern "C" tvr_status tvr_text_use(tvr_reader* reader, const char* cache_dir, const char* languages) {
  return Guarded([&] {
    Require(reader, "the reader");
    // Tested before any field is set, so a refused call leaves the reader's choice and open index
    // alone. An empty cache_dir, by contrast, means the same as null.
    if (languages != nullptr && *languages == '\0') throw EStatus(TVR_ERR_ARGUMENT, "no languages");
    reader->TextCache = cache_dir ? cache_dir : "";
    reader->TextLanguages = languages ? languages : "eng+kor";
    reader->TextIndex.reset();
    return TVR_OK;
  });
}

extern "C" tvr_status tvr_search(tvr_reader* reader, const char* pattern, size_t max_hits, tvr_text_lines** out) {
  return Guarded([&] {
    Require(out, "the list's place");
    *out = nullptr;
    Require(reader, "the reader");
    Require(pattern, "the pattern");
    // Judged by the search form, which can be empty for a pattern that has characters.
    if (text::SearchForm(pattern).empty()) throw EStatus(TVR_ERR_ARGUMENT, "the pattern is empty");
    auto list = std::make_unique<tvr_text_lines>();
    // No match is not an error: the caller gets an empty list and TVR_OK, and must still free it.
    OnIndex(*reader, [&](const text::TTextIndex& index) { list->Lines = index.Search(pattern, max_hits); });
    return Give(std::move(list), out);
  });
}

extern "C" tvr_status tvr_lines_at(tvr_reader* reader, int64_t ms, tvr_text_lines** out) {
  return Guarded([&] {
    Require(out, "the list's place");
    *out = nullptr;
    Require(reader, "the reader");
    auto list = std::make_unique<tvr_text_lines>();
    OnIndex(*reader, [&](const text::TTextIndex& index) { list->Lines = index.LinesAt(ms); });
    return Give(std::move(list), out);
  });
}

extern "C" size_t tvr_text_lines_count(const tvr_text_lines* lines) { return lines ? lines->Views.size() : 0; }

extern "C" const tvr_text_line* tvr_text_lines_get(const tvr_text_lines* lines, size_t index) {
  if (lines == nullptr || index >= lines->Views.size()) return nullptr;
  return &lines->Views[index];
}

// Frees the views and their texts together, so pointers from tvr_text_lines_get end here.
extern "C" void tvr_text_lines_free(tvr_text_lines* lines) { std::unique_ptr<tvr_text_lines> owned(lines); }
