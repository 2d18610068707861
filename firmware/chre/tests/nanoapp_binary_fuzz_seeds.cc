// Seeds of chre_nanoapp_binary_fuzz (its input format is in its header):
// binaries as the host sends them, in fragments, with the flags the loader
// knows, and info-record version texts.
//   chre_nanoapp_binary_fuzz_seeds firmware/chre/tests/fuzz_corpus/nanoapp_binary
#include <string>
#include <vector>

#include "fuzz_testing/seed_writer.h"

namespace {

constexpr uint8_t kSigned = 1u << 0;  // a binary from the host must be signed
constexpr uint8_t kTcm = 1u << 2;     // map into tightly coupled memory
constexpr uint8_t kEndOfFragments = 0xFF;

vek::fuzz::Seed Binary(uint16_t size, uint8_t flags, const std::vector<size_t>& fragments,
                       const std::string& version) {
  vek::fuzz::Seed seed = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), flags};
  uint8_t fill = 0x41;
  for (size_t length : fragments) {
    seed.push_back(static_cast<uint8_t>(length));
    seed.insert(seed.end(), length, fill++);
  }
  seed.push_back(kEndOfFragments);
  seed.insert(seed.end(), version.begin(), version.end());
  return seed;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  writer.Add("two_fragments", Binary(16, kSigned, {8, 8}, "app@1.0"));
  writer.Add("many_fragments", Binary(600, kSigned | kTcm, {200, 200, 100, 0, 100}, "clock@2.3.4"));
  writer.Add("overflow", Binary(4, kSigned, {5}, "none"));
  writer.Add("incomplete", Binary(300, kSigned, {100, 100}, "@"));
  writer.Add("unsigned", Binary(4, 0, {}, "x@"));
  writer.Add("empty_binary", Binary(0, kSigned, {}, "empty@0"));
  return writer.Finish();
}
