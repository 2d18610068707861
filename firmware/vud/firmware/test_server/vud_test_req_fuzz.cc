// The test server's requests, from a peer. The input is a sequence of
// records (see vud_fuzz_records.h), each a test request table
// (VudMsgTestReq) handed to the server manager as a transport would; after
// the input its timers run out and everything it started is cancelled.
// Requests that would take the virtual clock longer than an input may are
// verified but not delivered (vud_test_fuzz_env.h). Seeds:
// vud_test_req_fuzz_seeds.
#include <cstddef>
#include <cstdint>

#include "vud/testing/vud_fuzz_records.h"
#include "vud_test_fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* env = new vud::testing::VudTestFuzzEnv();
  static constexpr int32_t kTypes[] = {vud::kVudReqTest};
  vud::testing::ForEachFuzzRequest(data, size, kTypes,
                                   [](int32_t, int32_t req_id, const uint8_t* payload, size_t n) {
                                     env->DeliverReq(req_id, payload, n);
                                   });
  env->EndInput();
  return 0;
}
