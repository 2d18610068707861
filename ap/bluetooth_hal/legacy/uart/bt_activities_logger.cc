/*
 * Turns HCI traffic into activity statistics: advertising reports and ACL packets are grouped into
 * periods that close when a timer armed for kQuiet runs out. LogActivities opens a period and
 * rearms its timer with every matching packet; the two timeout methods close it, log it and keep
 * the longer ones in a bounded history. Connections are tracked by handle, from watchers
 * registered on enable and from LE events seen in LogActivities. Counters, timers and the mutex
 * live in one process-wide State, and that mutex also guards the histories and the device map.
 * OnBluetoothEnabled has to run first, because it creates the timers and watchers that
 * OnBluetoothDisabled takes down.
 */
#include "bluetooth_hal/legacy/uart/bt_activities_logger.h"

#include <unistd.h>

#include <chrono>
#include <mutex>

#include "android/log.h"
#include "bluetooth_hal/legacy/common/alarm_timer.h"
#include "bluetooth_hal/legacy/common/file_utils.h"
#include "pw_chrono/system_clock.h"

namespace android::hardware::bluetooth::V1_1::btlinux::activity {

using os::Format;
using os::log_message_timestamp;

namespace {

constexpr char kTag[] = "veder.activity";
constexpr auto kQuiet = std::chrono::seconds(2);
constexpr int kEvent = 4;
constexpr int kAcl = 2;
constexpr int kCommand = 1;

// The newest record sits at the front. The oldest is dropped from the back before the insert, so
// the list stays within kHistoryLimit.
template <typename T>
void AddToHistory(std::list<T>& history, const T& record) {
  if (history.size() >= BtActivitiesLogger::kHistoryLimit) history.pop_back();
  history.push_front(record);
}

// HCI sends an address with its lowest byte first, so it is printed backwards: bytes 66 55 44 33
// 22 11 become 11:22:33:44:55:66. The caller must have checked that first + 6 bytes exist.
std::string Address(const std::vector<uint8_t>& bytes, size_t first) {
  return Format("%02hhx:%02hhx:%02hhx:%02hhx:%02hhx:%02hhx", bytes[first + 5], bytes[first + 4],
                bytes[first + 3], bytes[first + 2], bytes[first + 1], bytes[first]);
}

// The cast drops fractions of a millisecond, and the 32-bit result wraps after about 49 days.
uint32_t MsSince(pw::chrono::SystemClock::time_point start) {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(pw::chrono::SystemClock::now() - start)
          .count());
}

}  // namespace

struct BtActivitiesLogger::State {
  // Recursive because locked methods call each other: OnBluetoothDisabled holds it while calling
  // LeAdvTimeout, which locks again and may go on to UpdateLeAdvStat, which locks a third time. A
  // plain mutex would deadlock there.
  std::recursive_mutex mutex;
  hci::HciFlowControl* flow = nullptr;
  // True from the first advertising report of a period until LeAdvTimeout closes it. adv_start
  // describes a running period only in between.
  bool adv_open = false;
  pw::chrono::SystemClock::time_point adv_start;
  ble_adv_activities_t adv;
  std::unique_ptr<AlarmTimer> adv_timer;
  bool acl_open = false;
  pw::chrono::SystemClock::time_point acl_start;
  acl_data_activities_t acl;
  std::unique_ptr<AlarmTimer> acl_timer;
  // Counts HCI events of every kind since the last enable or disable. Closing a period does not
  // reset it, so the logged value is not that of the period alone.
  uint32_t event_count = 0;
};

namespace {

BtActivitiesLogger::State& S() {
  // Allocated once and never deleted, so a timer callback that runs late in process exit still
  // finds a live mutex.
  static auto* state = new BtActivitiesLogger::State();
  return *state;
}

}  // namespace

// Registration happens in the constructor body, when flow_ and callback_ are already set, so an
// event arriving at once finds a complete object. The destructor unregisters through the same
// pointer, so a non-null flow must outlive the watcher. A null flow gives a watcher that is never
// registered.
BtMetricsEventWatcher::BtMetricsEventWatcher(hci::HciFlowControl* flow, std::string label,
                                             uint8_t event_code, uint16_t opcode, Callback callback)
    : HciEventWatcher(std::move(label), event_code, opcode),
      flow_(flow),
      callback_(std::move(callback)) {
  if (flow_ != nullptr) flow_->RegisterEventWatcher(this);
}

BtMetricsEventWatcher::~BtMetricsEventWatcher() {
  if (flow_ != nullptr) flow_->UnregisterEventWatcher(this);
}

bool BtMetricsEventWatcher::OnEventReceive(const std::vector<uint8_t>& event) {
  // Calling an empty std::function would throw, so a watcher without a callback answers false.
  return callback_ ? callback_(event) : false;
}

BtActivitiesLogger& BtActivitiesLogger::GetInstance() {
  // Never destroyed, so the this pointer captured by the timers and watchers stays valid for the
  // life of the process.
  static auto* logger = new BtActivitiesLogger();
  return *logger;
}

void BtActivitiesLogger::OnBluetoothEnabled(hci::HciFlowControl* flow) {
  State& s = S();
  // An enable without a disable between: the earlier timers and watchers go
  // first, outside the mutex (a timer's destructor waits for its callback,
  // which takes it).
  std::unique_ptr<AlarmTimer> old_adv_timer;
  std::unique_ptr<AlarmTimer> old_acl_timer;
  {
    std::lock_guard lock(s.mutex);
    old_adv_timer = std::move(s.adv_timer);
    old_acl_timer = std::move(s.acl_timer);
  }
  old_adv_timer.reset();
  old_acl_timer.reset();
  watchers_.clear();
  {
    std::lock_guard lock(s.mutex);
    __android_log_print(ANDROID_LOG_INFO, kTag, "OnBluetoothEnabled");
    s.flow = flow;
    // Clearing the whole record also drops the running total, so totals count from this enable.
    // The histories and connected_devices_ are left alone; Reset clears those.
    s.adv = {};
    s.acl = {};
    s.adv_open = s.acl_open = false;
    s.event_count = 0;
    s.adv_timer = std::make_unique<AlarmTimer>([this] { LeAdvTimeout(); });
    if (!s.adv_timer->created()) {
      __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: cannot create le_adv_timer!",
                          "OnBluetoothEnabled");
    }
    s.acl_timer = std::make_unique<AlarmTimer>([this] { AclDataTimeout(); });
    if (!s.acl_timer->created()) {
      __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: cannot create acl_data_timer!",
                          "OnBluetoothEnabled");
    }
  }
  // Outside the activity mutex: registering takes the flow control's lock.
  watchers_.push_back(std::make_unique<BtMetricsEventWatcher>(
      flow, "CreateConnectCompleteEvent", 0x03, 0x0405, [this](const std::vector<uint8_t>& e) {
        // The handle is at bytes 3 and 4 and the address at 5 to 10, so eleven bytes are the least
        // that can be read.
        if (e.size() < 11) return false;
        std::lock_guard lock(S().mutex);
        // A connection handle has 12 bits, sent low byte first; the upper four bits of the second
        // byte are masked off. Bytes 2A 31 give 0x12A.
        const auto handle = static_cast<uint16_t>(e[3] | ((e[4] & 0x0F) << 8));
        tCONN_DEVICE device{handle, Address(e, 5), log_message_timestamp()};
        __android_log_print(ANDROID_LOG_INFO, kTag,
                            "CreateConnectCompleteEvent, conn_handle:%03hX, conn_bda: %s", handle,
                            device.bda.c_str());
        // Controllers reuse handles, so a new connection replaces whatever entry was stored under
        // the same number.
        connected_devices_[handle] = device;
        return false;
      }));
  watchers_.push_back(std::make_unique<BtMetricsEventWatcher>(
      flow, "DisConnectCompleteEvent", 0x05, 0x0406, [this](const std::vector<uint8_t>& e) {
        if (e.size() < 5) return false;
        std::lock_guard lock(S().mutex);
        const auto handle = static_cast<uint16_t>(e[3] | ((e[4] & 0x0F) << 8));
        auto it = connected_devices_.find(handle);
        // The disconnect event carries no address, so it is looked up before the entry is erased.
        // For a handle that was never stored, the log shows an empty address.
        const std::string bda = it == connected_devices_.end() ? "" : it->second.bda;
        __android_log_print(ANDROID_LOG_INFO, kTag,
                            "DisConnectCompleteEvent, conn_handle:%03hX, conn_bda: %s", handle,
                            bda.c_str());
        if (it != connected_devices_.end()) connected_devices_.erase(it);
        return false;
      }));
}

void BtActivitiesLogger::OnBluetoothDisabled() {
  State& s = S();
  {
    std::lock_guard lock(s.mutex);
    __android_log_print(ANDROID_LOG_INFO, kTag, "OnBluetoothDisabled");
    s.flow = nullptr;
    // Open periods are closed while their counters still exist, so the last one is logged and can
    // reach the history before the records are cleared below.
    LeAdvTimeout();
    AclDataTimeout();
  }
  // Done with the mutex released: a callback may be waiting for this mutex while the flow control
  // delivers an event, and removing watchers calls into that flow control.
  watchers_.clear();
  std::unique_ptr<AlarmTimer> adv_timer;
  std::unique_ptr<AlarmTimer> acl_timer;
  {
    std::lock_guard lock(s.mutex);
    s.adv = {};
    s.acl = {};
    s.event_count = 0;
    adv_timer = std::move(s.adv_timer);
    acl_timer = std::move(s.acl_timer);
  }
  // Destroyed outside the mutex: a timer's destructor waits for its running
  // callback, which takes the mutex.
  if (adv_timer) adv_timer->Disarm();
  if (acl_timer) acl_timer->Disarm();
}

// The packet comes without its type byte, so index 0 is the event code, the low handle byte or the
// low opcode byte. Each branch checks the length before it reads, and packets that are too short
// are dropped without a log line.
void BtActivitiesLogger::LogActivities(uint8_t type, const std::vector<uint8_t>& packet) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  if (type == kEvent) {
    // Counted before any filtering, so events that are not LE events, or are too short to parse,
    // are included.
    ++s.event_count;
    // 0x3E is the LE Meta event; its real kind is the subevent code in byte 2.
    if (packet.size() < 3 || packet[0] != 0x3E) return;
    const uint8_t sub_event = packet[2];
    // 0x02 is an advertising report and 0x0D its extended form. One event adds one to the count,
    // however many reports it bundles.
    if (sub_event == 0x02 || sub_event == 0x0D) {
      // Only the first report of a period sets the start; later ones just raise the count and
      // rearm the timer.
      if (!s.adv_open) {
        s.adv_open = true;
        s.adv_start = pw::chrono::SystemClock::now();
        s.adv.start_timestamp = log_message_timestamp();
      }
      ++s.adv.le_adv_count;
      // There is no timer before the first enable or after a disable. The report is still counted
      // then, but each one logs this error.
      if (!s.adv_timer || !s.adv_timer->ArmOnce(kQuiet)) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: cannot arm le_adv_timer!",
                            "LogActivities");
      }
    } else if (sub_event == 0x0A && packet.size() >= 15 && packet[3] == 0) {
      // After the zero status in byte 3 come the handle at 4 and 5, role at 6, address type at 7
      // and address at 8 to 13, all within the 15 bytes checked.
      const auto handle = static_cast<uint16_t>(packet[4] | ((packet[5] & 0x0F) << 8));
      tCONN_DEVICE device{handle, Address(packet, 8), log_message_timestamp()};
      __android_log_print(ANDROID_LOG_INFO, kTag,
                          "%s: LE Enhanced Connection Complete, conn_handle:%03hX, conn_bda: %s",
                          "LogActivities", handle, device.bda.c_str());
      connected_devices_[handle] = device;
    }
  } else if (type == kAcl) {
    if (packet.size() < 2) return;
    ++s.acl.acl_data_count;
    if (!s.acl_open) {
      s.acl_open = true;
      // The handle comes from the packet that opens the period. Packets on other handles in the
      // same period go into the same count without changing it.
      s.acl.conn_handle = static_cast<uint16_t>(packet[0] | ((packet[1] & 0x0F) << 8));
      s.acl_start = pw::chrono::SystemClock::now();
      s.acl.start_timestamp = log_message_timestamp();
    }
    if (!s.acl_timer || !s.acl_timer->ArmOnce(kQuiet)) {
      __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: cannot arm acl_data_timer!",
                          "LogActivities");
    }
  } else if (type == kCommand) {
    if (packet.size() < 2) return;
    // Opcodes are sent low byte first: bytes 41 20 give 0x2041.
    const auto opcode = static_cast<uint16_t>(packet[0] | (packet[1] << 8));
    if (opcode == 0x2041) {
      if (packet.size() < 12) return;
      const unsigned interval = packet[8] | (packet[9] << 8);
      const unsigned window = packet[10] | (packet[11] << 8);
      // A zero window gives ratio 0 instead of a division by zero, and so ends up as the other
      // mode. The division drops the remainder: an interval of 100 with a window of 24 still
      // counts as ratio 4.
      const unsigned ratio = window == 0 ? 0 : interval / window;
      const char* mode = ratio == 10  ? "%s: LOW_POWER ScanMode"
                         : ratio == 4 ? "%s: BALANCED ScanMode"
                         : ratio == 1 ? "%s: LOW_LATENCY ScanMode"
                                      : "%s: Other ScanMode";
      __android_log_print(ANDROID_LOG_INFO, kTag, mode, "LogActivities");
    } else if (opcode == 0x2043) {
      __android_log_print(ANDROID_LOG_INFO, kTag, "%s: LE Extended Create Connection",
                          "LogActivities");
    } else if (opcode == 0x2042) {
      // Byte 2 holds the parameter length, so the enable flag is byte 3 and four bytes are needed.
      if (packet.size() < 4) return;
      if (packet[3] == 0) {
        __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Disable LE Scanning, 0x%2hx",
                            "LogActivities", opcode);
      } else if (packet[3] == 1) {
        __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Enable LE Scanning, 0x%2hx",
                            "LogActivities", opcode);
      } else {
        __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Invalid Parameter of LE_Set_Scan_Enable",
                            "LogActivities");
      }
    }
  }
}

// Reached from the timer, from OnBluetoothDisabled and from the dump. With no period open it only
// disarms the timer, so an extra call neither logs nor counts anything.
void BtActivitiesLogger::LeAdvTimeout() {
  State& s = S();
  std::lock_guard lock(s.mutex);
  if (s.adv_open) {
    // Measured up to now, not to the last report, so a period closed by the timer includes the
    // quiet wait at its end.
    s.adv.duration_ms = MsSince(s.adv_start);
    s.adv.end_timestamp = log_message_timestamp();
    // Added before the record is logged or kept, so each row's total includes its own count:
    // periods of 30 and then 12 reports show totals of 30 and 42.
    s.adv.total_le_adv_count += s.adv.le_adv_count;
    __android_log_print(ANDROID_LOG_INFO, kTag,
                        "bt_power: LeAdvStat: %s - %s, duration: %u, le_adv_count: %u, "
                        "total_le_adv_count: %llu, total_event_count: %u",
                        s.adv.start_timestamp.c_str(), s.adv.end_timestamp.c_str(),
                        s.adv.duration_ms, s.adv.le_adv_count,
                        static_cast<unsigned long long>(s.adv.total_le_adv_count), s.event_count);
    // A shorter period is logged but not kept. Its reports stay in the total, so totals of
    // neighbouring history rows can differ by more than the row's own count.
    if (s.adv.duration_ms > kKeptPeriodMs) UpdateLeAdvStat(s.adv);
    s.adv.le_adv_count = 0;
    s.adv_open = false;
  }
  if (s.adv_timer) s.adv_timer->Disarm();
}

// Works like LeAdvTimeout on the ACL half of the state; the two periods open and close
// independently.
void BtActivitiesLogger::AclDataTimeout() {
  State& s = S();
  std::lock_guard lock(s.mutex);
  if (s.acl_open) {
    s.acl.duration_ms = MsSince(s.acl_start);
    s.acl.end_timestamp = log_message_timestamp();
    s.acl.total_acl_data_count += s.acl.acl_data_count;
    __android_log_print(ANDROID_LOG_INFO, kTag,
                        "bt_power: AclDataStat: %s - %s, conn_handle: %u, duration: %u, "
                        "acl_data_count: %u, total_acl_data_count: %llu, total_event_count: %u",
                        s.acl.start_timestamp.c_str(), s.acl.end_timestamp.c_str(),
                        s.acl.conn_handle, s.acl.duration_ms, s.acl.acl_data_count,
                        static_cast<unsigned long long>(s.acl.total_acl_data_count), s.event_count);
    // The comparison is strict, so a period of exactly kKeptPeriodMs is not kept.
    if (s.acl.duration_ms > kKeptPeriodMs) UpdateAclDataStat(s.acl);
    s.acl.acl_data_count = 0;
    s.acl_open = false;
  }
  if (s.acl_timer) s.acl_timer->Disarm();
}

void BtActivitiesLogger::UpdateLeAdvStat(const ble_adv_activities_t& record) {
  std::lock_guard lock(S().mutex);
  // The list stores a copy, so the caller can zero its live counters afterwards without changing
  // the kept row.
  AddToHistory(adv_history_, record);
}

void BtActivitiesLogger::UpdateAclDataStat(const acl_data_activities_t& record) {
  std::lock_guard lock(S().mutex);
  AddToHistory(acl_history_, record);
}

// Takes a finished record from the caller. Unlike the advertising and ACL records, it is kept
// whatever its duration.
void BtActivitiesLogger::UpdateVederWakelockStat(const veder_wakelock_stat_t& record) {
  std::lock_guard lock(S().mutex);
  __android_log_print(ANDROID_LOG_INFO, kTag,
                      "bt_power: TxWakeLockStat: %s - %s, duration: %u, tx_packet_count: %u, "
                      "total_tx_packet_count: %llu",
                      record.start_timestamp.c_str(), record.end_timestamp.c_str(),
                      record.duration_ms, record.tx_packet_count,
                      static_cast<unsigned long long>(record.total_tx_packet_count));
  AddToHistory(wakelock_history_, record);
}

void BtActivitiesLogger::DumpBtActivitiesStatistics(int fd) {
  std::lock_guard lock(S().mutex);
  // Closing the open periods lets current activity appear in the report if it lasted long enough.
  // It also splits that activity: the next packet starts a new period.
  LeAdvTimeout();
  AclDataTimeout();
  const std::string stars(45, '*');
  const std::string rule(45, '=');
  std::string text;
  auto line = [&text](const std::string& l) { text += l + "\n"; };
  line(stars);
  line("*   Begin Of Bluetooth Activities Reports   *");
  line(stars);
  line(rule);
  line(" 1. Connected devices Report :");
  line(rule);
  line("handle, bt address, timestamp");
  for (const auto& [handle, device] : connected_devices_) {
    __android_log_print(
        ANDROID_LOG_INFO, kTag, "%s: HCI_ACL: conn_handle: %03hx, bda: %s, created_timestamp: %s",
        "DumpBtActivitiesStatistics", handle, device.bda.c_str(), device.created_timestamp.c_str());
    // The report prints the handle in decimal while the log line above uses hex, so handle 02a
    // shows up here as 42.
    line(std::to_string(handle) + ", " + device.bda + ", " + device.created_timestamp);
  }
  line(rule);
  line(" 2. VeDer Tx Wakelock Report :");
  line(rule);
  line("start_timestamp, end_timestamp, during, tx_packet_count, total tx_packet_count");
  for (const auto& r : wakelock_history_) {
    line(r.start_timestamp + ", " + r.end_timestamp + ", " + std::to_string(r.duration_ms) + ", " +
         std::to_string(r.tx_packet_count) + ", " + std::to_string(r.total_tx_packet_count));
  }
  line(rule);
  line(" 3. VeDer ACL RX Data Report :");
  line(rule);
  line(
      "start_timestamp, end_timestamp, conn_handle, during, acl_rx_data_count, "
      "total_acl_rx_data_count");
  // Rows come out newest first, the order in which AddToHistory keeps them.
  for (const auto& r : acl_history_) {
    line(r.start_timestamp + ", " + r.end_timestamp + ", " + std::to_string(r.conn_handle) + ", " +
         std::to_string(r.duration_ms) + ", " + std::to_string(r.acl_data_count) + ", " +
         std::to_string(r.total_acl_data_count));
  }
  line(rule);
  line(" 4. BLE Advertising Report :");
  line(rule);
  line("start_timestamp, end_timestamp, duration, le_adv_count, total le_adv_count");
  for (const auto& r : adv_history_) {
    line(r.start_timestamp + ", " + r.end_timestamp + ", " + std::to_string(r.duration_ms) + ", " +
         std::to_string(r.le_adv_count) + ", " + std::to_string(r.total_le_adv_count));
  }
  line(stars);
  line("*    End Of Bluetooth Activities Reports    *");
  line(stars);
  (void)!write(fd, text.data(), text.size());
}

bool BtActivitiesLogger::HasConnectedDevices() {
  std::lock_guard lock(S().mutex);
  return !connected_devices_.empty();
}

std::vector<acl_data_activities_t> BtActivitiesLogger::AclHistory() {
  std::lock_guard lock(S().mutex);
  // The copy is made under the lock, so the caller can walk it while new records arrive. The
  // newest record comes first.
  return {acl_history_.begin(), acl_history_.end()};
}

std::vector<ble_adv_activities_t> BtActivitiesLogger::AdvHistory() {
  std::lock_guard lock(S().mutex);
  return {adv_history_.begin(), adv_history_.end()};
}

std::vector<veder_wakelock_stat_t> BtActivitiesLogger::WakelockHistory() {
  std::lock_guard lock(S().mutex);
  return {wakelock_history_.begin(), wakelock_history_.end()};
}

// Clears only the kept records and the device map. An open period, the running totals and the
// timers in State carry on.
void BtActivitiesLogger::Reset() {
  std::lock_guard lock(S().mutex);
  adv_history_.clear();
  acl_history_.clear();
  wakelock_history_.clear();
  connected_devices_.clear();
}

}  // namespace android::hardware::bluetooth::V1_1::btlinux::activity
