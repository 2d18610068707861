#pragma once

// The framework with a registry for the registry's fuzz targets and their
// seed programs: made once per process; the tree is emptied between inputs.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vud/testing/vud_fuzz_req.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_registry.h"

namespace vud::testing {

// Requests of the request target, picked by a record's selector.
inline constexpr int32_t kRegistryFuzzReqTypes[] = {kVudReqRegistryGet,
                                                    kVudReqRegistrySet,
                                                    kVudReqRegistryRemove,
                                                    kVudReqRegistryLoadScript,
                                                    kVudReqRegistryProdScript,
                                                    kVudReqRegistryProdScriptNode,
                                                    kVudReqEcho};

class VudRegistryFuzzEnv : public VudTestEnv {
 public:
  VudRegistryFuzzEnv() {
    SetUp();
    if (VudServerMgr::Init() != kErrNone || VudRegistryMgr::Init() != kErrNone) std::abort();
    transport = refcount::AdoptRef(new FuzzReqTransport());
  }
  void TestBody() override {}
  using VudTestEnv::Settle;

  // Hands a request with `payload` as its table to the server manager.
  void Deliver(int32_t type, int32_t req_id, const uint8_t* payload, size_t size) {
    transport->Deliver(type, VudRegistryMgr::Instance()->server()->handle(), req_id, payload, size);
    Settle();
  }

  static void ClearRegistry() {
    VudVector<refcount::reffed_ptr<VudRegistryNode>> children;
    if (VudRegistryMgr::GetRootNode()->GetChildList(&children) == kErrNone) {
      for (auto& child : children) (void)child->Remove();
    }
  }

  refcount::reffed_ptr<FuzzReqTransport> transport;
};

}  // namespace vud::testing
