// The first board's golden data on "nff1" and "p1": one table, for every
// optics vendor. Part of palvine_afe: an image that links its own tables
// (golden_data_hollin_evt1.cc) keeps this one out.

#include "golden_data.h"

namespace vek::device::palvine::afe {
namespace {

constexpr golden::Table kOsramData = golden::MakeTable(1366883.625f, 1361738.125f, 1342334.0f);

}  // namespace

pw::span<const float> RlpGoldenDataRegistry::GetData(uint8_t) { return kOsramData; }

}  // namespace vek::device::palvine::afe
