/*
 * Fills a fixed set of small files under one directory, stopping at the first that cannot be
 * written.
 */
#include "pellak/comms_sysfs.h"

#include <fstream>
#include <utility>

#include "pathroot/pathroot.h"

namespace pellak {

bool CreateCommsSysfsNodes(const std::string& firmware_name) {
  const std::pair<const char*, std::string> nodes[] = {
      {"nreset", "1"},
      {"boot2", "1"},
      {"blstatus", "0\n"},
      {"wake_lock", "0"},
      {"firmware_name", firmware_name + std::string(1, '\0')},
      {"download_firmware", "0"},
  };
  for (const auto& [name, value] : nodes) {
    const std::string path = std::string(kCommsSysfsDirectory) + name;
    vek::pathroot::MakeParentDirs(path);
    std::ofstream out(vek::pathroot::Resolve(path), std::ios::binary | std::ios::trunc);
    out << value;
    // Flushing here brings a buffered write error out before the check; a failed open shows up
    // here as well.
    if (!out.flush()) return false;
  }
  return true;
}

}  // namespace pellak
