#include "vek/device/palvine/afe/afe_wiring.h"

namespace vek::device::palvine::afe {
namespace {

constexpr std::array<ops::Operation, ops::DeviceOperationRegistry::kOperationCount> kOperations = {{
    {100, "ppg_green"},         {101, "ppg_red"},          {102, "ppg_ir"},
    {103, "ppg_ambient"},       {104, "ppg_multi_led"},    {105, "ppg_low_power"},
    {106, "ppg_skin_detect"},   {110, "ecg"},              {111, "ecg_lead_detect"},
    {113, "gsr"},               {133, "ppg_calibration"},  {147, "ppg_closed_loop"},
    {148, "ppg_closed_loop_fast"}, {185, "factory_golden"}, {554, "diag_led_short"},
    {555, "diag_pd_offset"},    {558, "diag_crosstalk"},
}};

// Four LEDs on three photodiodes (12 pairs) at four drive currents, plus the
// dark reading of each of the four photodiode channels: 12 x 4 + 4 = 52.
constexpr std::array<GoldenEntry, RlpGoldenDataRegistry::kEntryCount> MakeGoldenTable() {
  std::array<GoldenEntry, RlpGoldenDataRegistry::kEntryCount> table{};
  constexpr uint16_t kDrives[] = {2000, 5000, 10000, 20000};
  size_t n = 0;
  for (uint8_t led = 0; led < 4; ++led) {
    for (uint8_t pd = 0; pd < 3; ++pd) {
      for (uint16_t drive : kDrives) {
        // Readings grow with the drive current and fall with the LED's
        // distance from the photodiode.
        const int32_t per_ma = 1200 - 150 * ((led + pd) % 4);
        table[n++] = {led, pd, drive, per_ma * drive / 1000, 150};
      }
    }
  }
  for (uint8_t pd = 0; pd < 4; ++pd) table[n++] = {0xFF, pd, 0, 0, 0};
  return table;
}

constexpr auto kGoldenTable = MakeGoldenTable();

}  // namespace

pw::span<const ops::Operation> ops::DeviceOperationRegistry::GetOperations() { return kOperations; }

const ops::Operation& OperationRegistry::GetFactoryOperation() {
  for (const ops::Operation& op : kOperations) {
    if (op.id == ops::DeviceOperationRegistry::kFactoryOperationId) return op;
  }
  return kOperations[0];
}

pw::span<const GoldenEntry> RlpGoldenDataRegistry::GetData(uint8_t) { return kGoldenTable; }

}  // namespace vek::device::palvine::afe
