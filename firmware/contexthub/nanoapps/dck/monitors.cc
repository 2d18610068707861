// Turns Bluetooth LE events into two kinds of report: how confidently a connected device is
// approaching, and whether a device with a known address is present. For approach, a repeating
// timer starts RSSI reads, and each result passes through RssiFlow and ToConfidence before a
// change is reported. For presence, a scan fills a cache of advertisements that is matched against
// the clients, while a keepalive timer finds those no longer heard. The owner must pass events to
// each HandleEvent. Timer cookies are addresses of members, so a monitor must stay in place while
// its timer runs.
#define PW_LOG_MODULE_NAME "MotionGating"

#include "dck/monitors.h"

#include <algorithm>
#include <cstring>

#include "dck/motion.h"
#include "pw_log/log.h"

namespace dck {
namespace {

// Serves two ends: as a client's threshold it means that no limit applies, and as a report's RSSI
// that there is no reading.
constexpr int8_t kRssiNone = 127;

uint64_t Now() { return chreGetTime(); }

// Sums up to three of the newest readings and subtracts as many of the oldest. With three or fewer
// readings both sums cover the same ones and the result is 0; with four or five the shared ones
// cancel. A full ring of six that rises by 1 each time gives 3 * 3 = 9, and one of twelve gives 3
// * 9 = 27.
template <typename Queue>
int WindowSumDelta(const Queue& ring) {
  const size_t n = ring.size();
  const size_t k = std::min<size_t>(n, 3);
  int newest = 0, oldest = 0;
  for (size_t i = 0; i < k; ++i) {
    newest += ring[n - 1 - i];
    oldest += ring[i];
  }
  return newest - oldest;
}

}  // namespace

// --- RSSI history ---

void RssiFlow::Reset() {
  slow_ = RssiRing<12>{};
  fast_ = RssiRing<6>{};
  // The seed counts as a reading. First readings of -60, -60, -60 give -180 - (-120) = -60, so a
  // new client doesn't start out as approaching.
  slow_.Push(0);
  fast_.Push(0);
}

void RssiFlow::Push(int rssi) {
  // Checked before the narrowing to int8_t, so each stored value fits. A rejected reading leaves
  // both rings alone, which keeps them fed with the same values.
  if (rssi < -127 || rssi > 20) return;
  slow_.Push(static_cast<int8_t>(rssi));
  fast_.Push(static_cast<int8_t>(rssi));
}

int RssiFlow::SlowDelta() const { return WindowSumDelta(slow_); }
int RssiFlow::FastDelta() const { return WindowSumDelta(fast_); }

// Picks the next level from the current one and the two deltas, without changing the client. Entry
// rules run from the highest level down, so a client can jump from none to high at once. One
// window above the limit is enough to rise.
ApproachConfidence ToConfidence(const ApproachMonitorClient& c, int slow, int fast) {
  const ApproachConfidence current = c.confidence;
  if (current < kHigh && (slow > c.high_entry || fast > c.high_entry)) return kHigh;
  if (current < kMedium && (slow > c.medium_entry || fast > c.medium_entry)) return kMedium;
  if (current < kLow && (slow > c.low_entry || fast > c.low_entry)) return kLow;
  // Exit rules run from the lowest level up, so high can fall straight to none. Both windows must
  // be below the limit; a delta equal to it keeps the level.
  if (current >= kLow && slow < c.low_exit && fast < c.low_exit) return kNone;
  if (current >= kMedium && slow < c.medium_exit && fast < c.medium_exit) return kLow;
  if (current >= kHigh && slow < c.high_exit && fast < c.high_exit) return kMedium;
  return current;
}

// --- Approach monitor ---

ApproachMonitor::ApproachMonitor(uint32_t ble_capabilities)
    : rssi_read_supported_((ble_capabilities & kBleCapabilityReadRssi) != 0) {
  if (!rssi_read_supported_) PW_LOG_WARN("BLE read rssi not supported.");
}

ApproachMonitor::~ApproachMonitor() {
  // A timer left running would go on sending the address of a member that no longer exists.
  if (poll_timer_ != CHRE_TIMER_INVALID) chreTimerCancel(poll_timer_);
}

// Refuses an invalid handle, a handle already present and a full table.
bool ApproachMonitor::AddClient(const ApproachMonitorClient& client) {
  if (!IsValidConnectionHandle(client.conn_handle) ||
      FindClientIndex(client.conn_handle) < kMaxClients) {
    return false;
  }
  // A slot with handle 0xFFFF is free, so the same search finds room for a new client.
  const size_t slot = FindClientIndex(0xFFFF);
  if (slot >= kMaxClients) return false;
  clients_[slot] = client;
  // The caller's limits and rates are kept but its running state is not: a client starts disabled,
  // at none, with a fresh history.
  clients_[slot].enabled = false;
  clients_[slot].confidence = kNone;
  clients_[slot].flow.Reset();
  return true;
}

// Returns kMaxClients when nothing matches, so callers must test the result before using it as an
// index.
size_t ApproachMonitor::FindClientIndex(uint16_t handle) const {
  for (size_t i = 0; i < kMaxClients; ++i) {
    if (clients_[i].conn_handle == handle) return i;
  }
  return kMaxClients;
}

size_t ApproachMonitor::GetActiveRssiClientsCount() const {
  size_t count = 0;
  for (const auto& client : clients_) count += client.conn_handle != 0xFFFF && client.enabled;
  return count;
}

// Fits the single poll timer to the enabled clients, using the shortest rate among them: with 500
// and 200 ms, all are polled every 200 ms. Must run after each change of an enabled flag.
void ApproachMonitor::UpdateMonitorState() {
  uint32_t period = UINT32_MAX;
  bool wanted = false;
  for (const auto& client : clients_) {
    if (client.conn_handle == 0xFFFF || !client.enabled) continue;
    wanted = true;
    period = std::min(period, client.poll_rate_ms);
  }
  // With nobody to poll, the old period is kept, so the comparison below depends on polling_
  // alone.
  if (!wanted) period = poll_period_ms_;
  // Restarting an unchanged timer would push the next poll back.
  if (wanted == polling_ && period == poll_period_ms_) return;
  if (poll_timer_ != CHRE_TIMER_INVALID) chreTimerCancel(poll_timer_);
  poll_timer_ = CHRE_TIMER_INVALID;
  poll_period_ms_ = period;
  polling_ = wanted;
  if (polling_) {
    // Widened before the multiplication, since in 32 bits anything from 4295 ms up would overflow
    // in nanoseconds. The false makes the timer repeat.
    poll_timer_ = chreTimerSet(uint64_t{poll_period_ms_} * 1'000'000, &poll_timer_, false);
  }
}

void ApproachMonitor::ReadRssiClients() {
  for (auto& client : clients_) {
    if (client.conn_handle == 0xFFFF || !client.enabled) continue;
    // The slot's address goes along as the cookie, which HandleRssiReadEvent compares when the
    // result arrives.
    if (!chreBleReadRssiAsync(client.conn_handle, &client)) {
      PW_LOG_WARN("chreBleReadRssiAsync() failed. Will retry at the next poll");
    }
  }
}

bool ApproachMonitor::HandleEvent(uint16_t event_type, const void* data) {
  if (event_type == kEventTimer) {
    // Another timer's event is declined, so the caller can offer it elsewhere.
    if (data != &poll_timer_) return false;
    ReadRssiClients();
    return true;
  }
  if (event_type == kEventBleRssiRead) {
    HandleRssiReadEvent(*static_cast<const chreBleReadRssiEvent*>(data));
    return true;
  }
  PW_LOG_WARN("Unknown approach monitor event_type: %d", event_type);
  return false;
}

void ApproachMonitor::HandleRssiReadEvent(const chreBleReadRssiEvent& event) {
  if (!event.result.success || event.result.errorCode != 0) {
    PW_LOG_WARN("Rssi read event failed: conn_handle(0x%hx) return_code(%u) cookie(%p) rssi(%d)",
                event.connectionHandle, static_cast<unsigned>(event.result.errorCode),
                event.result.cookie, event.rssi);
    return;
  }
  const size_t index = FindClientIndex(event.connectionHandle);
  if (index >= kMaxClients) {
    PW_LOG_WARN("Connection handle 0x%hx doesn't exist", event.connectionHandle);
    return;
  }
  // The handle alone isn't enough: a read started for one slot must not feed the history of
  // another slot that holds the same handle by now.
  if (event.result.cookie != &clients_[index]) {
    PW_LOG_WARN("Cookie doesn't match client address for connection handle 0x%hx",
                event.connectionHandle);
    return;
  }
  OnRssi(index, event.rssi);
}

// The index isn't checked here and must be below kMaxClients. A reading that Push rejects still
// leads to a new evaluation, on the old history.
void ApproachMonitor::OnRssi(size_t index, int rssi) {
  ApproachMonitorClient& client = clients_[index];
  client.flow.Push(rssi);
  const ApproachConfidence next =
      ToConfidence(client, client.flow.SlowDelta(), client.flow.FastDelta());
  const bool changed = next != client.confidence;
  // Stored before the report, because ReportConfidence takes the level from the client.
  client.confidence = next;
  if (changed) ReportConfidence(client);
}

void ApproachMonitor::ReportConfidence(const ApproachMonitorClient& client) {
  // Changes that end below the client's report level are silent: with a report level of medium, a
  // fall from high to low makes no callback.
  if (client.confidence >= client.report_confidence && callback_ != nullptr) {
    callback_->OnApproachConfidenceEvent(true, client.conn_handle, client.confidence);
  }
}

bool ApproachMonitor::Enable(uint16_t handle) {
  if (!IsValidConnectionHandle(handle)) {
    PW_LOG_WARN("Invalid connection handle %#hx", handle);
    return false;
  }
  const size_t index = FindClientIndex(handle);
  if (index >= kMaxClients) {
    PW_LOG_WARN("Connection handle doesn't exist");
    return false;
  }
  if (clients_[index].enabled) {
    PW_LOG_INFO("APPROACH monitor was already enabled");
    return true;
  }
  // Set before UpdateMonitorState, which looks only at enabled clients.
  clients_[index].enabled = true;
  PW_LOG_INFO("Connection handle was enabled 0x%hx", handle);
  UpdateMonitorState();
  return true;
}

bool ApproachMonitor::Disable(uint16_t handle) {
  if (!IsValidConnectionHandle(handle)) {
    PW_LOG_WARN("Invalid connection handle %#hx", handle);
    return false;
  }
  const size_t index = FindClientIndex(handle);
  if (index >= kMaxClients) {
    PW_LOG_WARN("Connection handle doesn't exist");
    return false;
  }
  ApproachMonitorClient& client = clients_[index];
  if (!client.enabled) {
    PW_LOG_INFO("APPROACH monitor was already disabled");
    return true;
  }
  // The level returns to none while the client is still enabled. The callback follows only if the
  // client's report level admits none.
  if (client.confidence != kNone) {
    client.confidence = kNone;
    ReportConfidence(client);
  }
  client.enabled = false;
  PW_LOG_INFO("Connection handle was disabled 0x%hx", handle);
  UpdateMonitorState();
  return true;
}

void ApproachMonitor::EnableAll() {
  for (const auto& client : clients_) {
    // Each call recomputes the poll period, so the timer may be set more than once during the
    // loop.
    if (client.conn_handle != 0xFFFF && !client.enabled) Enable(client.conn_handle);
  }
}

void ApproachMonitor::DisableAll() {
  for (const auto& client : clients_) {
    if (client.conn_handle != 0xFFFF && client.enabled) Disable(client.conn_handle);
  }
}

// --- Presence monitor ---

PresenceMonitor::PresenceMonitor(uint32_t ble_capabilities)
    : scan_supported_((ble_capabilities & kBleCapabilityScan) != 0),
      batching_((ble_capabilities & kBleCapabilityBatching) != 0),
      report_delay_ms_(batching_ ? 1000 : 0) {
  if (!scan_supported_) PW_LOG_WARN("BLE scan not supported.");
}

PresenceMonitor::~PresenceMonitor() { StopKeepaliveTimer(); }

bool PresenceMonitor::AddClient(const PresenceClient& client) {
  // Both lists are checked before either grows, which keeps clients_ and filters_ the same length
  // and in the same order.
  if (clients_.full() || filters_.full()) return false;
  clients_.push_back(client);
  chreBleBroadcasterAddressFilter filter;
  // The filter gets only the address here; the address type is compared later, in
  // MatchAddressType.
  std::memcpy(filter.broadcasterAddress, client.address, sizeof(filter.broadcasterAddress));
  filters_.push_back(filter);
  return true;
}

size_t PresenceMonitor::CountByState(PresenceState state) const {
  size_t count = 0;
  for (size_t i = 0; i < clients_.size(); ++i) count += clients_[i].state == state;
  return count;
}

bool PresenceMonitor::Start() {
  if (!scan_supported_) {
    PW_LOG_WARN("Failed to start BLE scan on an unsupported device");
    return false;
  }
  if (filters_.size() == 0) return false;
  chreBleScanFilterV1_9 filter{};
  // The scan itself applies no RSSI limit, because each client has its own, applied in
  // HandleAdvReports.
  filter.rssiThreshold = CHRE_BLE_RSSI_THRESHOLD_NONE;
  filter.genericFilterCount = 0;
  filter.genericFilters = nullptr;
  filter.broadcasterAddressFilterCount = static_cast<uint8_t>(filters_.size());
  filter.broadcasterAddressFilters = filters_.data();
  if (!chreBleStartScanAsyncV1_9(scan_mode_, report_delay_ms_, &filter, nullptr)) {
    PW_LOG_WARN("Failed to start BLE scan");
    return false;
  }
  PW_LOG_INFO("Succeeded to start BLE scan");
  // Set as soon as the request is accepted. If the start fails later, the async result in
  // HandleEvent takes it back.
  scanning_ = true;
  StartKeepaliveTimer();
  return true;
}

void PresenceMonitor::Stop() {
  if (!scanning_) return;
  if (chreBleStopScanAsync()) {
    PW_LOG_INFO("Succeeded Stop BLE scan.");
    scanning_ = false;
  } else {
    PW_LOG_WARN("Failed to stop BLE scan");
  }
  // The timer stops even if the stop request is refused; scanning_ then stays true, so a later
  // Stop tries again.
  StopKeepaliveTimer();
}

void PresenceMonitor::StartKeepaliveTimer() {
  // Cancelling first keeps a second Start from leaving two timers running.
  StopKeepaliveTimer();
  keepalive_timer_ = chreTimerSet(keepalive_ms_ * 1'000'000, &keepalive_timer_, false);
  if (keepalive_timer_ == CHRE_TIMER_INVALID) {
    PW_LOG_WARN("Error in configuring keepalive timer.");
  }
}

void PresenceMonitor::StopKeepaliveTimer() {
  if (keepalive_timer_ != CHRE_TIMER_INVALID) chreTimerCancel(keepalive_timer_);
  keepalive_timer_ = CHRE_TIMER_INVALID;
}

bool PresenceMonitor::HandleEvent(uint16_t event_type, const void* data) {
  switch (event_type) {
    case kEventBleAsyncResult: {
      const auto* result = static_cast<const chreAsyncResult*>(data);
      if (result->errorCode == 0) return true;
      if (result->requestType == CHRE_BLE_REQUEST_TYPE_STOP_SCAN) {
        PW_LOG_WARN("Failed in ble request to stop scan, code(%u)",
                    static_cast<unsigned>(result->errorCode));
      } else if (result->requestType == CHRE_BLE_REQUEST_TYPE_START_SCAN) {
        PW_LOG_WARN("Failed in ble request to start scan, code(%u)",
                    static_cast<unsigned>(result->errorCode));
        if (scanning_) {
          scanning_ = false;
          StopKeepaliveTimer();
        }
      }
      return true;
    }
    case kEventBleAdvertisement: {
      const auto* event = static_cast<const chreBleAdvertisementEvent*>(data);
      for (uint16_t i = 0; i < event->numReports; ++i) Push(event->reports[i]);
      // Without batching, reports are matched at once. With it they collect in the cache until the
      // batch complete event.
      if (!batching_) HandleAdvReports();
      return true;
    }
    case kEventBleFlushComplete:
      return true;
    case kEventBleBatchComplete:
      PW_LOG_DEBUG("Received batch complete event");
      HandleAdvReports();
      return true;
    case kEventTimer:
      if (data != &keepalive_timer_) return false;
      UpdateClientsOnTimer();
      return true;
    default:
      PW_LOG_WARN("Unknown scan control event_type: %d", event_type);
      return false;
  }
}

// Merges a report into a cached one with the same address type, address and data, keeping the
// latest RSSI and the later timestamp. Data is compared only up to kMaxReportData bytes, so
// payloads that differ beyond that count as equal.
void PresenceMonitor::Push(const chreBleAdvertisingReport& report) {
  const uint16_t length = std::min<uint16_t>(report.dataLength, kMaxReportData);
  const uint8_t* bytes = report.data;
  for (size_t i = 0; i < cache_.size(); ++i) {
    CachedReport& cached = cache_[i];
    if (cached.address_type == report.addressType &&
        std::memcmp(cached.address, report.address, 6) == 0 && cached.data_length == length &&
        (length == 0 || (bytes != nullptr && std::memcmp(cached.data, bytes, length) == 0))) {
      cached.rssi = report.rssi;
      if (report.timestamp > cached.timestamp) cached.timestamp = report.timestamp;
      return;
    }
  }
  // A full cache drops only new entries; repeats of cached ones were already merged above.
  if (cache_.full()) {
    PW_LOG_WARN("Pushes advertise report failed!");
    return;
  }
  CachedReport cached{};
  cached.timestamp = report.timestamp;
  cached.address_type = report.addressType;
  std::memcpy(cached.address, report.address, 6);
  cached.rssi = report.rssi;
  cached.data_length = bytes == nullptr ? 0 : length;
  if (cached.data_length > 0) std::memcpy(cached.data, bytes, cached.data_length);
  cache_.push_back(cached);
}

bool PresenceMonitor::MatchAddressType(const PresenceClient& client, uint8_t report_type,
                                       const uint8_t* address) {
  if (client.address_type == 0) return report_type == 0 || report_type == 2;
  if (client.address_type == 1) {
    // The top two bits of the first address byte choose the report type: 0x4A >> 6 is 1 and needs
    // type 1, while 0xC5 >> 6 is 3 and needs type 3.
    return (address[0] >> 6) == 1 ? report_type == 1 : report_type == 3;
  }
  PW_LOG_WARN("Invalid client address type=0x%hhx", client.address_type);
  return false;
}

void PresenceMonitor::HandleAdvReports() {
  for (size_t r = 0; r < cache_.size(); ++r) {
    const CachedReport& report = cache_[r];
    for (size_t c = 0; c < clients_.size(); ++c) {
      PresenceClient& client = clients_[c];
      if (!MatchAddressType(client, report.address_type, report.address) ||
          std::memcmp(client.address, report.address, 6) != 0) {
        continue;
      }
      // With a limit of -85, a report at -85 counts and one at -86 doesn't. A missing reading is
      // 127 and would pass the comparison, so it is ruled out by name. A skipped report doesn't
      // renew last_seen_ns.
      if (client.rssi_threshold != kRssiNone &&
          (report.rssi == kRssiNone || report.rssi < client.rssi_threshold)) {
        continue;
      }
      // The time of the report, not of this call, since a batched report may have waited in the
      // cache.
      client.last_seen_ns = report.timestamp;
      if (client.state != PresenceState::kPresent) {
        client.state = PresenceState::kPresent;
        if (callback_ != nullptr) callback_->OnPresenceStateEvent(client, true);
      }
    }
  }
  // Emptied so that the next pass doesn't count old reports again.
  cache_.resize(0);
}

void PresenceMonitor::UpdateClientsOnTimer() {
  const uint64_t now = Now();
  for (size_t i = 0; i < clients_.size(); ++i) {
    PresenceClient& client = clients_[i];
    // A client never heard is lost at the first tick. For a present one, the test that now is
    // later guards the unsigned subtraction, which would wrap to a huge age otherwise. An age
    // equal to the timeout isn't lost yet. Absent clients are passed over, so each loss is
    // reported once.
    const bool lost = client.state == PresenceState::kUnknown ||
                      (client.state == PresenceState::kPresent && now > client.last_seen_ns &&
                       now - client.last_seen_ns > lost_timeout_ms_ * 1'000'000);
    if (!lost) continue;
    client.state = PresenceState::kAbsent;
    if (callback_ != nullptr) callback_->OnPresenceStateEvent(client, false);
  }
}

}  // namespace dck
