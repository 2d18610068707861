#pragma once

// The framework with a registry for the registry's fuzz targets and their
// seed programs: made once per process; the tree is emptied between inputs.

#include <cstdint>
#include <cstdlib>

#include "flatbuffers/flatbuffers.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_registry.h"
#include "vud/vud_transport.h"
#include "vud/vud_tx_msg.h"

namespace vud::testing {

// Requests of the request target, picked by a record's selector.
inline constexpr int32_t kRegistryFuzzReqTypes[] = {
    kVudReqRegistryGet,        kVudReqRegistrySet,           kVudReqRegistryRemove,
    kVudReqRegistryLoadScript, kVudReqRegistryProdScript,    kVudReqRegistryProdScriptNode,
    kVudReqEcho};
inline constexpr int kRegistryFuzzReqTypeCount =
    static_cast<int>(sizeof(kRegistryFuzzReqTypes) / sizeof(kRegistryFuzzReqTypes[0]));

// A link whose answers must verify and are dropped.
class RegistryFuzzTransport : public VudTransport {
 public:
  RegistryFuzzTransport() : VudTransport(kVudTransportKindAp) {}
  VudErr SendMsg(VudTxMsg* msg) override {
    msg->Finish();
    const VudMsg* out = nullptr;
    if (VudMsgGet(msg->GetBufferPointer(), msg->GetSize(), &out) != kErrNone) std::abort();
    return kErrNone;
  }
  VudErr FlushTxMsgQueue() override { return kErrNone; }
};

class VudRegistryFuzzEnv : public VudTestEnv {
 public:
  VudRegistryFuzzEnv() {
    SetUp();
    if (VudServerMgr::Init() != kErrNone || VudRegistryMgr::Init() != kErrNone) std::abort();
    transport = refcount::AdoptRef(new RegistryFuzzTransport());
  }
  void TestBody() override {}
  using VudTestEnv::Settle;

  // Hands a request with `payload` as its table to the server manager.
  void Deliver(int32_t type, int32_t req_id, const uint8_t* payload, size_t size) {
    flatbuffers::FlatBufferBuilder req(256);
    auto bytes = req.CreateVector(payload, size);
    req.Finish(CreateVudMsgReq(req, type, req_id,
                               static_cast<int32_t>(VudRegistryMgr::Instance()->server()->handle()),
                               bytes));
    VudTxMsg msg;
    msg.SetMsgType(VudMsgType::Req);
    msg.SetData(req.GetBufferPointer(), req.GetSize());
    const VudMsg* in = nullptr;
    if (VudMsgGet(msg.GetBufferPointer(), msg.GetSize(), &in) != kErrNone) return;
    (void)VudServerMgr::ProcessReq(transport.get(), in);
    Settle();
  }

  static void ClearRegistry() {
    VudVector<refcount::reffed_ptr<VudRegistryNode>> children;
    if (VudRegistryMgr::GetRootNode()->GetChildList(&children) == kErrNone) {
      for (auto& child : children) (void)child->Remove();
    }
  }

  refcount::reffed_ptr<RegistryFuzzTransport> transport;
};

}  // namespace vud::testing
