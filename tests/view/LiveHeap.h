#pragma once
// Bytes allocated through operator new and not yet released, counted by the
// replacement operators of LiveHeap.cpp in the binary that links it.

#include <cstdint>

namespace tvr::test {

int64_t LiveHeapBytes();

}  // namespace tvr::test
