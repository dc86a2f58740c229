#pragma once
// The C API's one way out of C++: each entry point runs its body through
// Guarded, which turns every exception into a status and the calling
// thread's message (tvr_last_error), so nothing thrown crosses into C.

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "capi/tvr.h"

namespace tvr::capi {

// A failure with its status, thrown inside the library only.
class EStatus : public std::runtime_error {
 public:
  EStatus(tvr_status status, const std::string& message) : std::runtime_error(message), FStatus(status) {}
  tvr_status Status() const { return FStatus; }

 private:
  tvr_status FStatus;
};

// Sets the calling thread's message and returns status.
tvr_status Fail(tvr_status status, const std::string& message);
// The status and message of the exception being handled.
tvr_status FailWithCurrent() noexcept;

template <class Body>
tvr_status Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return FailWithCurrent();
  }
}

// Throws TVR_ERR_ARGUMENT naming what is missing when pointer is null.
inline void Require(const void* pointer, const char* what) {
  if (pointer == nullptr) throw EStatus(TVR_ERR_ARGUMENT, std::string(what) + " is null");
}

}  // namespace tvr::capi
