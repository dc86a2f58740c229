#pragma once
// The text commands' indexing (index, search, text and export's subtitles):
// the jobs run with a progress line, what each did said in one line, and
// one recording's index handed back open.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "text/IndexJobs.h"

namespace tvr::tool {

// What a job did, one line a recording, naming the file once: its error, or
// the lines indexed and any damage as check names it.
std::string DescribeJob(const text::TJobResult& job);

// text::IndexRecordings with a progress line on a terminal; done is called
// as each job ends (may be empty). Throws EToolError when the OCR engine
// cannot start.
std::vector<text::TJobResult> RunIndexJobs(const std::vector<std::string>& files, const text::TJobOptions& options,
                                           const std::function<void(const text::TJobResult&)>& done);

// How many of count recordings may have their indexes held open at once
// (each costs a few open files), the process's limit of open files raised
// to what the system allows first: count where that holds them all.
size_t IndexesHeldOpenAtOnce(size_t count);

// One recording's index, found in the cache or built, open in the result's
// Index; its note (an index kept in memory) said on stderr. Throws
// EToolError when the job failed.
text::TJobResult IndexedRecording(const std::string& file, text::TJobOptions options);

}  // namespace tvr::tool
