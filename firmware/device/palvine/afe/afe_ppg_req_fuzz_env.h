#pragma once

// The board's PPG sensor on the chip model behind the PPG client request
// fuzz target and its seed program: the requests of types 1012 (LED
// channels) and 1013 (GSR enforcement) reach it through the server manager
// as a transport would hand them. Made once per process; the client
// sessions are cleared after every input.

#include <cstdint>
#include <cstdlib>

#include "testing/ppg_sim_fixture.h"

namespace vek::device::palvine::afe::testing {

// What a record's selector sends (modulo the count).
inline constexpr int32_t kPpgReqFuzzTypes[] = {vud::kVudReqSetPpgLedChannels,
                                               vud::kVudReqSetGsrEnforce};

class PpgReqFuzzEnv : public PpgSimFixture {
 public:
  PpgReqFuzzEnv() { SetUpPipeline(""); }
  void TestBody() override {}

  void Deliver(int32_t type, int32_t req_id, const uint8_t* payload, size_t size) {
    ap_->Deliver(type, ppg_.handle(), req_id, payload, size);
    Settle();
    (void)ap_->TakeResponses();
  }
  void Reset() { operations_.sessions() = {}; }
};

}  // namespace vek::device::palvine::afe::testing
