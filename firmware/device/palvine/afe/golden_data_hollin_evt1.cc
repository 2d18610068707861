// The first board's golden data on "evt1": the Osram table for optics
// vendor 0, the Lextar table for any other.

#include "golden_data.h"

namespace vek::device::palvine::afe {
namespace {

constexpr golden::Table kOsramData = golden::MakeTable(1506941.25f, 1505682.5f, 1496079.625f);
constexpr golden::Table kLextarData = golden::MakeTable(1218855.25f, 1271604.875f, 1300642.125f);

}  // namespace

pw::span<const float> RlpGoldenDataRegistry::GetData(uint8_t optics_vendor) {
  return optics_vendor == 0 ? pw::span<const float>(kOsramData)
                            : pw::span<const float>(kLextarData);
}

}  // namespace vek::device::palvine::afe
