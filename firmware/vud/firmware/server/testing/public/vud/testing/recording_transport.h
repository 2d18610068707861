#pragma once

// A transport for tests that keeps every message sent on it.

#include <cstdint>
#include <vector>

#include "vud/vud_transport.h"

namespace vud::testing {

class RecordingTransport : public VudTransport {
 public:
  RecordingTransport() : VudTransport(kVudTransportKindAp) {}
  VudErr SendMsg(VudTxMsg* msg) override {
    const uint8_t* p = msg->GetBufferPointer();
    sent.emplace_back(p, p + msg->GetSize());
    return kErrNone;
  }
  VudErr FlushTxMsgQueue() override { return kErrNone; }

  std::vector<std::vector<uint8_t>> sent;
};

}  // namespace vud::testing
