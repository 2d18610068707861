// The sensor bases' requests from a peer (register dump, ping, register
// write, sensor mode), handed to a hardware sensor through the server
// manager as a transport would. The input is a sequence of records (see
// vud_fuzz_records.h): the selector picks the request type
// (sensor_base_req_fuzz_env.h), the payload is the request table. The
// sensor is enabled again and its register page reset after every input.
// Seeds: sensor_base_req_fuzz_seeds.
#include <cstddef>
#include <cstdint>

#include "sensor_base_req_fuzz_env.h"
#include "vud/testing/vud_fuzz_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Env = vek::sensors::testing::SensorBaseFuzzEnv;
  static Env* env = new Env();
  vud::testing::ForEachFuzzRequest(data, size, vek::sensors::testing::kSensorBaseFuzzReqTypes,
                                   [](int32_t type, int32_t id, const uint8_t* req,
                                      size_t req_size) { env->Deliver(type, id, req, req_size); });
  env->Reset();
  return 0;
}
