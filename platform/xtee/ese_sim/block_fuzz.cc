// Fuzz target: what the host writes on the simulated element's bus (blocks
// of any shape, including the APDUs they carry) and the rule fixtures it reads.
#include <cstddef>
#include <cstdint>

#include "ese_card.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ese_sim::ValidRules(data, size);
  ese_sim::Options options;
  options.rules = {0xE2, 0x0B, 0xE1, 0x04, 0x4F, 0x00, 0xC1, 0x00, 0xE3, 0x03, 0xD0, 0x01, 0x01};
  options.applets.push_back({0xA0, 0x00, 0x00, 0x00, 0x01});
  options.faults.wtx_requests = 1;
  options.faults.wtx_ins = 0xB0;
  ese_sim::Card card(options);
  // Blocks separated by a length byte each; every answer read out.
  size_t at = 0;
  uint8_t out[800];
  while (at < size) {
    size_t n = data[at++];
    if (n > size - at) n = size - at;
    card.Write(data + at, n);
    card.Read(out, sizeof(out));
    at += n;
  }
  return 0;
}
