// The launcher's settings file: any bytes, read as the start-up reads them.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "html_app/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/kasanemi_fuzz_settings_" + std::to_string(::getpid()) + ".ini";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  kasanemi::LauncherValues values;
  values.HERE = "/tmp";
  values.BASE_NAME = "kasanemi";
  values.CONFIG_PATH = path;
  kasanemi::load_config(values);
  if (values.CONFIG_STATE.empty()) __builtin_trap();  // every reading ends in a state text
  return 0;
}
