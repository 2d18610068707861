#pragma once

// The sensor event log and its debug server behind the debug fuzz target and
// its seed program: a ring of 64 bytes, so records are evicted. Made once
// per process.

#include <cstdint>
#include <cstdlib>

#include "vud/testing/vud_test_env.h"
#include "vud/vud_debug.h"
#include "vud/vud_startup_mgr.h"
#include "vud/vud_transport.h"

namespace vud::testing {

// What a record's selector does (modulo the count).
enum DebugFuzzAction : uint8_t {
  kDebugFuzzLogConfig = 0,  // log a start/reconfiguration record
  kDebugFuzzLogStop = 1,    // log a stop record
  kDebugFuzzReadReq = 2,    // a debug-buffer request; the payload is its table
  kDebugFuzzEchoReq = 3,    // an echo request to the debug server
  kDebugFuzzActionCount = 4,
};

// A link whose answers must verify and are dropped.
class DebugFuzzTransport : public VudTransport {
 public:
  DebugFuzzTransport() : VudTransport(kVudTransportKindAp) {}
  VudErr SendMsg(VudTxMsg* msg) override {
    msg->Finish();
    const VudMsg* out = nullptr;
    if (VudMsgGet(msg->GetBufferPointer(), msg->GetSize(), &out) != kErrNone) std::abort();
    return kErrNone;
  }
  VudErr FlushTxMsgQueue() override { return kErrNone; }
};

class VudDebugFuzzEnv : public VudTestEnv {
 public:
  static constexpr uint32_t kLogSize = 64;

  VudDebugFuzzEnv() {
    SetUp();
    VudStartupMgr::Init();
    if (VudServerMgr::Init() != kErrNone || VudRegistryMgr::Init() != kErrNone) std::abort();
    refcount::reffed_ptr<VudRegistryNode> node;
    if (VudRegistryMgr::AddNodeWithPath("/debug", &node) != kErrNone ||
        node->SetProp("sensor_event_log_size", static_cast<int>(kLogSize), false) != kErrNone) {
      std::abort();
    }
    VudDebugMgr::Init();
    VudDebugMgr::InitServer();
    if (VudServerMgr::FindServer(&kVudDebugServerUuid, &server) != kErrNone) std::abort();
    transport = refcount::AdoptRef(new DebugFuzzTransport());
  }
  void TestBody() override {}
  using VudTestEnv::Settle;

  refcount::reffed_ptr<VudServer> server;
  refcount::reffed_ptr<DebugFuzzTransport> transport;
};

}  // namespace vud::testing
