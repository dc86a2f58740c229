/*
 * Judges a voice record by handing it to a function looked up in a shared module, which is opened
 * on the first call and reused by later ones.
 */
#include <dlfcn.h>

#include "tools/Commands.h"
#include "tools/ToolFront.h"
#include "tools/VoiceBlockCheck.h"

namespace tvr::tool {

std::string CheckVoiceRecord(TFileStream& file, const TRecord& record) {
  // Loaded once, and kept until the process ends: libavcodec comes with it.
  static const auto entry = [] {
    // A throw in here leaves entry uninitialised, so the next call tries the load again.
    const std::string path = HelperPath("tvrtool-voicecheck.so");
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) throw EToolError("cannot load " + path + ": " + ::dlerror());
    void* found = ::dlsym(module, "TvrToolCheckVoiceRecord");
    if (found == nullptr) throw EToolError("cannot load " + path + ": no entry point");
    return reinterpret_cast<decltype(&TvrToolCheckVoiceRecord)>(found);
  }();
  std::string why;
  entry(file, record, why);
  return why;
}

}  // namespace tvr::tool
