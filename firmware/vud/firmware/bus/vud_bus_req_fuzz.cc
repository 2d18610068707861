// The bus servers' requests from a peer, handed to the "I2C bus" and "SPI
// bus" servers through the server manager as a transport would. The input
// is a sequence of records (see vud_fuzz_records.h): the selector picks the
// request type (vud_bus_req_fuzz_env.h), the payload is the request table.
// Every request opens and releases its own client. Seeds:
// vud_bus_req_fuzz_seeds.
#include <cstddef>
#include <cstdint>

#include "vud/testing/vud_fuzz_records.h"
#include "vud_bus_req_fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Env = vud::testing::VudBusFuzzEnv;
  static Env* env = new Env();
  vud::testing::ForEachFuzzRequest(data, size, vud::testing::kBusFuzzReqTypes,
                                   [](int32_t type, int32_t id, const uint8_t* req,
                                      size_t req_size) { env->Deliver(type, id, req, req_size); });
  return 0;
}
