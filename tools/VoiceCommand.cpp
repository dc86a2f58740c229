// tvrtool voice FILE OUT.wav: every voice record's whole GSM 6.10 blocks,
// decoded as one continuous stream as the player hears them, into a 16-bit
// mono 8000 Hz WAV file.

#include <iostream>

#include "tools/Commands.h"
#include "tools/RecordingWalk.h"
#include "voicedec/VoiceWav.h"

namespace tvr::tool {

int RunVoice(const TArgs& args) {
  const std::vector<std::string> files = ParseArgs(args, 2, {});
  TRecordingWalk{files[0]};  // refuses a file that is no recording, as every command does
  const TVoiceSummary summary = WriteVoiceWav(files[0], files[1]);
  std::cout << DescribeVoice(summary) << '\n';
  return VoiceIsClean(summary) ? kExitOk : kExitDamaged;
}

}  // namespace tvr::tool
