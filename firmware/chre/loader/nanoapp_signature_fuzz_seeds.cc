// Seeds of chre_nanoapp_signature_fuzz: the build's signed test nanoapps,
// whole, without their ELF image and with the trailer alone.
//   chre_nanoapp_signature_fuzz_seeds <folder>

#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_testing/seed_writer.h"

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  std::ifstream in(std::string(CHRE_LOADER_FIXTURE_DIR) + "/lifecycle_nanoapp.so.signed",
                   std::ios::binary);
  const vek::fuzz::Seed image(std::istreambuf_iterator<char>(in), {});
  if (image.size() < 72) return 1;
  writer.Add("lifecycle_signed", image);
  writer.Add("trailer_only", vek::fuzz::Seed(image.end() - 72, image.end()));
  writer.Add("short_trailer", vek::fuzz::Seed(image.end() - 40, image.end()));
  return writer.Finish();
}
