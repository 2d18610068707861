/*
 * Keeps the board's operations as constant data, hands them out as a span and finds the factory
 * entry by id, not by position.
 */
#include "vek/device/palvine/afe/afe_wiring.h"

namespace vek::device::palvine::afe {
namespace {

// A missing entry would still compile, leaving a last one with id 0 and a null name.
constexpr std::array<ops::Operation, ops::DeviceOperationRegistry::kOperationCount> kOperations = {{
    {100, "ppg_green"},
    {101, "ppg_red"},
    {102, "ppg_ir"},
    {103, "ppg_ambient"},
    {104, "ppg_multi_led"},
    {105, "ppg_low_power"},
    {106, "ppg_skin_detect"},
    {110, "ecg"},
    {111, "ecg_lead_detect"},
    {113, "gsr"},
    {133, "ppg_calibration"},
    {147, "ppg_closed_loop"},
    {148, "ppg_closed_loop_fast"},
    {185, "factory_golden"},
    {554, "diag_led_short"},
    {555, "diag_pd_offset"},
    {558, "diag_crosstalk"},
}};

}  // namespace

pw::span<const ops::Operation> ops::DeviceOperationRegistry::GetOperations() { return kOperations; }

const ops::Operation& OperationRegistry::GetFactoryOperation() {
  for (const ops::Operation& op : kOperations) {
    if (op.id == ops::DeviceOperationRegistry::kFactoryOperationId) return op;
  }
  // Reached only if no entry has id 185; gives id 100.
  return kOperations[0];
}

}  // namespace vek::device::palvine::afe
