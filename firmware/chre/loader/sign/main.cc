// nanoapp_sign: signs nanoapp binaries.
//
//   nanoapp_sign sign <private.pem> <in.so> <out.signed>
//       Writes <in.so> followed by its signature trailer, made with the P-256
//       private key <private.pem>.
//
// The build signs its nanoapps with the key its VEK_NANOAPP_SIGNING_KEY
// setting names, or with one it makes in the build tree.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nanoapp_sign.h"

namespace {

bool ReadFile(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const char* path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

int Usage() {
  std::fprintf(stderr, "usage: nanoapp_sign sign <private.pem> <in.so> <out.signed>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "sign") {
    std::string pem, elf;
    if (!ReadFile(argv[2], &pem) || !ReadFile(argv[3], &elf)) return 1;
    std::vector<uint8_t> out;
    if (!chre::sign::Sign(pem, std::vector<uint8_t>(elf.begin(), elf.end()), &out)) return 1;
    return WriteFile(argv[4], out.data(), out.size()) ? 0 : 1;
  }
  return Usage();
}
