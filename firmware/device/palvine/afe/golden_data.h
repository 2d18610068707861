#pragma once

// The layout shared by every golden-data table: 52 values, the first three
// the board's and revision's measured references, the others following them
// down the table (each 0.4 % below the value three places before it, the
// same three-step layout for both vendors).

#include <array>

#include "vek/device/palvine/afe/afe_wiring.h"

namespace vek::device::palvine::afe::golden {

using Table = std::array<float, RlpGoldenDataRegistry::kEntryCount>;

constexpr Table MakeTable(float first, float second, float third) {
  Table table{};
  table[0] = first;
  table[1] = second;
  table[2] = third;
  for (size_t i = 3; i < table.size(); ++i) table[i] = table[i - 3] * 0.996f;
  return table;
}

}  // namespace vek::device::palvine::afe::golden
