// Seeds of chre_nanoapp_loader_fuzz (dlopenbuf on an arbitrary image): the
// test nanoapps the build makes with arm-none-eabi-gcc, whole and cut short.
//   chre_nanoapp_loader_fuzz_seeds <folder>
// The build writes them to its own corpus folder before the replay test.

#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_testing/seed_writer.h"

namespace {

vek::fuzz::Seed Fixture(const std::string& name) {
  std::ifstream in(std::string(CHRE_LOADER_FIXTURE_DIR) + "/" + name, std::ios::binary);
  return vek::fuzz::Seed(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  const vek::fuzz::Seed lifecycle = Fixture("lifecycle_nanoapp.so");
  if (lifecycle.empty()) return 1;
  writer.Add("lifecycle", lifecycle);
  writer.Add("lifecycle_headers_only",
             vek::fuzz::Seed(lifecycle.begin(), lifecycle.begin() + 0x200));
  writer.Add("lifecycle_without_section_headers",
             vek::fuzz::Seed(lifecycle.begin(), lifecycle.begin() + lifecycle.size() / 2));
  writer.Add("large", Fixture("large_nanoapp.so"));
  return writer.Finish();
}
