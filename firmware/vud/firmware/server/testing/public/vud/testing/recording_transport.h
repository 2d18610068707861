#pragma once

// A transport for tests that keeps every message sent on it.

#include <cstdint>
#include <vector>

#include "gtest/gtest.h"
#include "vud/vud_msg.h"
#include "vud/vud_server.h"
#include "vud/vud_transport.h"
#include "vud/vud_tx_msg.h"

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

  // Hands a finished request table to the server manager as if it had
  // arrived on this transport, forgetting what was sent before.
  void Deliver(const uint8_t* request, size_t size) {
    VudTxMsg msg;
    msg.SetMsgType(VudMsgType::Req);
    msg.SetData(request, size);
    const VudMsg* in = nullptr;
    ASSERT_EQ(VudMsgGet(msg.GetBufferPointer(), msg.GetSize(), &in), kErrNone);
    sent.clear();
    (void)VudServerMgr::ProcessReq(this, in);
  }

  // The one response sent since the last Deliver (null, and a test failure,
  // when there is not exactly one).
  const VudMsgResp* OnlyResponse() {
    EXPECT_EQ(sent.size(), 1u);
    if (sent.empty()) return nullptr;
    const VudMsg* out = nullptr;
    EXPECT_EQ(VudMsgGet(sent[0].data(), sent[0].size(), &out), kErrNone);
    const VudMsgResp* resp = nullptr;
    EXPECT_EQ(VudMsgGet(out->data(), &resp), kErrNone);
    return resp;
  }

  std::vector<std::vector<uint8_t>> sent;
};

}  // namespace vud::testing
