/*
 * Carries HCI traffic and Bluetooth control requests between the HAL and the MCU over the VUD
 * transport. Outbound, `SendHciToVud` queues packets asynchronously, while the control operations
 * share `SendControl`, which blocks for an answer. Inbound, `vud_message_handler` checks and
 * copies a message, then a worker passes its bytes to the callback for its type.
 * `InitVudTransport` must succeed before anything can be sent, and `Deinitialize` undoes it; the
 * receive side has its own pair, `InitializeCallback` and `DeinitializeCallback`. Most failures
 * end in `ReportError`. Locks are held only to copy or swap shared state, not while sending or
 * running callbacks.
 */
#include "bluetooth_hal/legacy/hci/vud_helper.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>

#include "android-base/properties.h"
#include "android/log.h"
#include "bluetooth_hal/legacy/common/debug_central.h"
#include "bluetooth_hal/legacy/common/vnd_snoop_logger.h"
#include "bluetooth_hal/legacy/hci/shim.h"
#include "bluetooth_hal/legacy/uart/bt_activities_logger.h"
#include "pw_chrono_stl/time_source.h"
#include "vek/shared/bt_offload/bt_control_helper.h"
#include "vud_msg_generated.h"

namespace android::hardware::bluetooth::hci {
namespace {

using android::hardware::bluetooth::V1_1::btlinux::activity::BtActivitiesLogger;
using android::hardware::bluetooth::V1_1::btlinux::debug::DebugCentral;

constexpr char kTag[] = "veder.usfhelper";
constexpr char kNotReady[] = "VUD transport is not ready.";
constexpr char kAccelerateProperty[] = "persist.bluetooth.disable.accelerate.bt.on";
constexpr char kSuccessTimeProperty[] = "bluetooth.vud.last.transport_success_time";
constexpr char kDisconnectionProperty[] = "bluetooth.vud.last.disconnection_time";
constexpr char kDisconnectionWithDevicesProperty[] =
    "bluetooth.vud.last.disconnection_time_with_devices";
// Upper bound of 800 ms for one control request; the calling thread is blocked for that long at
// worst.
constexpr uint64_t kSyncRequestTimeoutNs = 800'000'000;
constexpr auto kPrepareRetryDelay = std::chrono::milliseconds(500);
constexpr auto kConnectRetryDelay = std::chrono::milliseconds(50);
constexpr auto kPowerOnDelay = std::chrono::milliseconds(50);
constexpr uint8_t kLpmIdleTime = 24;
constexpr AnchorType kVudErrorAnchor = static_cast<AnchorType>(101);
// These four values are consecutive, and the range test in `hci_packet_handler` depends on that. A
// new type outside 8 to 11 needs both a case in the switch and a change to that test.
constexpr int32_t kEventHci = 8;
constexpr int32_t kEventAcl = 9;
constexpr int32_t kEventSco = 10;
constexpr int32_t kEventIso = 11;

// The message worker and the callbacks, shared with the library's threads.
std::mutex g_worker_mutex;
// Held by shared pointer so that `Enqueue` can take a reference under the lock and post after
// releasing it, even if the worker is being replaced meanwhile.
std::shared_ptr<vud::VudWorker> g_worker;
// Guards the four callbacks below. They are copied out before the call, so a slow callback does
// not hold up `InitializeCallback` or the clearing of the others.
std::mutex g_callbacks_mutex;
VudHelper::PacketCallback g_event_cb;
VudHelper::PacketCallback g_acl_cb;
VudHelper::PacketCallback g_sco_cb;
VudHelper::PacketCallback g_iso_cb;

// Stores the current wall-clock time as a decimal `time_t` string under the given property name.
void WriteTimeProperty(const char* name) {
  android::base::SetProperty(name, std::to_string(static_cast<long long>(std::time(nullptr))));
}

// The format must consume one string and then at most two ints. Callers with a single number pass
// 0 for `b`, which printf ignores as a surplus argument. Text beyond 255 characters is cut off,
// not overrun.
std::string Format(const char* format, const char* name, int a, int b) {
  char text[256];
  std::snprintf(text, sizeof(text), format, name, a, b);
  return text;
}

// Runs on the message worker, where `Enqueue` put it. The callback is picked under the lock and
// called outside it.
void hci_packet_handler(int32_t event_type, const std::vector<uint8_t>& bytes) {
  VudHelper::PacketCallback cb;
  {
    std::lock_guard lock(g_callbacks_mutex);
    switch (event_type) {
      case kEventHci:
        cb = g_event_cb;
        break;
      case kEventAcl:
        cb = g_acl_cb;
        break;
      case kEventSco:
        cb = g_sco_cb;
        break;
      case kEventIso:
        cb = g_iso_cb;
        break;
      default:
        break;
    }
  }
  // A known type with no callback installed is dropped silently; only a type outside the range
  // goes on to be reported as an error.
  if (event_type >= kEventHci && event_type <= kEventIso) {
    if (cb) cb(bytes);
    return;
  }
  std::string text =
      Format("%s: Unimplemented packet type=%d packet=[", "hci_packet_handler", event_type, 0);
  for (uint8_t b : bytes) {
    // Exactly enough for two hex digits, the space and the terminator. Bytes AB 01 therefore come
    // out as "ab 01 ", with the space kept before the closing bracket.
    char hex[4];
    std::snprintf(hex, sizeof(hex), "%02x ", b);
    text += hex;
  }
  text += "]";
  __android_log_print(ANDROID_LOG_ERROR, kTag, "%s", text.c_str());
  VudHelper::Get().ReportError(VudHelper::kErrorUnimplementedPacket, text);
}

void vud_decode_failure_handler(int value) {
  const std::string text =
      Format("%s: Failed to get vud msg: err %d", "vud_decode_failure_handler", value, 0);
  __android_log_print(ANDROID_LOG_ERROR, kTag, "%s", text.c_str());
  // The VUD error number is added to the base code, so each transport error has a report code of
  // its own.
  VudHelper::Get().ReportError(static_cast<uint8_t>(VudHelper::kErrorBase + value), text);
}

// Posts work to the message worker and turns a refused post into an error report. `packet_type`
// serves only the error text; a message too malformed to have a type passes -1.
vud::VudErr Enqueue(std::function<void()> work, int32_t packet_type) {
  std::shared_ptr<vud::VudWorker> worker;
  {
    std::lock_guard lock(g_worker_mutex);
    worker = g_worker;
  }
  // No worker exists before `InitializeCallback` or after `DeinitializeCallback`. The message is
  // then refused through the return value alone, without a report.
  if (worker == nullptr) return vud::kErrInvalidArg;
  if (worker->Post(std::move(work))) return vud::kErrNone;
  const vud::VudErr err = vud::kErrUnavailable;
  const std::string text = Format("%s: Failed to enqueue work for packet type %d: err %d",
                                  "vud_message_handler", packet_type, err);
  __android_log_print(ANDROID_LOG_ERROR, kTag, "%s", text.c_str());
  VudHelper::Get().ReportError(static_cast<uint8_t>(VudHelper::kErrorBase + err), text);
  return err;
}

// The message is copied twice, first the nested buffer and then the packet inside it, so the
// queued work owns its bytes and does not depend on `msg` after this returns.
vud::VudErr vud_message_handler(const vud::VudMsg* msg, void*) {
  if (msg == nullptr) return vud::kErrInvalidArg;
  std::vector<uint8_t> data;
  if (msg->data() != nullptr) data.assign(msg->data()->begin(), msg->data()->end());
  bool valid = false;
  // Reading the root offset takes four bytes, and a root must have at least one byte after them. A
  // null or short payload stays invalid here without being read.
  if (data.size() > 4) {
    const uint32_t root = flatbuffers::ReadScalar<uint32_t>(data.data());
    // The root offset must land inside the buffer. With six bytes FF FF FF 7F 00 01 the offset
    // reads as 0x7FFFFFFF, far above 6 - 1 = 5, so the verifier is not even started.
    if (root >= 1 && root <= data.size() - 1) {
      flatbuffers::Verifier verifier(
          data.data(), data.size(),
          flatbuffers::Verifier::Options{.max_depth = 64, .max_tables = 1000000});
      // A null identifier means no file identifier is expected in the buffer; only its structure
      // is checked.
      valid = verifier.VerifyBuffer<vud::VudMsgEvent>(nullptr);
    }
  }
  if (!valid) {
    __android_log_print(ANDROID_LOG_ERROR, "VUD", "Malformed VUD message.");
    // The failure is reported from the worker, in turn with the packets queued before it. The
    // sender sees the result of the enqueue, so a malformed message still returns `kErrNone` once
    // its report is queued.
    return Enqueue([] { vud_decode_failure_handler(vud::kErrInvalidMsg); }, -1);
  }
  const auto* event = flatbuffers::GetRoot<vud::VudMsgEvent>(data.data());
  const int32_t type = static_cast<int32_t>(event->event_type());
  std::vector<uint8_t> bytes;
  if (event->data() != nullptr) bytes.assign(event->data()->begin(), event->data()->end());
  return Enqueue([type, bytes = std::move(bytes)] { hci_packet_handler(type, bytes); }, type);
}

// Only the loss of the connection matters here. The time is stored first, and a second property is
// written only when devices were connected, so the two kinds of loss can be told apart. The client
// is not torn down here; `Deinitialize` does that.
void handle_vud_connection_event(void*, const vud::VudConnectionEvent& event) {
  if (event.connected) return;
  const std::string text = std::string("handle_vud_connection_event") +
                           ": VUD transport disconnected from YRE...exiting";
  __android_log_print(ANDROID_LOG_ERROR, kTag, "%s", text.c_str());
  WriteTimeProperty(kDisconnectionProperty);
  if (BtActivitiesLogger::GetInstance().HasConnectedDevices()) {
    WriteTimeProperty(kDisconnectionWithDevicesProperty);
  }
  VudHelper::Get().ReportError(VudHelper::kErrorDisconnected, text);
}

// Frees the request that `SendHciToVud` allocated, since ownership passes to this completion once
// the send is accepted.
void request_complete(vud::VudReq* request, const vud::VudResp&, void*) {
  delete request;
  WriteTimeProperty(kSuccessTimeProperty);
}

}  // namespace

VudHelper& VudHelper::Get() {
  static VudHelper* helper = new VudHelper();  // the library's threads outlive static objects
  return *helper;
}

void VudHelper::SetErrorReporter(ErrorReporter reporter) {
  std::lock_guard lock(reporter_mutex_);
  reporter_ = std::move(reporter);
}

// The reporter is copied under its lock and called after release, so it may itself replace the
// reporter. With none set, the error goes to `shim::CatchException`.
void VudHelper::ReportError(uint8_t code, const std::string& text) {
  ErrorReporter reporter;
  {
    std::lock_guard lock(reporter_mutex_);
    reporter = reporter_;
  }
  if (reporter) {
    reporter(code, text);
  } else {
    shim::CatchException(code, text);
  }
}

// The returned reference keeps the client object alive for the caller even if `Deinitialize` drops
// the member at the same moment.
std::shared_ptr<vud::VudTransportClient> VudHelper::Client() {
  std::lock_guard lock(mutex_);
  return client_;
}

// True as soon as a client object is stored, which is before its first `Connect`, and until
// `Deinitialize`.
bool VudHelper::IsReady() { return Client() != nullptr; }

// Reflects the last setting the MCU accepted. A failed request leaves it unchanged, and
// `Deinitialize` does not reset it.
bool VudHelper::lpm_enabled() {
  std::lock_guard lock(mutex_);
  return lpm_on_;
}

// The log line adds no separator after the function name, so callers start their text with ": ".
// The debug record is cut to 127 characters.
void VudHelper::ShowVudErrorMessage(const std::string& text) {
  __android_log_print(ANDROID_LOG_ERROR, kTag, "ShowVudErrorMessage%s", text.c_str());
  char record[128];
  std::snprintf(record, sizeof(record), "%s: %s", "ShowVudErrorMessage", text.c_str());
  DebugCentral::Get().UpdateRecord(kVudErrorAnchor, record);
}

// Retries the whole connection sequence, then sends the configuration. Since each failed round is
// followed by its delay, the last one included, a call that fails throughout blocks for every
// round's connect delays plus every retry delay.
bool VudHelper::PrepareVudTransport(bool hci_passthrough) {
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: HCI passthrough %s", "PrepareVudTransport",
                      hci_passthrough ? "enabled" : "disabled");
  // Read once before the loop, so the configuration sent later carries the snoop mode as it was
  // when preparation began.
  const bool snoop = IsBtSnoopLogModeOn();
  int failures = 0;
  while (failures < kPrepareAttempts) {
    if (InitVudTransport()) break;
    ++failures;
    pw::chrono::stl::SleepFor(kPrepareRetryDelay);
  }
  // The count stays below the limit only when the loop was left by a success; connecting in the
  // first round gives 0.
  if (failures < kPrepareAttempts) {
    android::base::SetProperty(kAccelerateProperty, "false");
    __android_log_print(ANDROID_LOG_INFO, kTag, "%s: return ret (%d), count:%d",
                        "PrepareVudTransport", 1, failures);
    // The outcome is not checked: preparation counts as successful once connected, and a failed
    // delivery is only logged by `SendControl`.
    NotifyConfig(hci_passthrough, snoop);
    return true;
  }
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: return ret (%d), count:%d",
                      "PrepareVudTransport", 0, kPrepareAttempts);
  __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: Prepare CHRE VUD transport failed!",
                      "PrepareVudTransport");
  android::base::SetProperty(kAccelerateProperty, "true");
  // Only a caller that needs HCI over this link gets an error report; otherwise the false return
  // is the only signal.
  if (hci_passthrough) ReportError(kErrorBase, "Prepare CHRE VUD transport failed!");
  __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: Deinitialize()", "PrepareVudTransport");
  Deinitialize();
  return false;
}

// Makes one attempt in a fixed order: client manager, client, connection, message server,
// connection listener. Each step needs the one before it, and a failure at any step undoes what
// was done.
bool VudHelper::InitVudTransport() {
  __android_log_print(ANDROID_LOG_INFO, kTag, "InitVudTransport");
  char text[128];
  // `Deinitialize` locks `mutex_`, so this must be called with that mutex released. It returns
  // false so that callers can leave in one statement.
  auto fail = [&](const std::string& message) {
    ShowVudErrorMessage(message);
    Deinitialize();
    return false;
  };
  vud::VudErr err = vud::VudClientMgr::Init();
  if (err != vud::kErrNone) {
    std::snprintf(text, sizeof(text), ": Failed to initialize vud client mgr: err %d", err);
    return fail(text);
  }
  std::shared_ptr<vud::VudTransportClient> client =
      vud::VudTransportClient::Create(vud::kVudVendorTransportParams, &err);
  if (client == nullptr) {
    if (err != vud::kErrNone) {
      std::snprintf(text, sizeof(text), ": Failed to create a VUD transport client: err %d", err);
      return fail(text);
    }
    return fail(": Init Failed: Created a NULL transport client!");
  }
  {
    // Stored before connecting so that a failure from here on lets `Deinitialize` find the client
    // and disconnect it.
    std::lock_guard lock(mutex_);
    client_ = client;
  }
  int attempt = 0;
  // Counts from 1, so the value after a success is the number of the attempt that worked: two
  // failures and then a success log 3. A delay follows each failure, and `err` keeps the last one
  // if none succeeds.
  for (attempt = 1; attempt <= kConnectAttempts; ++attempt) {
    err = client->Connect();
    if (err == vud::kErrNone) break;
    pw::chrono::stl::SleepFor(kConnectRetryDelay);
  }
  if (err != vud::kErrNone) {
    std::snprintf(text, sizeof(text), ": Failed to connect to VUD transport server: err %d", err);
    return fail(text);
  }
  __android_log_print(ANDROID_LOG_INFO, kTag,
                      "connect_to_vud_with_retry: Connected to VUD Transport server (retry count: "
                      "%d)",
                      attempt);
  uint32_t handle = 0;
  // Requests are addressed to this handle, so without the CHRE message server the connection is of
  // no use.
  err = vud::VudClientGetServer(*client, kChreMsgServerUuid, &handle);
  if (err != vud::kErrNone) {
    std::snprintf(text, sizeof(text), ": Failed to find CHRE message server: err %d", err);
    return fail(text);
  }
  std::shared_ptr<vud::VudWorker> worker;
  err = vud::VudWorkMgr::CreateWorker("VudConnEvent", 1, &worker);
  vud::VudEventType::Listener* listener = nullptr;
  if (err == vud::kErrNone) {
    err = client->GetConnectionEventType().AddListener(worker, handle_vud_connection_event, nullptr,
                                                       &listener);
  }
  if (err != vud::kErrNone) {
    // This worker is still only a local variable, so `Deinitialize` would not find it and it has
    // to be stopped here.
    if (worker != nullptr) worker->Stop();
    std::snprintf(text, sizeof(text), ": Failed to set VUD connection handler: err %d", err);
    return fail(text);
  }
  {
    std::lock_guard lock(mutex_);
    server_handle_ = handle;
    connection_listener_ = listener;
    listener_worker_ = worker;
  }
  __android_log_print(ANDROID_LOG_INFO, kTag, "InitVudTransport: VUD client connect successfully");
  return true;
}

// State is taken out of the members under the lock and released afterwards, so new senders see no
// client at once. A repeated call finds nothing to undo and goes straight to the manager's
// `Deinit`.
void VudHelper::Deinitialize() {
  __android_log_print(ANDROID_LOG_INFO, kTag, "Deinitialize");
  std::shared_ptr<vud::VudTransportClient> client;
  std::shared_ptr<vud::VudWorker> worker;
  vud::VudEventType::Listener* listener = nullptr;
  {
    std::lock_guard lock(mutex_);
    client = std::move(client_);
    client_.reset();
    worker = std::move(listener_worker_);
    listener_worker_.reset();
    listener = connection_listener_;
    connection_listener_ = nullptr;
    server_handle_ = 0;
    hci_channel_open_ = false;
  }
  // The listener goes first, then its worker, and only then the connection, so that this
  // deliberate disconnect is not taken for a lost link.
  if (client != nullptr && listener != nullptr) {
    client->GetConnectionEventType().RemoveListener(listener);
  }
  if (worker != nullptr) worker->Stop();
  if (client != nullptr) client->Disconnect();
  vud::VudClientMgr::Deinit();
}

// Shared path of the control operations. `send_err` tells whether the request got through and
// `resp_err` what the MCU answered. A false return with both at `kErrNone` means there was no
// client, which `BaudrateChange` relies on.
bool VudHelper::SendControl(const char* operation, const std::vector<uint8_t>& payload,
                            vud::VudErr* send_err, vud::VudErr* resp_err) {
  std::shared_ptr<vud::VudTransportClient> client;
  uint32_t handle = 0;
  {
    // Client and handle are read together so that both belong to the same connection, and the lock
    // is gone before the blocking send.
    std::lock_guard lock(mutex_);
    client = client_;
    handle = server_handle_;
  }
  *send_err = vud::kErrNone;
  *resp_err = vud::kErrNone;
  if (client == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s%s", operation, kNotReady);
    return false;
  }
  vud::VudReq request{.type = kReqTypeControl, .server = handle, .data = payload};
  vud::VudResp response;
  *send_err = client->SendSyncRequest(request, &response, kSyncRequestTimeoutNs);
  *resp_err = *send_err == vud::kErrNone ? response.err : vud::kErrNone;
  if (*send_err != vud::kErrNone || *resp_err != vud::kErrNone) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "%s Attempt failed to deliver message to CHRE: send err %d, resp err %d",
                        operation, *send_err, *resp_err);
    return false;
  }
  WriteTimeProperty(kSuccessTimeProperty);
  return true;
}

void VudHelper::NotifyConfig(bool hci_passthrough, bool snoop_log_mode) {
  vud::VudErr send_err;
  vud::VudErr resp_err;
  SendControl("NotifyConfig", bt::fbs::helper::EncodeNotifyConfig(hci_passthrough, snoop_log_mode),
              &send_err, &resp_err);
}

bool VudHelper::PowerControl(bool power_on, bool mcu_drives_pin) {
  vud::VudErr send_err;
  vud::VudErr resp_err;
  const bool ok =
      SendControl("PowerControl", bt::fbs::helper::EncodeSetPower(power_on, mcu_drives_pin),
                  &send_err, &resp_err);
  // The chip gets 50 ms after a successful power-on before the caller goes on; power-off and
  // failures return at once.
  if (ok && power_on) pw::chrono::stl::SleepFor(kPowerOnDelay);
  return ok;
}

bool VudHelper::LpmEnable(bool enable) {
  vud::VudErr send_err;
  vud::VudErr resp_err;
  const bool ok =
      SendControl("LpmEnable", bt::fbs::helper::EncodeSetLowPowerMode(enable, kLpmIdleTime),
                  &send_err, &resp_err);
  if (ok) {
    // Updated only after the MCU accepted the request, so the flag does not run ahead of it.
    std::lock_guard lock(mutex_);
    lpm_on_ = enable;
  }
  return ok;
}

// Only the listed rates are sent. 6000000 goes out as 6144000 with two stop bits, the others
// unchanged with one; any other rate, such as 921600, is logged and dropped without a report.
void VudHelper::BaudrateChange(int rate) {
  int32_t speed = rate;
  uint8_t stop_bits = 1;
  switch (rate) {
    case 115200:
    case 1000000:
    case 1500000:
    case 2000000:
    case 3000000:
    case 4000000:
      break;
    case 6000000:
      speed = 6144000;
      stop_bits = 2;
      break;
    default:
      __android_log_print(ANDROID_LOG_DEBUG, kTag, "BaudrateChange: Baud rate (%d) unsupported",
                          rate);
      return;
  }
  vud::VudErr send_err;
  vud::VudErr resp_err;
  if (SendControl("BaudrateChange", bt::fbs::helper::EncodeSetBaudRate(speed, stop_bits), &send_err,
                  &resp_err)) {
    return;
  }
  if (send_err == vud::kErrNone && resp_err == vud::kErrNone) return;  // no client: logged
  const std::string text =
      Format("%s: Attempt failed to deliver message to CHRE: send err: %d, resp err: %d",
             "BaudrateChange", send_err, resp_err);
  // A send error takes precedence, because no answer exists then. An answer of 9 to a delivered
  // request gives the base code plus 9.
  ReportError(static_cast<uint8_t>(kErrorBase + (send_err != vud::kErrNone ? send_err : resp_err)),
              text);
}

bool VudHelper::GetChreDebugDump() {
  vud::VudErr send_err;
  vud::VudErr resp_err;
  if (!SendControl("GetChreDebugDump", bt::fbs::helper::EncodeGetDebugDump(), &send_err,
                   &resp_err)) {
    return false;
  }
  __android_log_print(ANDROID_LOG_INFO, kTag,
                      "GetChreDebugDump send VudMsgReqType_BT_DEBUG_DUMP msg Done");
  return true;
}

// Prefixes the packet with a command flag and the HCI type, then hands it over without waiting.
// The return value is the payload length without those two bytes, and means accepted for sending,
// not delivered.
uint32_t VudHelper::SendHciToVud(uint8_t type, const uint8_t* data, uint32_t count,
                                 bool is_command) {
  std::shared_ptr<vud::VudTransportClient> client;
  uint32_t handle = 0;
  {
    std::lock_guard lock(mutex_);
    client = client_;
    handle = server_handle_;
  }
  if (client == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s%s", "SendHciToVud", kNotReady);
    return 0;
  }
  // A null pointer is accepted only for an empty packet, which goes out as the two prefix bytes
  // alone.
  if (data == nullptr && count != 0) return 0;
  // On the heap because the request has to outlive this call until `request_complete` frees it.
  auto* request = new vud::VudReq{.type = kReqTypeHci, .server = handle, .data = {}};
  request->data.reserve(count + 2);
  request->data.push_back(is_command ? 1 : 0);
  request->data.push_back(type);
  if (count != 0) request->data.insert(request->data.end(), data, data + count);
  const vud::VudErr err = client->SendRequest(request, request_complete, nullptr);
  if (err != vud::kErrNone) {
    const std::string text =
        Format("%s: error sending packet via VUD, err: %d", "SendHciToVud", err, 0);
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s", text.c_str());
    // A refused request gets no completion, so it is still owned here. After an accepted one it
    // must not be touched, as it may already be freed.
    delete request;
    ReportError(static_cast<uint8_t>(kErrorBase + err), text);
    return 0;
  }
  return count;
}

// Callbacks are set first, then the worker, and the message handler last, so that the first
// message to arrive finds both in place.
void VudHelper::InitializeCallback(PacketCallback event, PacketCallback acl, PacketCallback sco,
                                   PacketCallback iso) {
  __android_log_print(ANDROID_LOG_INFO, kTag, "InitializeCallback");
  {
    std::lock_guard lock(g_callbacks_mutex);
    g_event_cb = std::move(event);
    g_acl_cb = std::move(acl);
    g_sco_cb = std::move(sco);
    g_iso_cb = std::move(iso);
  }
  std::shared_ptr<vud::VudWorker> worker;
  vud::VudErr err = vud::VudWorkMgr::CreateWorker("BtMsgHandler", 1, &worker);
  if (err != vud::kErrNone) {
    ReportError(static_cast<uint8_t>(kErrorBase + err),
                Format("%s: Failed to create BT msg handler worker: err: %d", "InitializeCallback",
                       err, 0));
  } else {
    std::lock_guard lock(g_worker_mutex);
    // A second call without `DeinitializeCallback` replaces the worker, so the old one is stopped
    // first.
    if (g_worker != nullptr) g_worker->Stop();
    g_worker = std::move(worker);
  }
  err = vud::VudTransportMgr::SetMsgHandler(kMsgTypeHci, vud_message_handler, nullptr);
  if (err != vud::kErrNone) {
    ReportError(
        static_cast<uint8_t>(kErrorBase + err),
        Format("%s: Failed to set Vud Message Handler: err: %d", "InitializeCallback", err, 0));
  }
}

// With the worker gone, messages still arriving are refused by `Enqueue` until the handler is
// removed. The callbacks are cleared last.
void VudHelper::DeinitializeCallback() {
  __android_log_print(ANDROID_LOG_INFO, kTag, "DeinitializeCallback");
  {
    std::lock_guard lock(g_worker_mutex);
    if (g_worker != nullptr) g_worker->Stop();
    g_worker.reset();
  }
  vud::VudTransportMgr::SetMsgHandler(kMsgTypeHci, nullptr, nullptr);
  std::lock_guard lock(g_callbacks_mutex);
  g_event_cb = nullptr;
  g_acl_cb = nullptr;
  g_sco_cb = nullptr;
  g_iso_cb = nullptr;
}

// Nothing is sent to the MCU: the call only records the state, and it fails when there is no
// client to open a channel on.
bool VudHelper::UserialOpen(bool open) {
  std::lock_guard lock(mutex_);
  if (client_ == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s%s", "UserialOpen", kNotReady);
    return false;
  }
  hci_channel_open_ = open;
  return true;
}

}  // namespace android::hardware::bluetooth::hci
