// Fuzz target: records a client or the bus puts on xtee_host's sockets.
#include <cstddef>
#include <cstdint>

#include "xtee/spi_wire.h"
#include "xtee/tessl_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  xtee::tessl_wire::Request request;
  if (xtee::tessl_wire::DecodeRequest(data, size, &request)) {
    size_t total = 0;
    for (size_t i = 0; i < request.inputs; ++i) {
      if (request.input_size[i] > 0) total += request.input[i][request.input_size[i] - 1];
    }
    (void)total;
  }
  xtee::spi_wire::Request spi;
  if (xtee::spi_wire::DecodeRequest(data, size, &spi) && spi.tx_len > 0) {
    volatile uint8_t last = spi.tx[spi.tx_len - 1];
    (void)last;
  }
  return 0;
}
