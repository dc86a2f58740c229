#include "gst/VoiceModuleLoad.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

namespace tvr {

namespace {

constexpr const char* kModuleName = "tvrgst-voice.so";

std::filesystem::path PluginFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&PluginFolder), &info) == 0 || info.dli_fname == nullptr) return {};
  return std::filesystem::path(info.dli_fname).parent_path();
}

using TEntry = decltype(&TvrGstMakeGsmDecoder);

TEntry LoadEntry() {
  const std::filesystem::path plugins = PluginFolder();
  std::string tried;
  // TVR_GST_VOICE_FROM_PLUGINS: the installed module's folder relative to the
  // installed plugin's (CMake works it out from the two install folders).
  for (const std::filesystem::path& candidate :
       {plugins / TVR_GST_VOICE_FROM_PLUGINS / kModuleName, plugins / ".." / "gst" / kModuleName}) {
    if (::access(candidate.c_str(), R_OK) != 0) {
      tried += (tried.empty() ? "" : ", ") + candidate.lexically_normal().string();
      continue;
    }
    // Kept until the process ends: libavcodec comes with it.
    void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) throw std::runtime_error("cannot load the voice decoder: " + std::string(::dlerror()));
    void* entry = ::dlsym(module, "TvrGstMakeGsmDecoder");
    if (entry == nullptr)
      throw std::runtime_error("cannot load the voice decoder: " + candidate.string() + " has no entry");
    return reinterpret_cast<TEntry>(entry);
  }
  throw std::runtime_error("cannot find the voice decoder " + std::string(kModuleName) + " (looked for " + tried + ")");
}

}  // namespace

TGsmDecoderMaker LoadedGsmDecoderMaker() {
  return [] {
    // Loaded once for every demuxer of the process; a failure is tried again.
    static TEntry entry = nullptr;
    static std::mutex lock;
    {
      std::lock_guard guard(lock);
      if (entry == nullptr) entry = LoadEntry();
    }
    return std::unique_ptr<TGsmDecoder>(entry());
  };
}

}  // namespace tvr
