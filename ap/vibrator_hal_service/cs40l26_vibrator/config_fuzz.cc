// What the configuration reads from outside, under a scratch root: the first
// byte picks a version text, a firmware file, a tuning file or the
// wavetable file; the rest is its content. Whatever the bytes, a reader
// returns a value or an error, and a parsed version prints as a version.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cs40l26_vibrator/config.h"
#include "pathroot/pathroot.h"

namespace {

void Put(const std::string& system_path, const std::string& bytes) {
  vek::pathroot::MakeParentDirs(system_path);
  std::ofstream(vek::pathroot::Resolve(system_path), std::ios::binary) << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static vek::pathroot::TempRoot root("config_fuzz");
  namespace config = cs40l26_vibrator::config;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: {
      auto version = config::Version::parse(bytes);
      if (version.ok()) {
        auto again = config::Version::parse(version.value().ToString());
        if (!again.ok() || again.value() != version.value()) std::abort();
      }
      break;
    }
    case 1:
      Put("/vendor/firmware/cs40l26.wmfw", bytes);
      (void)config::read_fw_version("/vendor/firmware/cs40l26.wmfw");
      break;
    case 2: {
      Put("/vendor/firmware/cs40l26-svc.bin", bytes);
      auto version = config::read_tuning_version("cs40l26-svc.bin");
      if (version.ok() && version.value().size() < 4) std::abort();
      break;
    }
    case 3: {
      Put("/vendor/firmware/cs40l26.bin", bytes);
      auto date = config::read_wavetable_date("/vendor/firmware/cs40l26.bin");
      if (date.ok() && date.value().size() != 10) std::abort();
      break;
    }
  }
  return 0;
}
