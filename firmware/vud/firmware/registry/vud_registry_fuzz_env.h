#pragma once

// The framework with a registry for the registry's fuzz targets: made once
// per process; the tree is emptied between inputs.

#include "vud/testing/vud_test_env.h"
#include "vud/vud_registry.h"

namespace vud::testing {

class VudRegistryFuzzEnv : public VudTestEnv {
 public:
  VudRegistryFuzzEnv() {
    SetUp();
    VudServerMgr::Init();
    VudRegistryMgr::Init();
  }
  void TestBody() override {}
  using VudTestEnv::Settle;

  static void ClearRegistry() {
    VudVector<refcount::reffed_ptr<VudRegistryNode>> children;
    if (VudRegistryMgr::GetRootNode()->GetChildList(&children) == kErrNone) {
      for (auto& child : children) (void)child->Remove();
    }
  }
};

}  // namespace vud::testing
