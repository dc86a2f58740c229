#include "tools/VoiceBlockCheck.h"

namespace tvr::tool {

// Voice decoding does not exist yet: every voice payload passes. Decoding
// each block here, as the voice player would, is what makes `check` judge
// the voice too.
std::string CheckVoiceBlock(const std::vector<uint8_t>& /*payload*/) { return {}; }

}  // namespace tvr::tool
