/*
 * Carries digital-key requests from binder clients and from a nanoapp to the Bluetooth controller
 * as vendor commands, and routes the controller's reports back. Client calls change the shared
 * State under its mutex and send through the flow control after releasing it. Time-sync reports go
 * to the client registered for the address; presence and confidence reports go to the nanoapp
 * while no client has started that kind of report. OnBluetoothEnabled must run first, as it stores
 * the flow control and registers the watchers; OnBluetoothDisabled withdraws both and forgets the
 * clients.
 */
#include "bluetooth_hal/legacy/ccc/bluetooth_ccc.h"

#include <fcntl.h>

#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "android/log.h"
#include "bluetooth_hal/extensions/ccc/callback_death_recipient.h"
#include "bluetooth_hal/extensions/ccc/ccc_hci_formats.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "chre_host/host_protocol_host.h"
#include "chre_host/socket_client.h"
#include "dck.pb.h"
#include "flatbuffers/flatbuffers.h"
#include "vek/shared/nanoapp_ids.h"

namespace vendor::norvale::bluetooth_ext::ccc::aidl::implementation {
namespace {

namespace formats = ::bluetooth_hal::extensions::ccc;
namespace ext = ::aidl::vendor::norvale::bluetooth_ext;
using Address = std::array<uint8_t, 6>;
using Callback = BluetoothCcc::Callback;
using Recipient = formats::CallbackDeathRecipient<Callback>;

constexpr char kTag[] = "veder.aidl.ccc";
// Addresses outgoing messages and also filters incoming ones, together with kHostEndpoint.
constexpr uint64_t kNanoappId = vek::nanoapp_ids::kMotionGating;
constexpr uint16_t kHostEndpoint = 0x9028;
constexpr uint32_t kEventMessageType = 3;
constexpr size_t kTimesyncReadSize = 20;
// The three event sizes count the whole event, including the event code and length bytes in front
// of the parameters.
constexpr size_t kTimesyncEventSize = 25;
constexpr size_t kPresenceEventSize = 11;
constexpr size_t kConfidenceEventSize = 6;
// Used as both the scan interval and the scan window of presence reports that clients start; the
// nanoapp supplies its own values.
constexpr uint16_t kPresenceScan = 1000;
constexpr uint16_t kPresenceLostTimeout = 5;
// Longest wait for the socket mutex, so that a stuck connection attempt cannot block enabling or
// disabling Bluetooth without end.
constexpr auto kSocketWait = std::chrono::seconds(4);
// More latched times than a toggle count (8 bits) can tell apart.
constexpr int kMaxStaleTimes = 256;

#define LOGI(...) __android_log_print(ANDROID_LOG_INFO, kTag, __VA_ARGS__)
#define LOGW(...) __android_log_print(ANDROID_LOG_WARN, kTag, __VA_ARGS__)
#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, kTag, __VA_ARGS__)
#define LOGD(...) __android_log_print(ANDROID_LOG_DEBUG, kTag, __VA_ARGS__)

// Formats for the log: {0xff, 0x01} becomes "ff 01", and an empty vector an empty string. Four
// characters hold the space, two digits and the terminator.
std::string Bytes(const std::vector<uint8_t>& bytes) {
  std::string text;
  char hex[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(hex, sizeof(hex), i == 0 ? "%02x" : " %02x", bytes[i]);
    text += hex;
  }
  return text;
}

// The byte order stays as it is in both directions; ToFormat and FromFormat change only the type.
formats::BluetoothAddress ToFormat(const Address& address) {
  formats::BluetoothAddress out;
  std::copy(address.begin(), address.end(), out.begin());
  return out;
}
Address FromFormat(const formats::BluetoothAddress& address) {
  Address out{};
  std::copy(address.begin(), address.end(), out.begin());
  return out;
}
std::vector<uint8_t> AddressBytes(const Address& address) {
  return std::vector<uint8_t>(address.begin(), address.end());
}
// The 64-bit form of the nanoapp's messages: display order, first byte high.
uint64_t AddressToUint64(const Address& address) {
  // 11:22:33:44:55:66 becomes 0x112233445566, which leaves the upper 16 bits zero.
  uint64_t value = 0;
  for (uint8_t byte : address) value = (value << 8) | byte;
  return value;
}
// Inverse of AddressToUint64: takes the lowest byte first and fills the array from its end. Bits
// above the lower 48 are dropped.
Address AddressFromUint64(uint64_t value) {
  Address address{};
  // Testing before decrementing lets the unsigned index reach 0 and stop there, where a check of i
  // >= 0 would hold forever.
  for (size_t i = address.size(); i-- > 0;) {
    address[i] = static_cast<uint8_t>(value & 0xFF);
    value >>= 8;
  }
  return address;
}

// Works on the integer value because a binder client can send a number outside the enum; such a
// value becomes kUndefined.
formats::CccLmpEventId ToFormatId(BluetoothCcc::LmpEventId id) {
  switch (static_cast<int>(id)) {
    case 0:
      return formats::CccLmpEventId::kConnectInd;
    case 1:
      return formats::CccLmpEventId::kLlPhyUpdateInd;
    default:
      return formats::CccLmpEventId::kUndefined;
  }
}

struct Registration {
  // An event reaches the callback only if its identifier is in this set, even when the address
  // matches.
  std::set<BluetoothCcc::LmpEventId> ids;
  std::shared_ptr<Callback> callback;
};

// The addresses a client callback registered, and the watch on its process.
struct DeathWatch {
  std::shared_ptr<Callback> callback;
  // When the last address is removed from the set, the watch leaves State::deaths.
  std::set<Address> addresses;
  std::shared_ptr<Recipient> recipient;
};

class SocketCallbacks;

// The service's process-wide state (see the header for its lock).
struct State {
  // Client callbacks and flow-control sends happen after this mutex is released. It is not
  // recursive, so a callback that called straight back into the service would otherwise block on
  // it.
  std::mutex mutex;
  // Not owned. Null while Bluetooth is disabled, which is what makes the client calls refuse.
  HciFlowControl* flow_control = nullptr;
  std::map<Address, Registration> registrations;
  std::vector<std::shared_ptr<DeathWatch>> deaths;
  // Callbacks of registrations whose answer has not arrived yet, oldest first.
  std::deque<std::shared_ptr<Callback>> pending;
  // How many latched times have been read since the last enable; it is raised to a report's toggle
  // count as reports arrive.
  int32_t toggle_counter = 0;
  uint64_t last_latched = 0;
  // Whether this map is empty also decides the route: with no entries, presence reports go to the
  // nanoapp. The confidence map works the same way.
  std::map<Address, std::shared_ptr<Callback>> presence;
  std::map<uint16_t, std::shared_ptr<Callback>> confidence;

  // Serialises connecting and disconnecting the socket, apart from the state mutex, so that a slow
  // connection does not hold up client calls. It is timed to let the caller give up.
  std::timed_mutex socket_mutex;
  android::chre::SocketClient socket;
  std::shared_ptr<SocketCallbacks> socket_callbacks;
};

// Allocated once and not freed, so that threads still running at process exit do not meet a
// destroyed mutex or map.
State& state() {
  static auto* s = new State();
  return *s;
}

// Time-sync commands, additions as well as removals, that have been counted but not yet answered.
// OnEventReceive turns away answers while it is zero.
std::atomic<int32_t>& in_flight() {
  static std::atomic<int32_t> count{0};
  return count;
}

// Hands a command to the flow control, when there is one.
void Send(HciFlowControl* flow, const std::vector<uint8_t>& command) {
  if (flow != nullptr) flow->Send(HciFlowControl::kCommand, command.data(), command.size());
}

// Takes a snapshot for the commands the nanoapp asks for. The result may be null, in which case
// Send drops the command.
HciFlowControl* Flow() {
  std::lock_guard lock(state().mutex);
  return state().flow_control;
}

// Binder byte arrays can have any length, so anything but exactly 6 bytes is refused, and the
// output is then left untouched.
bool ToAddress(const std::vector<uint8_t>& bytes, Address& address) {
  if (bytes.size() != address.size()) return false;
  std::copy(bytes.begin(), bytes.end(), address.begin());
  return true;
}

ndk::ScopedAStatus Refused() {
  return ndk::ScopedAStatus::fromExceptionCode(BluetoothCcc::kRefused);
}

// Wraps the serialised protobuf in a flatbuffer envelope addressed to the nanoapp. The 64 is only
// the builder's starting size; it grows when needed. A failed send is logged and the event is
// lost, without a retry.
void SendToNanoapp(const dck::Event& event) {
  const std::string payload = event.SerializeAsString();
  flatbuffers::FlatBufferBuilder builder(64);
  ::chre::HostProtocolCommon::encodeNanoappMessage(builder, kNanoappId, kEventMessageType,
                                                   kHostEndpoint, payload.data(), payload.size(),
                                                   0xFFFFFFFF, 0xFFFFFFFF, false, false, 0);
  LOGI("Sending message to nanoapp (%u bytes w/%zu bytes of payload)", builder.GetSize(),
       payload.size());
  if (!state().socket.sendMessage(builder.GetBufferPointer(), builder.GetSize())) {
    LOGE("Failed to send message");
  }
}

// Takes the place of the client callback when no client has started a presence report.
void sendPresenceReportMessageToNanoapp(const Address& address, uint8_t type, uint8_t report) {
  dck::Event event;
  dck::ProximityPresenceReport* message = event.mutable_proximity_presence_report();
  message->set_address(AddressToUint64(address));
  message->set_address_type(type);
  message->set_presence_code(static_cast<dck::ProximityPresenceCode>(report));
  SendToNanoapp(event);
}

void sendConfidenceReportMessageToNanoapp(uint16_t handle, uint8_t level) {
  dck::Event event;
  dck::ApproachConfidenceReport* message = event.mutable_approach_confidence_report();
  message->set_error_code(dck::ERROR_NONE);
  message->set_conn_handle(handle);
  message->set_confidence(static_cast<dck::ApproachConfidenceLevel>(level));
  SendToNanoapp(event);
}

// Returns either a literal or the caller's buffer, so the result must not outlive that buffer.
// Eight characters are enough, since the largest value is "255". ConfidenceText follows the same
// scheme.
const char* PresenceText(uint8_t report, char* buffer, size_t size) {
  switch (report) {
    case 0:
      return "UNSPECIFIED";
    case 1:
      return "ABSENCE";
    case 2:
      return "PRESENCE";
    default:
      std::snprintf(buffer, size, "%u", report);
      return buffer;
  }
}

const char* ConfidenceText(uint8_t level, char* buffer, size_t size) {
  switch (level) {
    case 0:
      return "NONE";
    case 1:
      return "LOW";
    case 2:
      return "MED";
    case 3:
      return "HIGH";
    default:
      std::snprintf(buffer, size, "%u", level);
      return buffer;
  }
}

// Decodes the report, picks its receiver under the lock and delivers it after the lock is
// released. Returns false only for a malformed event; a report that nobody receives still gives
// true.
bool HandlePresenceReport(const std::vector<uint8_t>& event) {
  LOGI("%s: Recv VSE <%s>", "handlePresenceReportEvent", Bytes(event).c_str());
  const formats::PresenceReportEvent report(formats::HalPacket(event),
                                            formats::Generation::kLegacy);
  // Comes before the first getter, so no field is taken from an event of the wrong length.
  if (event.size() != kPresenceEventSize || !report.IsValid()) {
    LOGE("%s: packet length not correct.", "handlePresenceReportEvent");
    return false;
  }
  const Address address = FromFormat(report.GetAddress());
  const uint8_t code = static_cast<uint8_t>(report.GetPresenceReport());
  char number[8];
  LOGI("Recv address: <%s>,address type: %u,Presence Report: %s", addressToString(address).c_str(),
       report.GetAddressType(), PresenceText(code, number, sizeof(number)));
  std::shared_ptr<Callback> callback;
  bool to_nanoapp = false;
  {
    std::lock_guard lock(state().mutex);
    // With no client at all the nanoapp gets the report. Once one client has started address A, a
    // report for address B matches no entry and goes to neither the client nor the nanoapp.
    if (state().presence.empty()) {
      to_nanoapp = true;
    } else if (auto it = state().presence.find(address); it != state().presence.end()) {
      // Copying the pointer keeps the callback alive for the call below, even if a stop on another
      // thread erases the entry meanwhile.
      callback = it->second;
    }
  }
  if (to_nanoapp) {
    sendPresenceReportMessageToNanoapp(address, report.GetAddressType(), code);
  } else if (callback != nullptr &&
             !callback
                  ->onPresenceReportGenerated(AddressBytes(address),
                                              static_cast<int8_t>(report.GetAddressType()),
                                              static_cast<ext::PresenceReport>(code))
                  .isOk()) {
    LOGW("%s: Unable to callback presence report", "handlePresenceReportEvent");
  }
  return true;
}

// Same path as the presence report, but looked up by connection handle instead of address.
bool HandleConfidenceReport(const std::vector<uint8_t>& event) {
  LOGI("%s: Recv VSE <%s>", "handleConfidenceReportEvent", Bytes(event).c_str());
  const formats::ConfidenceReportEvent report(formats::HalPacket(event),
                                              formats::Generation::kLegacy);
  if (event.size() != kConfidenceEventSize || !report.IsValid()) {
    LOGE("%s: packet length not correct.", "handleConfidenceReportEvent");
    return false;
  }
  const uint16_t handle = report.GetConnectionHandle();
  const uint8_t level = static_cast<uint8_t>(report.GetConfidenceLevel());
  char number[8];
  LOGI("Recv connection handle: <%u>,Confidence Report: %s", handle,
       ConfidenceText(level, number, sizeof(number)));
  std::shared_ptr<Callback> callback;
  bool to_nanoapp = false;
  {
    std::lock_guard lock(state().mutex);
    // An entry for a single handle is enough to keep the reports of other handles from the nanoapp
    // as well.
    if (state().confidence.empty()) {
      to_nanoapp = true;
    } else if (auto it = state().confidence.find(handle); it != state().confidence.end()) {
      callback = it->second;
    }
  }
  if (to_nanoapp) {
    sendConfidenceReportMessageToNanoapp(handle, level);
  } else if (callback != nullptr &&
             !callback
                  ->onConfidenceReportGenerated(handle, static_cast<ext::ConfidenceLevel>(level))
                  .isOk()) {
    LOGW("%s: Unable to callback Confidence report", "handleConfidenceReportEvent");
  }
  return true;
}

// Pairs the controller's time of a link event with the system time latched for it, and gives both
// to the client registered for the address and event type.
bool HandleTimesyncEvent(const std::vector<uint8_t>& event) {
  LOGI("%s: Recv VSE <%s>", "handleCccSpecificEvent", Bytes(event).c_str());
  if (event.size() != kTimesyncEventSize) {
    LOGE("%s: packet length not correct.", "handleCccSpecificEvent");
    return false;
  }
  const formats::BluetoothCccTimesyncEvent report(formats::HalPacket(event),
                                                  formats::Generation::kLegacy);
  const uint8_t code = report.GetLmpEventCode();
  BluetoothCcc::LmpEventId id;
  if (code == formats::kLmpCodePhyUpdateInd) {
    id = BluetoothCcc::LmpEventId::LL_PHY_UPDATE_IND;
  } else if (code == formats::kLmpCodeConnectInd) {
    id = BluetoothCcc::LmpEventId::CONNECT_IND;
  } else {
    // Leaves before the latched times are read, so the toggle counter stays behind; the next known
    // report reads the skipped times on its way to its own.
    LOGW("%s: Unknown LMP event %u report by controller", "handleCccSpecificEvent", code);
    return false;
  }
  const uint8_t toggle = report.GetToggleCount();
  const uint16_t offset = report.GetTimesyncOffset();
  const Address address = FromFormat(report.GetAddress());
  std::shared_ptr<Callback> callback;
  uint64_t latched = 0;
  {
    std::lock_guard lock(state().mutex);
    // Each toggle of the line latched one time; the last one read is this
    // event's. A report without a new toggle keeps the time latched last
    // (rather than wrapping "0 - offset" round the 64 bits).
    while (state().toggle_counter < toggle) {
      // With the counter at 2 and a report whose toggle count is 4, two times are read and the
      // second is kept. Reading under the lock keeps the counter and the kept time in step.
      state().last_latched = getSystemTime();
      ++state().toggle_counter;
    }
    latched = state().last_latched;
    // Both the address and the event type must have been registered. Otherwise the event is only
    // logged, though its latched time has been used up all the same.
    if (auto it = state().registrations.find(address);
        it != state().registrations.end() && it->second.ids.count(id) != 0) {
      callback = it->second.callback;
    }
  }
  // The offset moves the latched time back to the event: 5000000 latched with an offset of 300
  // gives 4999700.
  const uint64_t system_time = latched - offset;
  const uint8_t direction = static_cast<uint8_t>(report.GetDirection());
  // A value other than 0 or 1 is logged as its number, and is still passed on to the client
  // unchanged.
  const std::string direction_text = direction == 0   ? "TX"
                                     : direction == 1 ? "RX"
                                                      : std::to_string(direction);
  LOGI(
      "Recv address: <%s>, direction: %s, lmp_event_id: %s, event_counter: %u, toggle_count: %u, "
      "timesync_offset: %u, bluetooth_time: %" PRIu64 ", system_time: %" PRIu64,
      addressToString(address).c_str(), direction_text.c_str(),
      id == BluetoothCcc::LmpEventId::CONNECT_IND ? "CONNECT_IND" : "LL_PHY_UPDATE_IND",
      report.GetEventCount(), toggle, offset, report.GetTimestamp(), system_time);
  if (callback != nullptr) {
    ext::Timestamp stamp;
    // The binder type has only signed 64-bit integers; the cast keeps the bits as they are.
    stamp.systemTime = static_cast<int64_t>(system_time);
    stamp.bluetoothTime = static_cast<int64_t>(report.GetTimestamp());
    if (!callback
             ->onEventGenerated(stamp, AddressBytes(address),
                                static_cast<ext::Direction>(direction), id, report.GetEventCount())
             .isOk()) {
      LOGW("%s: Unable to callback timesync report", "handleCccSpecificEvent");
    }
  }
  return true;
}

// Every vendor event (0xFF): the CCC reports, by sub-event code.
class VendorEventWatcher : public HciEventWatcher {
 public:
  VendorEventWatcher() : HciEventWatcher("Ccc_VendorEvent", formats::kVendorEventCode, 0) {}
  bool OnEventReceive(const std::vector<uint8_t>& event) override {
    // Index 0 holds the event code, 1 the length and 2 the sub-event code, so three bytes are
    // needed to choose a handler.
    if (event.size() < 3) return false;
    switch (event[2]) {
      case formats::kConfidenceReportSubEvent:
        return HandleConfidenceReport(event);
      case formats::kPresenceReportSubEvent:
        return HandlePresenceReport(event);
      case formats::kTimesyncSubEvent:
        return HandleTimesyncEvent(event);
      default:
        LOGI("%s:logging unknown vsc event", "OnEventReceive");
        return false;
    }
  }
};

// Command Complete of 0xFF00: the ranging commands' answers.
class VendorEventStatusWatcher : public HciEventWatcher {
 public:
  // 0x0E is the HCI event code of Command Complete; the opcode narrows the watcher to the answers
  // of one command.
  VendorEventStatusWatcher() : HciEventWatcher(kTag, 0x0E, formats::kRangingOpcode) {}
  bool OnEventReceive(const std::vector<uint8_t>& event) override {
    // In a Command Complete, the event code, length, packet count and two opcode bytes come first,
    // which puts the status at index 5.
    if (event.size() > 5 && event[5] != 0) {
      LOGW("%s: Recv Failure VSE <%s>", "OnEventReceive", Bytes(event).c_str());
    } else {
      LOGI("%s: Recv Success VSE <%s>", "OnEventReceive", Bytes(event).c_str());
    }
    // The answer is only logged: starting or stopping a report has no completion callback that
    // could be told.
    return true;
  }
};

// One long-lived object per watcher, because the flow control is given its address on enable and
// the same address again on disable.
VendorEventWatcher& vendor_watcher() {
  static auto* watcher = new VendorEventWatcher();
  return *watcher;
}
VendorEventStatusWatcher& status_watcher() {
  static auto* watcher = new VendorEventStatusWatcher();
  return *watcher;
}

// Records nothing in State::presence. The nanoapp therefore gets the resulting reports only while
// that map is empty.
void startPresenceReportFromNanoapp(const Address& address, uint8_t type, int8_t rssi,
                                    uint16_t interval, uint16_t window, uint16_t lost,
                                    bool motion) {
  LOGI("%s: address: %s", "startPresenceReportFromNanoapp", addressToString(address).c_str());
  Send(Flow(), formats::CccCommandGenerator::GeneratePresenceReportCommand(
                   ToFormat(address), type, formats::CccOperation::kStart, rssi, interval, window,
                   lost, motion, formats::Generation::kLegacy));
}

void stopPresenceReportFromNanoapp(const Address& address, uint8_t type, bool motion,
                                   bool stop_all) {
  LOGI("%s: address: %s", "stopPresenceReportFromNanoapp", addressToString(address).c_str());
  // A stop needs no scan settings, so the threshold, interval, window and timeout are sent as 0.
  Send(Flow(), formats::CccCommandGenerator::GeneratePresenceReportCommand(
                   ToFormat(address), type,
                   stop_all ? formats::CccOperation::kStopAll : formats::CccOperation::kStop, 0, 0,
                   0, 0, motion, formats::Generation::kLegacy));
}

// Uses the full form of the command, while the client call and both stops use the short form.
void startConfidenceReportFromNanoapp(uint16_t handle,
                                      const formats::CccConfidenceReportConfig& config) {
  LOGI("%s: connection handle: %u", "startConfidenceReportFromNanoapp", handle);
  const std::vector<uint8_t> command =
      formats::CccCommandGenerator::GenerateConfidenceReportCommand(
          formats::CccOperation::kStart, handle, config, formats::Generation::kLegacy);
  LOGW("%s: (command <%s>", "buildConfidenceReportCommandForNanoapp", Bytes(command).c_str());
  Send(Flow(), command);
}

void stopConfidenceReportFromNanoapp(uint16_t handle, bool stop_all) {
  LOGI("%s: connection handle: %u", "stopConfidenceReportFromNanoapp", handle);
  Send(Flow(),
       formats::CccCommandGenerator::GenerateShortConfidenceReportCommand(
           stop_all ? formats::CccOperation::kStopAll : formats::CccOperation::kStop, handle, {}));
}

void handleNanoappMessage(const ::chre::fbs::NanoappMessageT& message) {
  // Messages of other nanoapps or for other endpoints are passed over without a log line.
  if (message.app_id != kNanoappId || message.host_endpoint != kHostEndpoint) return;
  dck::Request request;
  if (!request.ParseFromArray(message.message.data(), static_cast<int>(message.message.size()))) {
    LOGD("unknown request: %d", -1);
    return;
  }
  // Belongs to the request as a whole. The start requests and the proximity stop pass it on; the
  // confidence stop does not use it.
  const bool motion = request.bt_hal_triggered_by_motion_event();
  switch (request.request_case()) {
    case dck::Request::kStartRssiMonitor: {
      const dck::StartRssiMonitor& start = request.start_rssi_monitor();
      LOGD("StartRssiMonitor handle %u ", start.conn_handle());
      formats::CccConfidenceReportConfig config;
      config.poll_rate = static_cast<uint16_t>(start.poll_rate_ms() & 0xFFFF);
      // The position of each value matters: exit before entry for low, medium and high, then the
      // level to report, then the motion flag. startConfidenceReport fills the same order, so a
      // change must be made in both places.
      config.bytes = {static_cast<uint8_t>(start.threshold_low_exit()),
                      static_cast<uint8_t>(start.threshold_low_entry()),
                      static_cast<uint8_t>(start.threshold_med_exit()),
                      static_cast<uint8_t>(start.threshold_med_entry()),
                      static_cast<uint8_t>(start.threshold_high_exit()),
                      static_cast<uint8_t>(start.threshold_high_entry()),
                      static_cast<uint8_t>(start.report_confidence()),
                      static_cast<uint8_t>(motion ? 1 : 0)};
      startConfidenceReportFromNanoapp(static_cast<uint16_t>(start.conn_handle()), config);
      break;
    }
    case dck::Request::kStopRssiMonitor:
      LOGD("StopRssiMonitor handle %u", request.stop_rssi_monitor().conn_handle());
      stopConfidenceReportFromNanoapp(
          static_cast<uint16_t>(request.stop_rssi_monitor().conn_handle()),
          request.stop_rssi_monitor().stop_all());
      break;
    case dck::Request::kStartProximityMonitor: {
      const dck::StartProximityMonitor& start = request.start_proximity_monitor();
      LOGD(
          "StartProximityMonitor address: 0x%llx address_type: %d rssi_threshold: %d "
          "scan_interval: 0x%x scan_window: 0x%x on_lost_timeout: %d",
          static_cast<unsigned long long>(start.address()), start.address_type(),
          start.rssi_threshold(), start.scan_interval(), start.scan_window(),
          static_cast<int>(start.on_lost_timeout_ms()));
      // The protobuf fields are wider than the command's, so each is cut to size. A threshold of
      // -70 masks to 0xBA, and the signed cast turns that back into -70.
      startPresenceReportFromNanoapp(
          AddressFromUint64(start.address()), static_cast<uint8_t>(start.address_type() & 0xFF),
          static_cast<int8_t>(start.rssi_threshold() & 0xFF),
          static_cast<uint16_t>(start.scan_interval() & 0xFFFF),
          static_cast<uint16_t>(start.scan_window() & 0xFFFF),
          static_cast<uint16_t>(start.on_lost_timeout_ms() & 0xFFFF), motion);
      break;
    }
    case dck::Request::kStopProximityMonitor: {
      const dck::StopProximityMonitor& stop = request.stop_proximity_monitor();
      LOGD("StopProximityMonitor address: 0x%llx address_type: %d",
           static_cast<unsigned long long>(stop.address()), stop.address_type());
      // A request that carries no address is sent with six zero bytes in its place.
      stopPresenceReportFromNanoapp(
          stop.has_address() ? AddressFromUint64(stop.address()) : Address{},
          static_cast<uint8_t>(stop.address_type() & 0xFF), motion, stop.stop_all());
      break;
    }
    // Also reached when the message parsed but had no request set, which protobuf reports as case
    // 0.
    default:
      LOGD("unknown request: %d", static_cast<int>(request.request_case()));
      break;
  }
}

// Serves as both the socket's listener and the decoder's handler: onMessageReceived passes the raw
// bytes to the decoder, which calls back handleNanoappMessage on the same object.
class SocketCallbacks : public android::chre::SocketClient::ICallbacks,
                        public android::chre::IChreMessageHandlers {
 public:
  void onMessageReceived(const void* data, size_t length) override {
    if (!android::chre::HostProtocolHost::decodeMessageFromChre(data, length, *this)) {
      LOGD("Failed to decode message");
    }
  }
  void onConnected() override { LOGD("Socket (re)connected"); }
  void onConnectionAborted() override { LOGD("Socket (re)connection aborted"); }
  void onDisconnected() override { LOGD("Socket disconnected"); }
  void handleNanoappMessage(const ::chre::fbs::NanoappMessageT& message) override {
    // The qualified name is needed because the member hides the free function of the same name;
    // without it the method would call itself.
    implementation::handleNanoappMessage(message);
  }
};

// Holds the single service, empty until Get fills it. The pointer itself is not freed, so the
// service is not torn down at process exit.
std::shared_ptr<BluetoothCcc>& instance() {
  static auto* service = new std::shared_ptr<BluetoothCcc>();
  return *service;
}

}  // namespace

std::string addressToString(const Address& address) {
  // Six pairs of digits, five colons and the terminator make 18 characters.
  char text[18];
  std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1],
                address[2], address[3], address[4], address[5]);
  return text;
}

// The direction is always kTx. Identifiers that ToFormatId does not know are added as kUndefined,
// not left out, so the command has as many codes as the list.
std::vector<uint8_t> buildAddCommand(const Address& address, uint8_t address_type,
                                     const std::vector<BluetoothCcc::LmpEventId>& ids) {
  std::vector<formats::CccLmpEventId> mapped;
  for (BluetoothCcc::LmpEventId id : ids) mapped.push_back(ToFormatId(id));
  return formats::BluetoothCccTimesyncCommand::CreateAddCommand(ToFormat(address), address_type,
                                                                formats::CccDirection::kTx, mapped,
                                                                formats::Generation::kLegacy);
}

// Reads one latched time from the time-sync node. A return of 0 means there was none: the node did
// not open, the read gave nothing, or the text held no number.
uint64_t getSystemTime() {
  auto& system = ::bluetooth_hal::util::SystemCallWrapper::GetWrapper();
  const int fd = system.Open(BluetoothCcc::kTimesyncNode, O_RDONLY);
  if (fd < 0) {
    LOGW("getSystemTimeUnable to open Timesync");
    return 0;
  }
  // One byte more than is read, and zeroed, so that the text is terminated even when the read
  // fills all 20 bytes.
  char buffer[kTimesyncReadSize + 1] = {};
  const ssize_t count = system.Read(fd, buffer, kTimesyncReadSize);
  system.Close(fd);
  if (count <= 0) return 0;
  // Base 0 lets the text choose its own base: "0x10" gives 16 and "16" gives 16 too.
  return std::strtoull(buffer, nullptr, 0);
}

// Makes the service itself the watcher for the Command Complete answers (0x0E) to its time-sync
// commands.
BluetoothCcc::BluetoothCcc() : HciEventWatcher(kTag, 0x0E, formats::kTimesyncOpcode) {}
BluetoothCcc::~BluetoothCcc() = default;

// Threads that arrive during the first call wait until the service exists, then share it.
std::shared_ptr<BluetoothCcc> BluetoothCcc::Get() {
  static std::once_flag once;
  std::call_once(once, [] { instance() = ndk::SharedRefBase::make<BluetoothCcc>(); });
  return instance();
}

// For clients that do not name an address type; the default must match the one unregisterLmpEvents
// uses.
ndk::ScopedAStatus BluetoothCcc::registerForLmpEvents(const std::shared_ptr<Callback>& callback,
                                                      const std::vector<uint8_t>& address,
                                                      const std::vector<LmpEventId>& ids) {
  return registerForLmpEventsWithType(callback, address, formats::kDefaultAddressType, ids);
}

// Records the registration and its death watch under the lock, then links to the client's process
// and sends the add command after releasing it. An accepted call raises the in-flight count and
// queues the callback for the answer.
ndk::ScopedAStatus BluetoothCcc::registerForLmpEventsWithType(
    const std::shared_ptr<Callback>& callback, const std::vector<uint8_t>& bytes,
    int8_t address_type, const std::vector<LmpEventId>& ids) {
  Address address{};
  HciFlowControl* flow = nullptr;
  std::shared_ptr<DeathWatch> fresh;
  std::shared_ptr<DeathWatch> replaced;
  {
    std::lock_guard lock(state().mutex);
    flow = state().flow_control;
    // Everything is checked before the state changes, so a refused call leaves earlier
    // registrations as they were. ToAddress comes last and also fills the address used below.
    if (flow == nullptr || callback == nullptr || ids.empty() || !ToAddress(bytes, address)) {
      LOGW("%s: Unable to register for LMP events", "registerForLmpEventsWithType");
      return Refused();
    }
    LOGI("%s: address: %s", "registerForLmpEventsWithType", addressToString(address).c_str());
    // An earlier registration of the address ends: its client gets no more.
    if (auto it = state().registrations.find(address); it != state().registrations.end()) {
      for (auto watch = state().deaths.begin(); watch != state().deaths.end(); ++watch) {
        if ((*watch)->callback == it->second.callback) {
          (*watch)->addresses.erase(address);
          if ((*watch)->addresses.empty()) {
            replaced = *watch;  // unlinked outside the lock, when released
            state().deaths.erase(watch);
          }
          break;
        }
      }
    }
    // Replaces the entry instead of merging: an address first registered for CONNECT_IND and then
    // for LL_PHY_UPDATE_IND gets only the latter from now on.
    state().registrations[address] =
        Registration{std::set<LmpEventId>(ids.begin(), ids.end()), callback};
    bool known = false;
    for (auto& watch : state().deaths) {
      // Compares the binder behind the callback, so a client that registers several addresses
      // shares one watch.
      if (watch->callback->asBinder().get() == callback->asBinder().get()) {
        watch->addresses.insert(address);
        known = true;
        break;
      }
    }
    if (!known) {
      fresh = std::make_shared<DeathWatch>();
      fresh->callback = callback;
      fresh->addresses.insert(address);
      // A weak reference, because the watch owns the recipient and the recipient owns this
      // function; a shared one would keep all of them alive for good.
      std::weak_ptr<DeathWatch> weak = fresh;
      // Copies the addresses and releases the lock before unregistering, since unregisterLmpEvents
      // takes the same mutex. If the watch is already gone, the set stays empty and nothing
      // happens.
      fresh->recipient = std::make_shared<Recipient>(kTag, [weak] {
        std::set<Address> addresses;
        {
          std::lock_guard lock(state().mutex);
          if (auto watch = weak.lock()) addresses = watch->addresses;
        }
        for (const Address& gone : addresses) {
          (void)BluetoothCcc::Get()->unregisterLmpEvents(AddressBytes(gone));
        }
      });
      state().deaths.push_back(fresh);
    }
    if (state().registrations.size() == 1) {
      LOGI("%s Register for timesync event watcher", "registerForLmpEventsWithType");
    }
    // Queued before the command leaves, so that its answer finds it.
    state().pending.push_back(callback);
    ++in_flight();
  }
  replaced.reset();
  // Linked without the lock, because the death handler needs that lock itself.
  if (fresh != nullptr) fresh->recipient->LinkToDeath(callback);
  // From the set: a list that repeats identifiers would overflow the
  // command's length byte (9 + one code each) and be refused.
  const std::set<LmpEventId> unique(ids.begin(), ids.end());
  Send(flow, buildAddCommand(address, static_cast<uint8_t>(address_type),
                             std::vector<LmpEventId>(unique.begin(), unique.end())));
  // Only says that the request was accepted. The controller's verdict comes later through
  // onRegistered.
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothCcc::unregisterLmpEvents(const std::vector<uint8_t>& address) {
  return unregisterLmpEventsWithType(address, formats::kDefaultAddressType);
}

ndk::ScopedAStatus BluetoothCcc::unregisterLmpEventsWithType(const std::vector<uint8_t>& bytes,
                                                             int8_t address_type) {
  Address address{};
  HciFlowControl* flow = nullptr;
  std::shared_ptr<DeathWatch> dropped;
  {
    std::lock_guard lock(state().mutex);
    flow = state().flow_control;
    if (flow == nullptr || !ToAddress(bytes, address)) {
      LOGW("%s: unable to unregister for LMP events", "unregisterLmpEventsWithType");
      return Refused();
    }
    auto it = state().registrations.find(address);
    if (it == state().registrations.end()) {
      LOGW("%s: address: %s has not registered before", "unregisterLmpEventsWithType",
           addressToString(address).c_str());
      // Unregistering twice is no error: the second call returns ok without sending a command or
      // raising the in-flight count.
      return ndk::ScopedAStatus::ok();
    }
    for (auto watch = state().deaths.begin(); watch != state().deaths.end(); ++watch) {
      if ((*watch)->callback == it->second.callback) {
        (*watch)->addresses.erase(address);
        if ((*watch)->addresses.empty()) {
          dropped = *watch;  // unlinked outside the lock, when released
          state().deaths.erase(watch);
        }
        break;
      }
    }
    // Erased only after the search above, which still reads the callback through this iterator.
    state().registrations.erase(it);
    LOGI("%s: address: %s", "unregisterLmpEventsWithType", addressToString(address).c_str());
    if (state().registrations.empty()) {
      LOGI("%s: Unregister timesync event watcher", "unregisterLmpEventsWithType");
    }
    // Counted so that OnEventReceive accepts the answer to the removal; no callback is queued for
    // it.
    ++in_flight();
  }
  dropped.reset();
  Send(flow,
       formats::BluetoothCccTimesyncCommand::CreateRemoveCommand(
           ToFormat(address), static_cast<uint8_t>(address_type), formats::Generation::kLegacy));
  return ndk::ScopedAStatus::ok();
}

// Handles the controller's answer to a time-sync command: lowers the in-flight count, takes the
// oldest waiting callback and tells it the outcome.
bool BluetoothCcc::OnEventReceive(const std::vector<uint8_t>& event) {
  const int32_t count = in_flight().load();
  // Index 5 is the status byte of a Command Complete. An event too short to contain it counts as a
  // failure.
  const bool success = event.size() > 5 && event[5] == 0;
  if (success) {
    LOGI("%s: (%d) Recv Success VSE <%s>", "OnEventReceive", count, Bytes(event).c_str());
  } else {
    LOGW("%s: (%d) Recv Failure VSE <%s>", "OnEventReceive", count, Bytes(event).c_str());
  }
  // With nothing outstanding, for instance after a disable has reset the count, the answer is
  // logged but no client is told.
  if (count == 0) return false;
  --in_flight();
  std::shared_ptr<Callback> callback;
  {
    std::lock_guard lock(state().mutex);
    if (!state().pending.empty()) {
      // Taken off the queue under the lock but called after it, so a client may register again
      // from within onRegistered.
      callback = state().pending.front();
      state().pending.pop_front();
    }
  }
  if (callback != nullptr && !callback->onRegistered(success).isOk()) {
    LOGW("%s: Unable to callback timesync report", "OnEventReceive");
  }
  return true;
}

// Remembers who gets the reports for the address, then asks the controller to start them. From the
// first entry on, presence reports no longer go to the nanoapp.
ndk::ScopedAStatus BluetoothCcc::startPresenceReport(const std::shared_ptr<Callback>& callback,
                                                     const std::vector<uint8_t>& bytes,
                                                     int8_t address_type, int8_t rssi_threshold,
                                                     bool triggered_by_motion_event) {
  Address address{};
  HciFlowControl* flow = nullptr;
  {
    std::lock_guard lock(state().mutex);
    flow = state().flow_control;
    if (flow == nullptr || callback == nullptr || !ToAddress(bytes, address)) {
      LOGW("%s: Unable to start presence report", "startPresenceReport");
      return Refused();
    }
    LOGI("%s: address: %s", "startPresenceReport", addressToString(address).c_str());
    state().presence.emplace(address, callback);  // the first start wins
    if (state().presence.size() == 1) {
      LOGI("%s Register for presence report event watcher", "startPresenceReport");
    }
  }
  // Also sent when the address was already started, so the controller gets the new threshold while
  // the first callback goes on receiving the reports.
  Send(flow, formats::CccCommandGenerator::GeneratePresenceReportCommand(
                 ToFormat(address), static_cast<uint8_t>(address_type),
                 formats::CccOperation::kStart, rssi_threshold, kPresenceScan, kPresenceScan,
                 kPresenceLostTimeout, triggered_by_motion_event, formats::Generation::kLegacy));
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothCcc::stopPresenceReport(const std::vector<uint8_t>& bytes,
                                                    int8_t address_type) {
  Address address{};
  HciFlowControl* flow = nullptr;
  {
    std::lock_guard lock(state().mutex);
    flow = state().flow_control;
    if (flow == nullptr || !ToAddress(bytes, address)) {
      LOGW("%s: Unable to stop presence report", "stopPresenceReport");
      return Refused();
    }
    // An address that was not started gives ok without a command. Removing the last entry routes
    // presence reports to the nanoapp again.
    if (state().presence.erase(address) == 0) {
      LOGW("%s: address: %s has not registered before", "stopPresenceReport",
           addressToString(address).c_str());
      return ndk::ScopedAStatus::ok();
    }
    LOGI("%s: address: %s", "stopPresenceReport", addressToString(address).c_str());
    if (state().presence.empty()) {
      LOGI("%s: Unregister presence report event watcher", "stopPresenceReport");
    }
  }
  Send(flow, formats::CccCommandGenerator::GeneratePresenceReportCommand(
                 ToFormat(address), static_cast<uint8_t>(address_type),
                 formats::CccOperation::kStop, 0, 0, 0, 0, false, formats::Generation::kLegacy));
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothCcc::startConfidenceReport(
    const std::shared_ptr<Callback>& callback, int32_t connection_handle,
    const ConfidenceReportConfiguration& configuration) {
  // HCI connection handles fit in 16 bits. stopConfidenceReport narrows in the same way, so both
  // calls use the same map key.
  const auto handle = static_cast<uint16_t>(connection_handle);
  HciFlowControl* flow = nullptr;
  {
    std::lock_guard lock(state().mutex);
    flow = state().flow_control;
    if (flow == nullptr || callback == nullptr) {
      LOGW("%s: Unable to start confidence report", "startConfidenceReport");
      return Refused();
    }
    LOGI("%s: connection handle: %d", "startConfidenceReport", connection_handle);
    // As with presence, an existing entry for the handle keeps its callback, while the command
    // below is sent regardless.
    state().confidence.emplace(handle, callback);
    if (state().confidence.size() == 1) {
      LOGI("%s Register for confidence report event watcher", "startConfidenceReport");
    }
  }
  formats::CccConfidenceReportConfig config;
  config.poll_rate = static_cast<uint8_t>(configuration.pollRate);
  // Same order as in handleNanoappMessage: exit before entry for each level, then the level to
  // report and the motion flag.
  config.bytes = {static_cast<uint8_t>(configuration.lowExitThreshold),
                  static_cast<uint8_t>(configuration.lowEntryThreshold),
                  static_cast<uint8_t>(configuration.mediumExitThreshold),
                  static_cast<uint8_t>(configuration.mediumEntryThreshold),
                  static_cast<uint8_t>(configuration.highExitThreshold),
                  static_cast<uint8_t>(configuration.highEntryThreshold),
                  static_cast<uint8_t>(configuration.reportConfidenceLevel),
                  static_cast<uint8_t>(configuration.triggeredByMotionEvent)};
  const std::vector<uint8_t> command =
      formats::CccCommandGenerator::GenerateShortConfidenceReportCommand(
          formats::CccOperation::kStart, handle, config);
  LOGW("%s: (command <%s>", "buildConfidenceReportCommand", Bytes(command).c_str());
  Send(flow, command);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothCcc::stopConfidenceReport(int32_t connection_handle) {
  const auto handle = static_cast<uint16_t>(connection_handle);
  HciFlowControl* flow = nullptr;
  {
    std::lock_guard lock(state().mutex);
    flow = state().flow_control;
    if (flow == nullptr) {
      LOGW("%s: Unable to stop confidence report", "stopConfidenceReport");
      return Refused();
    }
    // Only a handle that a client started leads to a stop command, so a client cannot end a report
    // here that the nanoapp alone requested.
    if (state().confidence.erase(handle) == 0) {
      LOGW("%s: connection handle: %d has not registered before", "stopConfidenceReport",
           connection_handle);
      return ndk::ScopedAStatus::ok();
    }
    LOGI("%s: connection handle: %d", "stopConfidenceReport", connection_handle);
    if (state().confidence.empty()) {
      LOGI("%s: Unregister confidence report event watcher", "stopConfidenceReport");
    }
  }
  Send(flow, formats::CccCommandGenerator::GenerateShortConfidenceReportCommand(
                 formats::CccOperation::kStop, handle, {}));
  return ndk::ScopedAStatus::ok();
}

// Prepares the service for a new session: stores the flow control, registers the three watchers,
// empties the time-sync node and connects to the nanoapp's socket. A null flow control changes
// nothing.
void BluetoothCcc::OnBluetoothEnabled(HciFlowControl* flow_control) {
  LOGD("OnBluetoothEnabled");
  if (flow_control == nullptr) return;
  std::shared_ptr<BluetoothCcc> service = Get();
  {
    std::lock_guard lock(state().mutex);
    // From here on client calls are accepted.
    state().flow_control = flow_control;
  }
  flow_control->RegisterEventWatcher(service.get());
  flow_control->RegisterEventWatcher(&vendor_watcher());
  flow_control->RegisterEventWatcher(&status_watcher());
  // Times latched while Bluetooth was off belong to no report. The node
  // gives one per read and then nothing; a node that keeps giving (a plain
  // file, say) must not hold the enable forever.
  int stale = 0;
  while (stale < kMaxStaleTimes && getSystemTime() != 0) ++stale;
  if (stale == kMaxStaleTimes) {
    LOGW("%s: the time-sync node gave %d times, not emptied", "OnBluetoothEnabled", stale);
  }
  // Giving up costs only the nanoapp connection; the flow control and watchers set up above stay
  // in place, so client calls still work.
  if (!state().socket_mutex.try_lock_for(kSocketWait)) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "Timeout when acquiring mutex for chre connecting");
    return;
  }
  // Created on the first enable and reused on later ones.
  if (state().socket_callbacks == nullptr)
    state().socket_callbacks = std::make_shared<SocketCallbacks>();
  // Returns without waiting for the connection, so the enable is not held up; the callbacks log
  // how it went.
  if (!state().socket.connectInBackground("chre", state().socket_callbacks)) {
    LOGE("Couldn't connect to socket");
  }
  state().socket_mutex.unlock();
}

// Ends the session in the reverse direction: first refuses new calls, then removes the watchers,
// lets go of the clients and closes the socket.
void BluetoothCcc::OnBluetoothDisabled() {
  LOGD("OnBluetoothDisabled");
  HciFlowControl* flow = nullptr;
  std::vector<std::shared_ptr<DeathWatch>> deaths;
  {
    std::lock_guard lock(state().mutex);
    flow = state().flow_control;
    // Cleared under the lock together with the maps, so a client call sees either the whole
    // session or none of it and is then refused.
    state().flow_control = nullptr;
    state().registrations.clear();
    // Moved out so that the watches are released after the lock; the death handler takes the same
    // mutex.
    deaths.swap(state().deaths);
    state().presence.clear();
    state().confidence.clear();
    state().pending.clear();
    // The next session counts from zero again: its first report with a toggle count of 1 reads
    // exactly one latched time.
    state().toggle_counter = 0;
    state().last_latched = 0;
  }
  // An answer that still arrives finds a count of zero and is turned away by OnEventReceive.
  in_flight() = 0;
  // Null when Bluetooth was not enabled before; there are then no watchers to remove, but the
  // socket is still disconnected below.
  if (flow != nullptr) {
    flow->UnregisterEventWatcher(Get().get());
    flow->UnregisterEventWatcher(&vendor_watcher());
    flow->UnregisterEventWatcher(&status_watcher());
  }
  deaths.clear();  // unlinks the clients that still live
  // After 4 s without the mutex the disconnect is skipped; the rest of the session has already
  // been cleared by then.
  if (!state().socket_mutex.try_lock_for(kSocketWait)) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "Timeout when acquiring mutex for chre disconnecting");
    return;
  }
  // Also while still connecting: an attempt left running would connect
  // after the disable.
  state().socket.disconnect();
  state().socket_mutex.unlock();
}

}  // namespace vendor::norvale::bluetooth_ext::ccc::aidl::implementation
