// The panel high-brightness mode module's double: interfaces that report the
// mode inactive.
#include "hdr/hdr_records.h"

namespace {

// A shared factory hands out one heap object per named panel, and each object gives constant
// answers. The caller owns the object and ends it once, through either its own Release or the
// factory's Destroy.
class HbmDouble final : public PanelHBMModeInterface {
 public:
  int Reserved1() override { return 0; }
  void Release() override { delete this; }
  int IsHbmActive() override { return 0; }
  float HbmNits() override { return 800.0f; }
  ~HbmDouble() = default;
};

class HbmFactoryDouble final : public PanelHBMModeFactoryIntf {
 public:
  PanelHBMModeInterface* Create(const char* panel_name) override {
    return panel_name == nullptr ? nullptr : new HbmDouble();
  }
  // The cast requires an object that this factory made.
  void Destroy(PanelHBMModeInterface* intf) override { delete static_cast<HbmDouble*>(intf); }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) PanelHBMModeFactoryIntf*
GetPanelHBMModeFactoryIntf() {
  // One factory serves the whole process and isn't the caller's to delete.
  static HbmFactoryDouble factory;
  return &factory;
}
