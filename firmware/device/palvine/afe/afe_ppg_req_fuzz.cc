// Fuzz target: the PPG clients' requests from a peer (LED channels, GSR
// enforcement) into the board's PPG sensor. The input is a sequence of
// records (see vud_fuzz_records.h): the selector picks request type 1012
// or 1013, the payload is the request table. Seeds: afe_ppg_req_fuzz_seeds.

#include <cstddef>
#include <cstdint>

#include "afe_ppg_req_fuzz_env.h"
#include "pw_log/host_sink.h"
#include "vud/testing/vud_fuzz_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Env = vek::device::palvine::afe::testing::PpgReqFuzzEnv;
  static pw::log_host::ScopedCapture quiet;
  static Env* env = new Env();
  vud::testing::ForEachFuzzRequest(data, size, vek::device::palvine::afe::testing::kPpgReqFuzzTypes,
                                   [](int32_t type, int32_t id, const uint8_t* req,
                                      size_t req_size) { env->Deliver(type, id, req, req_size); });
  env->Reset();
  return 0;
}
