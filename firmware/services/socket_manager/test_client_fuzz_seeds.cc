// Seeds of socket_test_client_fuzz, one run of each test case as the phone
// side drives it (event bytes as the target reads them):
//   socket_test_client_fuzz_seeds <corpus-dir>
// (firmware/services/socket_manager/corpus/test_client).

#include <cstdint>
#include <initializer_list>

#include "fuzz_testing/seed_writer.h"

namespace {

using vek::fuzz::Seed;

Seed Open(uint8_t endpoint) { return {0, endpoint}; }
// The size byte must match the data that follows: Data(33, 0x5A) is 1, 33, then 33 bytes of 0x5A.
Seed Data(uint8_t size, uint8_t fill) {
  Seed out = {1, size};
  out.insert(out.end(), size, fill);
  return out;
}
Seed WriteOk() { return {2, 0}; }
Seed WriteRefused() { return {2, 1}; }
Seed WriteAvailable() { return {3}; }
Seed Close() { return {4}; }
Seed Timer() { return {5}; }

// Events are joined without separators, so each must be complete or the target would read the
// following ones shifted.
Seed Series(std::initializer_list<Seed> events) {
  Seed out;
  for (const Seed& event : events) out.insert(out.end(), event.begin(), event.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  writer.Add("echo", Series({Open(0), Data(33, 0x5A), WriteRefused(), WriteAvailable(), WriteOk(),
                             Close()}));
  // The refusal is followed by write available, so the resend path runs as well as the advance
  // after an OK.
  writer.Add("tx_blast",
             Series({Open(1), WriteOk(), WriteOk(), WriteRefused(), WriteAvailable(), WriteOk()}));
  writer.Add("disconnect", Series({Open(2), Data(5, 1), Close()}));
  // The fills 0 and 1 follow the expected count; the last packet is one byte shorter than the
  // others.
  writer.Add("rx_blast", Series({Open(3), Data(100, 0), Data(100, 1), Data(99, 2), Close()}));
  writer.Add("power", Series({Open(4), Timer(), WriteOk(), Timer(), WriteRefused(),
                              WriteAvailable(), WriteOk(), Close()}));
  return writer.Finish();
}
