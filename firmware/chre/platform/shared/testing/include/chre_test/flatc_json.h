// flatc's JSON of one host-protocol message, as a host tool reads it. The
// including test defines VEK_FLATC_PATH and CHRE_HOST_MESSAGES_SCHEMA_PATH.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace chre::testing {

// The JSON text flatc writes for `bytes` in a folder named `name` under the
// test's temporary directory; the command's exit status in `status`.
inline std::string FlatcJson(const std::vector<uint8_t>& bytes, const std::string& name,
                             int* status) {
  const std::string dir = ::testing::TempDir() + "/" + name;
  std::filesystem::create_directories(dir);
  const std::string bin = dir + "/reply.bin";
  std::ofstream(bin, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  const std::string command = std::string(VEK_FLATC_PATH) +
                              " --json --strict-json --raw-binary --no-warnings -o " + dir + " " +
                              CHRE_HOST_MESSAGES_SCHEMA_PATH + " -- " + bin;
  *status = std::system(command.c_str());
  std::ifstream json(dir + "/reply.json");
  std::stringstream text;
  text << json.rdbuf();
  return text.str();
}

}  // namespace chre::testing
