#pragma once

// The framework behind the message fuzz target and its seed program: the
// server manager and the registry server, reached through a server end of a
// link whose answers are checked and dropped. Made once per process.

#include <cstdint>
#include <cstdlib>

#include "vud/testing/vud_test_env.h"
#include "vud/vud_registry.h"
#include "vud/vud_req.h"
#include "vud/vud_server.h"
#include "vud/vud_transport.h"

namespace vud::testing {

// The server end of a link: every message goes through the shared receive
// path and the transport's own dispatch; every answer must verify.
class FuzzServerLink : public VudTransportServer {
 public:
  FuzzServerLink() : VudTransportServer(kVudTransportKindAp) {}

  VudErr SendMsg(VudTxMsg* msg) override {
    msg->Finish();
    const VudMsg* out = nullptr;
    if (VudMsgGet(msg->GetBufferPointer(), msg->GetSize(), &out) != kErrNone) std::abort();
    ++sent_;
    return kErrNone;
  }
  VudErr FlushTxMsgQueue() override { return kErrNone; }

  using VudMsgReceiver::ResetReassembly;
  uint64_t sent() const { return sent_; }

 private:
  uint64_t sent_ = 0;
};

class VudMsgRxFuzzEnv : public VudTestEnv {
 public:
  VudMsgRxFuzzEnv() {
    SetUp();
    if (VudReqMgr::Init() != kErrNone || VudServerMgr::Init() != kErrNone ||
        VudTransportMgr::Init() != kErrNone || VudRegistryMgr::Init() != kErrNone) {
      std::abort();
    }
    link = refcount::AdoptRef(new FuzzServerLink());
    if (link->Init() != kErrNone) std::abort();
    refcount::reffed_ptr<VudServer> registry;
    if (VudServerMgr::FindServer(&kVudRegistryServerUuid, &registry) != kErrNone) std::abort();
    registry_handle = registry->handle();
  }
  void TestBody() override {}
  using VudTestEnv::Settle;

  // Forgets what one input left behind: a half-reassembled message and the
  // registry nodes it added.
  void Reset() {
    Settle();
    link->ResetReassembly();
    VudVector<refcount::reffed_ptr<VudRegistryNode>> children;
    if (VudRegistryMgr::GetRootNode()->GetChildList(&children) == kErrNone) {
      for (auto& child : children) (void)child->Remove();
    }
  }

  refcount::reffed_ptr<FuzzServerLink> link;
  uint32_t registry_handle = 0;
};

}  // namespace vud::testing
