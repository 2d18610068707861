// Fuzz target: what reaches the low-SpO2 nanoapp from outside. Input:
// records of {selector, length, body}; selector 0 is a host client's enable
// request, 1 a utility envelope, 2 and 3 the payloads of a disable and a
// status request (ignored by the decoders). Whatever the bytes, decoding
// never fails hard and a decoded configuration is self-consistent.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tirrak/host_messages.h"

using namespace chre::tirrak;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t selector = data[at] % 4;
    size_t length = data[at + 1];
    at += 2;
    if (length > size - at) length = size - at;
    const uint8_t* body = data + at;
    at += length;
    if (selector == 0) {
      EnableConfig config;
      if (DecodeTirrakEnableRequest(body, length, &config)) {
        if (!config.has_probability_thresholds &&
            (config.probability_min_count != 0 || config.probability_lookback_count != 0)) {
          std::abort();
        }
        if (!config.has_barometer && config.barometer_min_hpa != 0) std::abort();
      }
    } else if (selector == 1) {
      UtilityCommand command;
      const bool ok = DecodeUtilityRequest(body, length, &command);
      if (!ok && command.kind != UtilityCommand::Kind::kNotTirrak) std::abort();
      if (command.which > 4 && command.kind != UtilityCommand::Kind::kOther) std::abort();
    }
  }
  return 0;
}
