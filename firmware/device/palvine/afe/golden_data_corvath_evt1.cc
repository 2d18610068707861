// The second board's golden data on "evt1": the Osram table for optics
// vendor 0, the Lextar table for any other.

#include "golden_data.h"

namespace vek::device::palvine::afe {
namespace {

constexpr golden::Table kOsramData = golden::MakeTable(1528257.375f, 1510853.75f, 1486889.125f);
constexpr golden::Table kLextarData = golden::MakeTable(1218108.125f, 1259139.25f, 1269048.875f);

}  // namespace

pw::span<const float> RlpGoldenDataRegistry::GetData(uint8_t optics_vendor) {
  return optics_vendor == 0 ? pw::span<const float>(kOsramData)
                            : pw::span<const float>(kLextarData);
}

}  // namespace vek::device::palvine::afe
