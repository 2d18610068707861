// The sensor event log and its debug server, driven by a peer. The input is
// a sequence of records (see vud_fuzz_records.h); the selector picks an
// action (vud_debug_req_fuzz_env.h): log a record built from the payload's
// bytes, or hand a debug-buffer or echo request with the payload as its
// table to the server manager, as a transport would. The log is emptied
// after every input. Seeds: vud_debug_req_fuzz_seeds.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vud/testing/vud_fuzz_records.h"
#include "vud_debug_req_fuzz_env.h"

namespace {

using Env = vud::testing::VudDebugFuzzEnv;

// Up to `n` little-endian words of the payload (missing ones are 0).
void Words(const vud::testing::FuzzRecord& r, uint32_t* out, size_t n) {
  std::memset(out, 0, n * sizeof(uint32_t));
  std::memcpy(out, r.data, r.size < n * sizeof(uint32_t) ? r.size : n * sizeof(uint32_t));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Env* env = new Env();
  vud::VudDebugTable* table = vud::VudDebugMgr::GetTable();
  if (table == nullptr) return 0;
  vud::testing::FuzzRecordReader records(data, size, 32);
  vud::testing::FuzzRecord r;
  int32_t req_id = 0;
  while (records.Next(&r)) {
    uint32_t w[5];
    switch (r.selector % vud::testing::kDebugFuzzActionCount) {
      case vud::testing::kDebugFuzzLogConfig:
        Words(r, w, 5);
        table->AddEvent(vud::VudDebugConfigSamplingEvent(
            w[0], w[1], uint64_t{w[2]} * 1000000u, uint64_t{w[3]} * 1000u, uint64_t{w[4]} * 1000u));
        break;
      case vud::testing::kDebugFuzzLogStop:
        Words(r, w, 3);
        table->AddEvent(vud::VudDebugStopSamplingEvent(w[0], w[1], uint64_t{w[2]} * 1000000u));
        break;
      case vud::testing::kDebugFuzzReadReq:
        env->Deliver(vud::kVudReqDebugBuffer, ++req_id, r.data, r.size);
        break;
      default:
        env->Deliver(vud::kVudReqEcho, ++req_id, r.data, r.size);
        break;
    }
  }
  uint8_t drain[Env::kLogSize];
  uint32_t length = 0;
  (void)table->ReadAndResetBuffer(drain, sizeof(drain), &length);
  return 0;
}
