// tvrtool-voicecheck.so: the voice records' check, loaded by tvrtool when a
// recording has voice (VoiceBlockCheck.h).

#include "tools/VoiceBlockCheck.h"

extern "C" __attribute__((visibility("default"))) void TvrToolCheckVoiceRecord(tvr::TFileStream& file,
                                                                               const tvr::TRecord& record,
                                                                               std::string& why) {
  why = tvr::tool::CheckVoiceRecord(file, record);
}
