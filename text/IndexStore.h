#pragma once
// Text indexes made by reading recordings: the cache of indexes
// (textstore/IndexCache.h) with the OCR walk that fills them, each crop's
// reading kept so a recording read again (one that has grown) costs the
// walk, not the OCR.

#include <functional>
#include <memory>
#include <string>

#include "text/ScreenTextReader.h"
#include "textstore/IndexCache.h"

namespace tvr::text {

class TIndexStore : public TIndexCache {
 public:
  using TIndexCache::TIndexCache;

  // Reads the recording and stores its lines; a read stopped by its
  // Progress is stored as unfinished (never trusted, but what it read is
  // recalled by the next build). The readings of an earlier
  // index of the same recording (before it grew) are recalled rather than
  // read again, unless recall is false, and that index is removed once this
  // one replaces it.
  // Throws what the reader throws. When the cache cannot be written (a
  // full disk) the recording is read again into an index in memory, and
  // Info().Note says so; options.Stored hears each line once all the same.
  std::unique_ptr<TTextIndex> Build(const std::string& fileName, const TRecordingIdentity& id,
                                    const std::string& languages, TOcrEngine& engine, const TReadOptions& options,
                                    TReadStats* stats = nullptr, bool recall = true) const;

  // The same from any source of lines: read calls the sink once a line, in
  // time order, and returns what it read.
  using TLineSink = std::function<void(const TTextLine&)>;
  std::unique_ptr<TTextIndex> BuildFrom(const TRecordingIdentity& id, const std::string& languages,
                                        const std::function<TReadStats(const TLineSink&)>& read) const;
};

}  // namespace tvr::text
