#pragma once

// The sensor event log and its debug server behind the debug fuzz target and
// its seed program: a ring of 64 bytes, so records are evicted. Made once
// per process.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vud/testing/vud_fuzz_req.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_debug.h"
#include "vud/vud_startup_mgr.h"

namespace vud::testing {

// What a record's selector does (modulo the count).
enum DebugFuzzAction : uint8_t {
  kDebugFuzzLogConfig = 0,  // log a start/reconfiguration record
  kDebugFuzzLogStop = 1,    // log a stop record
  kDebugFuzzReadReq = 2,    // a debug-buffer request; the payload is its table
  kDebugFuzzEchoReq = 3,    // an echo request to the debug server
  kDebugFuzzActionCount = 4,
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
    transport = refcount::AdoptRef(new FuzzReqTransport());
  }
  void TestBody() override {}
  using VudTestEnv::Settle;

  refcount::reffed_ptr<VudServer> server;
  // Hands a request with `payload` as its table to the debug server.
  void Deliver(int32_t type, int32_t req_id, const uint8_t* payload, size_t size) {
    transport->Deliver(type, server->handle(), req_id, payload, size);
    Settle();
  }

  refcount::reffed_ptr<FuzzReqTransport> transport;
};

}  // namespace vud::testing
