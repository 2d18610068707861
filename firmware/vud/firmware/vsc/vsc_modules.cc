#include "vsc/fusion_adapter.h"
#include "vsc/vsc_controller.h"

namespace vsc {
namespace {

// The image's algorithm modules, in start order; none has an enable key.
constexpr InitConfig kVscInitConfigs[] = {
    {&gameRotationVectorInit, nullptr, true},
    {&geoMagneticRotationVectorInit, nullptr, true},
    {&gravityInit, nullptr, true},
    {&linearAccelInit, nullptr, true},
    {&orientationInit, nullptr, true},
    {&rotationVectorInit, nullptr, true},
};

}  // namespace

std::span<const InitConfig> DefaultModules() { return kVscInitConfigs; }

}  // namespace vsc
