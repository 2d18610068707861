// Writes the seed corpus of prulilib_number_fuzz: numbers as the engine's
// formatter prints them (decimal, grouped, exponent, hexadecimal, octal,
// signed and padded), each followed by the text that ends it in markup.
//
// Regenerate (from a host build):
//   build/host/libpruli/prulilib/prulilib_number_seeds libpruli/prulilib/fuzz_corpus
// It writes gen-* and leaves the other files (regression inputs) alone.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "prulilib/prulilib.h"

namespace {

bool Write(const std::string& path, const char* text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fputs(text, f) >= 0;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <prulilib/fuzz_corpus>\n", argv[0]);
    return 2;
  }
  std::string root = argv[1];
  char text[96];
  int n = 0;
  auto put = [&](const char* name) { return Write(root + "/gen-" + std::to_string(n++) + "-" + name, text); };
  bool ok = true;
  pruli_snprintf(text, sizeof(text), "%'.3f px", 1234567.125);
  ok &= put("grouped");
  pruli_snprintf(text, sizeof(text), "%+.6e;", -6.02214076e23);
  ok &= put("exponent");
  pruli_snprintf(text, sizeof(text), "%g %g", 1e-7, 0.5);
  ok &= put("shortest");
  pruli_snprintf(text, sizeof(text), "%#x,%#X", 0xDEADBEEFu, 0x7fu);
  ok &= put("hex");
  pruli_snprintf(text, sizeof(text), "%#o", 0755u);
  ok &= put("octal");
  pruli_snprintf(text, sizeof(text), "%d", INT32_MIN);
  ok &= put("int-min");
  pruli_snprintf(text, sizeof(text), "%u", UINT32_MAX);
  ok &= put("uint-max");
  pruli_snprintf(text, sizeof(text), "% 08.2f%%", 99.995);
  ok &= put("padded");
  pruli_snprintf(text, sizeof(text), "%.17g", 0.1);
  ok &= put("digits");
  pruli_snprintf(text, sizeof(text), "%f %F", HUGE_VAL, -NAN);
  ok &= put("special");
  if (!ok) return 1;
  std::printf("wrote %d seeds under %s\n", n, root.c_str());
  return 0;
}
