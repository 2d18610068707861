#pragma once

// Power statistics of the legacy HAL: the connected links, the stretches in
// which the controller kept sending ACL data or LE advertising reports (a
// period ends 2 s after its last packet, so its duration holds that quiet
// tail), and the periods in which the HAL held the controller awake. Every
// period is logged with "bt_power:"; periods over 5000 ms and every wake
// period handed in are kept, newest first, at most 512 of each. The report
// is the "Bluetooth Activities Reports" section of the HAL's dump.
//
// One recursive mutex guards everything; the flow control calls the
// connection watchers with its own lock held, so watchers are made and
// destroyed outside the activity mutex (lock order: flow control, then
// activities).

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bluetooth_hal/legacy/hci/hci_flow_control.h"

namespace android::hardware::bluetooth::V1_1::btlinux::activity {

struct ble_adv_activities_t {
  std::string start_timestamp;
  std::string end_timestamp;
  uint32_t duration_ms = 0;
  uint32_t le_adv_count = 0;
  uint64_t total_le_adv_count = 0;
};

struct acl_data_activities_t {
  std::string start_timestamp;
  std::string end_timestamp;
  uint16_t conn_handle = 0;
  uint32_t duration_ms = 0;
  uint32_t acl_data_count = 0;
  uint64_t total_acl_data_count = 0;
};

struct veder_wakelock_stat_t {
  std::string start_timestamp;
  std::string end_timestamp;
  uint32_t duration_ms = 0;
  uint32_t tx_packet_count = 0;
  uint64_t total_tx_packet_count = 0;
};

struct tCONN_DEVICE {
  uint16_t conn_handle = 0;
  std::string bda;
  std::string created_timestamp;
};

// An event watcher made of a label, an event code, an opcode and a callback
// (true: the event is consumed). It registers itself with `flow` and
// unregisters when destroyed.
class BtMetricsEventWatcher : public hci::HciEventWatcher {
 public:
  using Callback = std::function<bool(const std::vector<uint8_t>&)>;
  BtMetricsEventWatcher(hci::HciFlowControl* flow, std::string label, uint8_t event_code,
                        uint16_t opcode, Callback callback);
  ~BtMetricsEventWatcher() override;
  bool OnEventReceive(const std::vector<uint8_t>& event) override;

 private:
  hci::HciFlowControl* flow_;
  Callback callback_;
};

class BtActivitiesLogger {
 public:
  static constexpr size_t kHistoryLimit = 512;
  static constexpr uint32_t kKeptPeriodMs = 5000;

  static BtActivitiesLogger& GetInstance();

  void OnBluetoothEnabled(hci::HciFlowControl* flow);
  void OnBluetoothDisabled();
  // One packet without its H4 type byte.
  void LogActivities(uint8_t type, const std::vector<uint8_t>& packet);
  void LeAdvTimeout();
  void AclDataTimeout();
  void UpdateLeAdvStat(const ble_adv_activities_t& record);
  void UpdateAclDataStat(const acl_data_activities_t& record);
  void UpdateVederWakelockStat(const veder_wakelock_stat_t& record);
  void DumpBtActivitiesStatistics(int fd);
  bool HasConnectedDevices();

  // Copies of the histories, newest first.
  std::vector<acl_data_activities_t> AclHistory();
  std::vector<ble_adv_activities_t> AdvHistory();
  std::vector<veder_wakelock_stat_t> WakelockHistory();
  // Forgets the histories and the connected devices (a fresh process).
  void Reset();

  struct State;

 private:
  BtActivitiesLogger() = default;

  std::list<std::unique_ptr<BtMetricsEventWatcher>> watchers_;
  std::list<ble_adv_activities_t> adv_history_;
  std::list<acl_data_activities_t> acl_history_;
  std::map<uint16_t, tCONN_DEVICE> connected_devices_;
  std::list<veder_wakelock_stat_t> wakelock_history_;
};

}  // namespace android::hardware::bluetooth::V1_1::btlinux::activity
