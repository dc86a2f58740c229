#pragma once
// How `tvrtool check` judges one voice record. Defined twice, and a program
// links one: VoiceBlockCheck.cpp decodes in this process (libavcodec linked
// in); VoiceBlockCheckLoaded.cpp, for the tvrtool program, loads the first
// into tvrtool-voicecheck.so at the first voice record, so recordings
// without voice never load libavcodec.

#include <string>

#include "core/FileStream.h"
#include "core/RecordWalker.h"

namespace tvr::tool {

// Returns what is wrong with the voice record's payload, read from file a
// slice at a time, or an empty string when it plays whole.
std::string CheckVoiceRecord(TFileStream& file, const TRecord& record);

}  // namespace tvr::tool

// The module's one entry: CheckVoiceRecord, its answer in why.
extern "C" void TvrToolCheckVoiceRecord(tvr::TFileStream& file, const tvr::TRecord& record, std::string& why);
