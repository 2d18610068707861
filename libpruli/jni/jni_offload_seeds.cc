// Writes the seed corpus of ostel_jni_offload_fuzz: well-formed inputs of
// both paths (a 20-byte header with payloads of 0, 1024 and 1025 bytes; pipe
// messages whose declared length is the whole message or a part of it).
//
// Regenerate (from a host build):
//   build/host/libpruli/jni/ostel_jni_offload_seeds libpruli/jni/fuzz_corpus
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool Write(const std::string& path, bool pipe, int32_t declared, size_t header_length, size_t payload_length) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(pipe ? 1 : 0)};
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(declared) >> (8 * i)));
  bytes.push_back(static_cast<uint8_t>(header_length));
  for (size_t i = 0; i < header_length + payload_length; ++i) bytes.push_back(static_cast<uint8_t>(i * 7));
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  bool ok = Write(dir + "/gen-receive-empty.bin", false, 0, 20, 0) &&
            Write(dir + "/gen-receive-1024.bin", false, 0, 20, 1024) &&
            Write(dir + "/gen-receive-1025.bin", false, 0, 20, 1025) &&
            Write(dir + "/gen-pipe-whole.bin", true, 64, 0, 64) && Write(dir + "/gen-pipe-part.bin", true, 16, 0, 64);
  return ok ? 0 : 1;
}
