// The backlight adapter's double: a 600-nit panel whose luminance follows
// the backlight code (0..4095) by a 2.2 power law.
#include <cmath>

#include "hdr/hdr_records.h"

namespace {

// Answers backlight queries by computing nits from the requested level, with no state kept between
// calls. The exported function creates the object and Destroy frees it.
constexpr float kPeakNits = 600.0f;
constexpr float kMaxLevel = 4095.0f;

class BacklightDouble final : public BackLightAdapterInterface {
 public:
  int Init() override { return 0; }
  int Deinit() override { return 0; }
  int Reserved3() override { return -95; }
  void Destroy() override { delete this; }
  int Reserved5() override { return -95; }
  int Reserved6() override { return -95; }
  int Call(uint32_t call, const HdrPropertyPayload& in, HdrPropertyPayload& out) override {
    // Size, type and address of both payloads are checked before either address is cast, and a
    // mismatch returns -22 with the reply unwritten.
    if (call != 0 || in.size != sizeof(BlAdaptBackLight) || in.type != kBlAdaptQueryType ||
        out.size != sizeof(BlAdaptResult) || out.type != kBlAdaptResultType || in.data == 0 ||
        out.data == 0) {
      return -22;
    }
    const auto* query = reinterpret_cast<const BlAdaptBackLight*>(static_cast<uintptr_t>(in.data));
    auto* reply = reinterpret_cast<BlAdaptResult*>(static_cast<uintptr_t>(out.data));
    // Levels above 4095 are held at full scale, 600 nits. Level 819 gives 0.2, and 0.2 to the
    // power 2.2 is about 0.029, or roughly 17 nits.
    float fraction = std::fmin(query->level / kMaxLevel, 1.0f);
    reply->coverage_percent = static_cast<int32_t>(query->coverage);
    reply->backlight = static_cast<int32_t>(query->level);
    reply->nits = kPeakNits * std::pow(fraction, 2.2f);
    return 0;
  }

 private:
  // Being private, it leaves Destroy as the way to delete the object.
  ~BacklightDouble() = default;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) BackLightAdapterInterface*
GetBackLightAdapterInterface(const char* panel_name) {
  return panel_name == nullptr ? nullptr : new BacklightDouble();
}
