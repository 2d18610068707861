// Raw 16-bit sample files and text logs, as the host driver reads and writes
// them in the module tests.
#ifndef VOICE_VX_RAW_FILES_H
#define VOICE_VX_RAW_FILES_H

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace vx::kit {

inline void WriteRaw(const std::string& path, const std::vector<int16_t>& v) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(2 * v.size()));
}

inline std::vector<int16_t> ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> v(bytes.size() / 2);
  std::memcpy(v.data(), bytes.data(), 2 * v.size());
  return v;
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace vx::kit

#endif  // VOICE_VX_RAW_FILES_H
