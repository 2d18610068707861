// The custom adaptive tone mapper's double: an interface that initialises
// and computes nothing.
#include "hdr/hdr_records.h"

namespace {

class AdaptiveDouble final : public HdrLibInterface {
 public:
  int Init() override { return 0; }
  int Release() override { return 0; }
  int SetProperty(const HdrPropertyPayload&) override { return -95; }
  int GetProperty(HdrPropertyPayload&) override { return -95; }
  int Call(HdrCall, const HdrPropertyPayload&, HdrPropertyPayload&) override { return -95; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HdrLibInterface* GetHdrAdaptiveTmInterface() {
  return new AdaptiveDouble();
}
