// The settings text reader over arbitrary bytes. Reading never fails, and a
// value written is the value read back, without disturbing the other key.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ini/IniText.h"

using namespace tvr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)ParseIniIntegerText(text);
  const int32_t state = ParseIniInteger(text, "Window", "WindowState", 0);
  const int32_t toolbar = ParseIniInteger(text, "Window", "Show ToolBar", 1);
  if (const auto value = FindIniValue(text, "Window", "WindowState")) {
    if (value->size() > text.size()) std::abort();
    if (ParseIniIntegerText(*value).value_or(0) != state) std::abort();
  } else if (state != 0) {
    std::abort();
  }

  const std::string saved = SetIniValue(text, "Window", "Show ToolBar", std::to_string(toolbar + 1));
  if (ParseIniInteger(saved, "Window", "Show ToolBar", 1) != toolbar + 1) std::abort();
  if (ParseIniInteger(saved, "Window", "WindowState", 0) != state) std::abort();
  const std::string again = SetIniValue(saved, "Window", "WindowState", "2");
  if (ParseIniInteger(again, "Window", "WindowState", 0) != 2) std::abort();
  if (ParseIniInteger(again, "Window", "Show ToolBar", 1) != toolbar + 1) std::abort();

  // Names match without regard to case.
  const std::string other = SetIniValue(text, "WINDOW", "windowstate", "-5");
  if (ParseIniInteger(other, "Window", "WindowState", 0) != -5) std::abort();
  return 0;
}
