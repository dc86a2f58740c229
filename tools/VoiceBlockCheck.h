#pragma once
// How `tvrtool check` judges one voice record's payload.

#include <cstdint>
#include <string>
#include <vector>

namespace tvr::tool {

// Returns what is wrong with the voice payload, or an empty string when it
// plays whole.
std::string CheckVoiceBlock(const std::vector<uint8_t>& payload);

}  // namespace tvr::tool
