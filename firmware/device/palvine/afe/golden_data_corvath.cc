// The second board's golden data on "nff1" and "p1": one table, for every
// optics vendor. An object library, linked into the image ahead of
// palvine_afe (whose first-board table it replaces).

#include "golden_data.h"

namespace vek::device::palvine::afe {
namespace {

constexpr golden::Table kOsramData = golden::MakeTable(1361957.25f, 1354621.0f, 1322717.875f);

}  // namespace

pw::span<const float> RlpGoldenDataRegistry::GetData(uint8_t) { return kOsramData; }

}  // namespace vek::device::palvine::afe
