#pragma once
// How `tvrtool check` judges one voice record.

#include <string>

#include "core/FileStream.h"
#include "core/RecordWalker.h"

namespace tvr::tool {

// Returns what is wrong with the voice record's payload, read from file a
// slice at a time, or an empty string when it plays whole.
std::string CheckVoiceRecord(TFileStream& file, const TRecord& record);

}  // namespace tvr::tool
