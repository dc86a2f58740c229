#pragma once
// tvrtool's outputs, all written the one safe way (core/SafeOutput.h):
// whole or not at all, never onto an input, an existing file unless told,
// a link's target or a device's node.

#include <filesystem>

#include "core/SafeOutput.h"

namespace tvr::tool {

using tvr::CheckOutputTarget;
using tvr::QuotedName;
using tvr::TOutputRules;
using tvr::WriteWholeFile;
using TOutputFile = tvr::TSafeOutput;

// Both paths name one file (links followed); false when either is missing.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tvr::tool
