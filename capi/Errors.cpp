/*
 * Turns exceptions into a status code and a message kept per thread. A catch block calls
 * FailWithCurrent, which picks the status by the exception's type and hands it with the text to
 * Fail, and tvr_last_error reads that text back. Nothing here clears the message on success, so it
 * means something only after a call that failed.
 */
#include "capi/Errors.h"

#include "core/FileStream.h"
#include "core/SeekEngine.h"
#include "core/Version.h"
#include "pixels/BmpPixels.h"
#include "voicedec/VoiceDecoder.h"

namespace tvr::capi {

namespace {
// Each thread's own: a message is read by the thread whose call failed.
thread_local std::string tLastError;
}  // namespace

tvr_status Fail(tvr_status status, const std::string& message) {
  try {
    tLastError = message;
  } catch (...) {
    tLastError.clear();  // no room for the message: the status still says what failed
  }
  return status;
}

// Call it only from a catch block: the bare throw needs an exception in flight, else the program
// terminates. Handlers are tried from the top, so specific types stand before their bases. EStatus
// derives from std::runtime_error; were that handler first, a TVR_ERR_DAMAGED would come out as
// TVR_ERR_READ.
tvr_status FailWithCurrent() noexcept {
  try {
    throw;
  } catch (const EStatus& e) {
    return Fail(e.Status(), e.what());
  } catch (const EFileOpenError& e) {
    return Fail(TVR_ERR_OPEN, e.what());
  } catch (const ESeekTooLarge& e) {
    return Fail(TVR_ERR_TOO_LARGE, e.what());
  } catch (const EPixelsError& e) {
    return Fail(TVR_ERR_NOT_SHOWN, e.what());
  } catch (const EVoiceFormatError& e) {
    return Fail(TVR_ERR_VOICE, e.what());
  } catch (const std::bad_alloc&) {
    return Fail(TVR_ERR_NO_MEMORY, "out of memory");
  } catch (const std::length_error& e) {
    return Fail(TVR_ERR_TOO_LARGE, e.what());
  } catch (const std::runtime_error& e) {
    // The core's runtime errors are the file failing under a read.
    return Fail(TVR_ERR_READ, e.what());
  } catch (const std::exception& e) {
    return Fail(TVR_ERR_INTERNAL, e.what());
  } catch (...) {
    return Fail(TVR_ERR_INTERNAL, "unknown failure");
  }
}

}  // namespace tvr::capi

using namespace tvr::capi;

// The pointer looks into the thread's own string, so copy the text before that thread fails again
// or ends.
extern "C" const char* tvr_last_error(void) { return tLastError.c_str(); }

extern "C" const char* tvr_status_text(int status) {
  switch (status) {
    case TVR_OK:
      return "success";
    case TVR_END:
      return "no further item";
    case TVR_ERR_ARGUMENT:
      return "invalid argument";
    case TVR_ERR_OPEN:
      return "the file cannot be opened";
    case TVR_ERR_READ:
      return "the file could not be read";
    case TVR_ERR_DAMAGED:
      return "the recording is damaged there";
    case TVR_ERR_BUFFER:
      return "the buffer is too small";
    case TVR_ERR_NO_PICTURE:
      return "no picture at that moment";
    case TVR_ERR_NOT_SHOWN:
      return "the picture is not one the display shows";
    case TVR_ERR_TOO_LARGE:
      return "beyond the library's limits";
    case TVR_ERR_NO_MEMORY:
      return "out of memory";
    case TVR_ERR_VOICE:
      return "the voice cannot be decoded";
    case TVR_ERR_NO_INDEX:
      return "no text index of the recording (tvrtool index makes one)";
    case TVR_ERR_INTERNAL:
      return "internal error";
    default:
      return "unknown status";
  }
}

extern "C" const char* tvr_version(void) { return TVR_VERSION; }
