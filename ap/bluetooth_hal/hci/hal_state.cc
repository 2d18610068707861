/*
 * Holds the rules for moving between HAL states in one table, together with the names used in
 * logs. The router asks IsHalStateValid before it stores a new state.
 */
#include "bluetooth_hal/hal_state.h"

#include <array>
#include <initializer_list>
#include <map>
#include <set>

namespace bluetooth_hal {
namespace {

const std::map<HalState, std::set<HalState>>& TransitionTable() {
  using S = HalState;
  // Every state may fall back to kShutdown, while bring-up goes one step at a time: kInit to
  // kFirmwareReady is refused. kRunning can also step back to kBtChipReady. The table is not
  // freed, so it outlives static destruction.
  static const auto* table = new std::map<HalState, std::set<HalState>>{
      {S::kShutdown, {S::kShutdown, S::kInit}},
      {S::kInit, {S::kShutdown, S::kPreFirmwareDownload}},
      {S::kPreFirmwareDownload, {S::kShutdown, S::kFirmwareDownloading}},
      {S::kFirmwareDownloading, {S::kShutdown, S::kFirmwareDownloadCompleted}},
      {S::kFirmwareDownloadCompleted, {S::kShutdown, S::kFirmwareReady}},
      {S::kFirmwareReady, {S::kShutdown, S::kBtChipReady}},
      {S::kBtChipReady, {S::kShutdown, S::kBtChipReady, S::kRunning}},
      {S::kRunning, {S::kShutdown, S::kBtChipReady}},
  };
  return *table;
}

}  // namespace

std::string HalStateToString(HalState state) {
  // Indexed by the enum's numeric value, so the order has to follow HalState.
  static constexpr std::array<const char*, 8> kNames = {"Shutdown",
                                                        "Init",
                                                        "PreFirmwareDownload",
                                                        "FirmwareDownloading",
                                                        "FirmwareDownloadCompleted",
                                                        "FirmwareReady",
                                                        "BtChipReady",
                                                        "Running"};
  const auto index = static_cast<size_t>(state);
  return index < kNames.size() ? kNames[index] : "Unknown";
}

bool IsHalStateValid(HalState current, HalState next) {
  const auto& table = TransitionTable();
  const auto entry = table.find(current);
  // A value without a row, such as a bad cast, may go nowhere.
  return entry != table.end() && entry->second.count(next) != 0;
}

}  // namespace bluetooth_hal
