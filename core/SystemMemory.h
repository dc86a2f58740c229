#pragma once
// What the system can still give this program, for refusing work that
// would be killed for memory before it starts.

#include <cstdint>

namespace tvr {

// MemAvailable of /proc/meminfo, in bytes; -1 where the system does not say.
int64_t MemoryAvailableBytes();

}  // namespace tvr
