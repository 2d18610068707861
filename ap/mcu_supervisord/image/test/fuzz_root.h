#pragma once

// A scratch path root for the image fuzz targets: each input is written as
// a file under it and read back by the reader under test.

#include <android/log.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "pathroot/pathroot.h"

namespace mcu_supervisord::fuzz {

// Writes the input as the system file `path` (under the scratch root).
inline void WriteInput(const std::string& path, const uint8_t* data, size_t size) {
  static const bool ready = [] {
    __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
    const auto dir = std::filesystem::temp_directory_path() /
                     ("supervisor_image_fuzz_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    vek::pathroot::SetRoot(dir.string());
    return true;
  }();
  (void)ready;
  vek::pathroot::MakeParentDirs(path);
  std::ofstream out(vek::pathroot::Resolve(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace mcu_supervisord::fuzz
