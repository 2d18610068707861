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
  vud::testing::FuzzRecordReader records(data, size, 16);
  vud::testing::FuzzRecord r;
  int32_t req_id = 0;
  while (records.Next(&r)) {
    const int32_t type =
        vud::testing::kBusFuzzReqTypes[r.selector % vud::testing::kBusFuzzReqTypeCount];
    env->Deliver(type, ++req_id, r.data, r.size);
  }
  return 0;
}
