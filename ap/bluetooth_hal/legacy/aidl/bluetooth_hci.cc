#include "bluetooth_hal/legacy/aidl/bluetooth_hci.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "android/log.h"
#include "bluetooth_hal/hci/hci_packet_check.h"
#include "bluetooth_hal/legacy/ccc/bluetooth_ccc.h"
#include "bluetooth_hal/legacy/common/config.h"
#include "bluetooth_hal/legacy/common/debug_central.h"
#include "bluetooth_hal/legacy/common/file_utils.h"
#include "bluetooth_hal/legacy/common/vnd_snoop_logger.h"
#include "bluetooth_hal/legacy/common/watchdog.h"
#include "bluetooth_hal/legacy/ext/vendor_services.h"
#include "bluetooth_hal/legacy/hci/bd_address.h"
#include "bluetooth_hal/legacy/hci/bt_bcm_protocol.h"
#include "bluetooth_hal/legacy/hci/coex_device.h"
#include "bluetooth_hal/legacy/hci/shim.h"
#include "bluetooth_hal/legacy/ranging/bluetooth_channel_sounding.h"
#include "bluetooth_hal/legacy/uart/bt_activities_logger.h"

namespace android::hardware::bluetooth::aidl::btlinux {
namespace {

using coex_device::CoexDevice;
using V1_1::btlinux::VndSnoopLogger;
using V1_1::btlinux::debug::BqrErrorCode;
using V1_1::btlinux::debug::CoredumpReason;
using V1_1::btlinux::debug::DebugAnchor;
using V1_1::btlinux::debug::DebugCentral;
using Tag = Wakelock::WakelockTag;

constexpr char kTag[] = "veder.aidl.btlinux";
constexpr auto kSetupWait = std::chrono::seconds(4);
constexpr auto kCloseWatch = std::chrono::milliseconds(1000);
constexpr uint8_t kStatusSuccess = 0;
constexpr uint8_t kStatusHardwareError = 3;
constexpr uint8_t kOpenCoexDeviceError = 151;

std::mutex callbacks_mutex;
std::shared_ptr<IBluetoothHciCallbacks> g_cb;

void SetStackCallbacks(std::shared_ptr<IBluetoothHciCallbacks> callbacks) {
  std::lock_guard lock(callbacks_mutex);
  g_cb = std::move(callbacks);
}

using ::android::hardware::bluetooth::os::Format;

void Record(int kind, const std::string& text) {
  DebugCentral::Get().UpdateRecord(static_cast<AnchorType>(kind), text);
}

// Tells the stack `status`; false when the call failed.
bool InitializationComplete(const std::shared_ptr<IBluetoothHciCallbacks>& callbacks,
                            uint8_t status) {
  const bool ok = callbacks
                      ->initializationComplete(
                          static_cast<::aidl::android::hardware::bluetooth::Status>(status))
                      .isOk();
  if (!ok) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "VendorInterface -> Unable to call initializationComplete(ERR)");
  }
  return ok;
}

uint16_t AclHandle(const std::vector<uint8_t>& packet) {
  return packet.size() < 2 ? 0 : static_cast<uint16_t>(packet[0] | ((packet[1] & 0x0F) << 8));
}

// Packets of the controller's own traffic, kept from the stack while the
// vendor snoop log captures them.
V1_1::btlinux::activity::BtActivitiesLogger& ActivitiesLogger() {
  return V1_1::btlinux::activity::BtActivitiesLogger::GetInstance();
}

bool Withheld(uint8_t type, const std::vector<uint8_t>& packet) {
  if (!VndSnoopLogger::Get().IsEnabled()) return false;
  switch (type) {
    case hci::HciFlowControl::kEvent:
      return packet.size() > 4 && packet[0] == 0x13 && (packet[4] & 0x0E) == 0x0E;
    case hci::HciFlowControl::kAcl: {
      if (packet.size() < 2) return false;
      const uint16_t handle = AclHandle(packet);
      return handle == 0xDDD || handle >= 0xF00;
    }
    case hci::HciFlowControl::kIso:
      return packet.size() > 1 && (packet[1] & 0x0F) >= 0x0D;
    default:
      return false;
  }
}

void Receive(uint8_t type, const std::vector<uint8_t>& packet) {
  std::shared_ptr<IBluetoothHciCallbacks> callbacks = GetStackCallbacks();
  const char* name = type == 4   ? "hciEvent"
                     : type == 2 ? "aclData"
                     : type == 3 ? "scoData"
                                 : "isoData";
  if (!callbacks) {
    __android_log_print(ANDROID_LOG_WARN, kTag, "%s: g_cb == nullptr", name);
    return;
  }
  const int anchor_kind = type == 4 ? 24 : type == 2 ? 26 : type == 3 ? 28 : 30;
  DebugAnchor anchor(static_cast<AnchorType>(anchor_kind),
                     Format("cb->%sReceived: %zu bytes", name, packet.size()));
  if (type == 4 || type == 2) ActivitiesLogger().LogActivities(type, packet);
  if (Withheld(type, packet)) return;
  bool ok = true;
  switch (type) {
    case 4:
      ok = callbacks->hciEventReceived(packet).isOk();
      break;
    case 2:
      ok = callbacks->aclDataReceived(packet).isOk();
      break;
    case 3:
      ok = callbacks->scoDataReceived(packet).isOk();
      break;
    default:
      ok = callbacks->isoDataReceived(packet).isOk();
      break;
  }
  if (!ok) __android_log_print(ANDROID_LOG_WARN, kTag, "Unable to callback %s to Stack", name);
}

// A data packet from the stack that does not hold exactly what its header
// announces is dropped, with a line that counts the drops: passed on, it
// would leave the controller taking the packets after it for its rest.
bool IsWholeData(uint8_t type, const std::vector<uint8_t>& data, const char* operation) {
  if (bluetooth_hal::hci::IsWholeHciPacket(type, data)) return true;
  static std::atomic<uint32_t> dropped{0};
  __android_log_print(ANDROID_LOG_ERROR, kTag,
                      "%s: dropped a packet whose length disagrees with its header <%s>, %u "
                      "dropped so far",
                      operation, hci::PacketText(data).c_str(),
                      static_cast<unsigned>(dropped.fetch_add(1) + 1));
  return false;
}

void OnBinderDied(void* cookie) { static_cast<BluetoothDeathRecipient*>(cookie)->serviceDied(); }

}  // namespace

std::shared_ptr<IBluetoothHciCallbacks> GetStackCallbacks() {
  std::lock_guard lock(callbacks_mutex);
  return g_cb;
}

uint16_t GetCommandOpcode(const std::vector<uint8_t>& command) {
  return command.size() < 2 ? 0 : static_cast<uint16_t>((command[0] << 8) | command[1]);
}

std::vector<uint8_t> GetModifiedEventMask(const std::vector<uint8_t>& command) {
  std::vector<uint8_t> modified = command;
  if (command.size() >= 9 && command[0] == 0x01 && command[1] == 0x0C) {
    __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Disable sniff subrating.",
                        "GetModifiedEventMask");
    modified[8] &= static_cast<uint8_t>(~0x20);
  } else {
    __android_log_print(ANDROID_LOG_WARN, kTag,
                        "%s: Return original value due to not a event mask packet.",
                        "GetModifiedEventMask");
  }
  return modified;
}

bool IsControllerDebugDumpOpcode(const std::vector<uint8_t>& command) {
  return command.size() >= 2 && command[0] == 0x5B && command[1] == 0xFD;
}

BluetoothDeathRecipient::BluetoothDeathRecipient(BluetoothHci* hci)
    : hci_(hci), recipient_(AIBinder_DeathRecipient_new(OnBinderDied)) {}

BluetoothDeathRecipient::~BluetoothDeathRecipient() {
  if (recipient_ != nullptr) AIBinder_DeathRecipient_delete(recipient_);
}

void BluetoothDeathRecipient::linkToDeath(
    const std::shared_ptr<IBluetoothHciCallbacks>& callbacks) {
  std::lock_guard lock(mutex_);
  callbacks_ = callbacks;
  if (AIBinder_linkToDeath(callbacks_->asBinder().get(), recipient_, this) != STATUS_OK) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Unable to link to death recipient");
  }
}

void BluetoothDeathRecipient::unlinkToDeath(
    const std::shared_ptr<IBluetoothHciCallbacks>& callbacks) {
  std::lock_guard lock(mutex_);
  if (callbacks != callbacks_) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Unable to unlink mismatched pointers");
    return;
  }
  if (AIBinder_unlinkToDeath(callbacks_->asBinder().get(), recipient_, this) != STATUS_OK) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Unable to unlink to death recipient");
  }
}

void BluetoothDeathRecipient::serviceDied() {
  {
    std::lock_guard lock(mutex_);
    if (!callbacks_ || AIBinder_isAlive(callbacks_->asBinder().get())) {
      __android_log_print(ANDROID_LOG_ERROR, kTag,
                          "BluetoothDeathRecipient::serviceDied called but service not dead");
      return;
    }
  }
  __android_log_print(ANDROID_LOG_ERROR, kTag,
                      "BluetoothDeathRecipient::serviceDied - Bluetooth service died");
  died = true;
  SetStackCallbacks(nullptr);
  DebugCentral::Get().HasClientConnectWith(false);
  hci_->close();
}

BluetoothHci::BluetoothHci() {
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s", "BluetoothHci");
  setup_.release();
  // The controller's clock vote is released a second after start.
  std::thread clock([] {
    pw::sync::BinarySemaphore never_released;
    (void)never_released.try_acquire_for(std::chrono::seconds(1));
    __android_log_print(ANDROID_LOG_INFO, kTag,
                        "Invoking UserialSetClockOnForce from async context.");
    if (hci::shim::UserialSetClockOnForce(false)) {
      __android_log_print(ANDROID_LOG_INFO, kTag, "UserialSetClockOnForce succeeded.");
    } else {
      __android_log_print(ANDROID_LOG_ERROR, kTag, "UserialSetClockOnForce failed.");
    }
  });
  clock.join();
  death_recipient_ = std::make_shared<BluetoothDeathRecipient>(this);
  close_watch_ = std::make_unique<AlarmTimer>([this] { CloseWatchTimeout(); });
  __android_log_print(ANDROID_LOG_INFO, kTag,
                      close_watch_->created() ? "%s close watch timer created"
                                              : "%s close watch timer creation failed",
                      "BluetoothHci");
}

BluetoothHci::~BluetoothHci() { close_watch_.reset(); }

bool BluetoothHci::LockSetup() { return setup_.try_acquire_for(kSetupWait); }
void BluetoothHci::UnlockSetup() { setup_.release(); }

ndk::ScopedAStatus BluetoothHci::initialize(
    const std::shared_ptr<IBluetoothHciCallbacks>& callbacks) {
  return initialize_impl(callbacks);
}

ndk::ScopedAStatus BluetoothHci::initialize_impl(
    const std::shared_ptr<IBluetoothHciCallbacks>& callbacks) {
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s", "initialize_impl");
  DebugAnchor anchor(static_cast<AnchorType>(0), "initialize_impl");
  if (!callbacks) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "cb == nullptr! -> Unable to call initializationComplete(ERR)");
    return ndk::ScopedAStatus::fromServiceSpecificError(kInvalidArgument);
  }
  if (flow_control_.load() != nullptr) {
    __android_log_print(ANDROID_LOG_WARN, kTag,
                        "%s: hci_handle != nullptr! -> Double attempt to initialize the HAL",
                        "initialize_impl");
    InitializationComplete(callbacks, kStatusHardwareError);
    return ndk::ScopedAStatus::ok();
  }
  if (!LockSetup()) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Timeout when acquiring mutex for BT HCI init");
    return ndk::ScopedAStatus::fromServiceSpecificError(kTimedOut);
  }
  struct Unlock {
    BluetoothHci* hci;
    ~Unlock() { hci->UnlockSetup(); }
  } unlock{this};
  SetStackCallbacks(callbacks);
  DebugCentral::Get().HasClientConnectWith(true);
  death_recipient_->died = false;
  death_recipient_->linkToDeath(callbacks);
  unlink_ = [callbacks](const std::shared_ptr<BluetoothDeathRecipient>& recipient) {
    if (recipient->died) {
      __android_log_print(ANDROID_LOG_INFO, kTag, "Skipping unlink call, service died.");
      Record(40, Format("%s: Skipping unlink call, service died", "operator()"));
    } else {
      recipient->unlinkToDeath(callbacks);
    }
  };
  ndk::ScopedAStatus status = perform_init();
  if (!status.isOk()) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "BluetoothHci::perform_init() failed");
    Record(48, Format("%s: perform_init failed", "initialize_impl"));
    SetStackCallbacks(nullptr);
    DebugCentral::Get().HasClientConnectWith(false);
    perform_close();
    return status;
  }
  hci::ApplyProvisionBDAddress(flow_control_.load());
  if (!InitializationComplete(callbacks, kStatusSuccess)) {
    Record(48, Format("%s: Unable to call initializationComplete(ERR)", "initialize_impl"));
    perform_close();
    return ndk::ScopedAStatus::fromServiceSpecificError(kInvalidArgument);
  }
  hci::HciFlowControl* flow = flow_control_.load();
  std::thread([this, flow] { startZandrelHalExtensions(flow); }).detach();
  ::vendor::norvale::bluetooth_ext::finder::aidl::implementation::BluetoothFinder::
      OnBluetoothEnabled(flow);
  ::android::hardware::bluetooth::ranging::aidl::implementation::BluetoothChannelSounding::
      OnBluetoothEnabled(flow);
  // The activities logger follows Bluetooth on (its watchers need the flow
  // control's lock, never the setup mutex).
  ActivitiesLogger().OnBluetoothEnabled(flow);
  __android_log_print(ANDROID_LOG_INFO, kTag, "BluetoothHci::initialize() completed");
  return ndk::ScopedAStatus::ok();
}

void BluetoothHci::startZandrelHalExtensions(hci::HciFlowControl* flow) {
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Enable Bluetooth HAL Extensions",
                      "startZandrelHalExtensions");
  if (!LockSetup()) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "Timeout when acquiring mutex for startZandrelHalExtensions");
    return;
  }
  // A close that came first has disabled the extensions already; this
  // flow control is gone with it.
  if (flow_control_.load() == flow && flow != nullptr) {
    ::vendor::norvale::bluetooth_ext::bt_channel_avoidance::aidl::implementation::
        BTChannelAvoidance::OnBluetoothEnabled(flow);
    ::vendor::norvale::bluetooth_ext::sar::aidl::implementation::BluetoothSar::OnBluetoothEnabled(
        flow);
    ::vendor::norvale::bluetooth_ext::ccc::aidl::implementation::BluetoothCcc::OnBluetoothEnabled(
        flow);
    ::vendor::norvale::bluetooth_ext::ewp::aidl::implementation::BluetoothEwp::OnBluetoothEnabled(
        flow);
    ::vendor::norvale::bluetooth_ext::ext::aidl::implementation::BluetoothHciInject::
        OnBluetoothEnabled(flow);
  }
  UnlockSetup();
}

ndk::ScopedAStatus BluetoothHci::perform_init() {
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s", "perform_init");
  DebugAnchor anchor(static_cast<AnchorType>(2), "perform_init");
  DebugCentral::Get().SetNotifyCallback([](const std::vector<uint8_t>& event) {
    std::shared_ptr<IBluetoothHciCallbacks> callbacks = GetStackCallbacks();
    if (!callbacks) {
      __android_log_print(ANDROID_LOG_WARN, kTag, "notify_cb: g_cb == nullptr");
    } else if (!callbacks->hciEventReceived(event).isOk()) {
      __android_log_print(ANDROID_LOG_WARN, kTag,
                          "Unable to callback bqr root inflamed event to Stack");
    }
  });
  if (!open_coex_dev()) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Failed to open coex device");
    DebugCentral::Get().ReportBqrError(static_cast<BqrErrorCode>(kOpenCoexDeviceError),
                                       "Can't open coex device");
  }
  hci::HciFlowControl* flow =
      hci::shim::InitializeHciHandle([](const std::vector<uint8_t>& p) { Receive(4, p); },
                                     [](const std::vector<uint8_t>& p) { Receive(2, p); },
                                     [](const std::vector<uint8_t>& p) { Receive(3, p); },
                                     [](const std::vector<uint8_t>& p) { Receive(5, p); });
  auto fail = [](const char* kill_text, bool record) {
    if (std::shared_ptr<IBluetoothHciCallbacks> callbacks = GetStackCallbacks()) {
      if (!InitializationComplete(callbacks, kStatusHardwareError) && record) {
        Record(48, Format("%s: Unable to call initializationComplete(ERR)", "perform_init"));
      }
      SetStackCallbacks(nullptr);
      DebugCentral::Get().HasClientConnectWith(false);
    } else {
      __android_log_print(ANDROID_LOG_ERROR, kTag, "%s", kill_text);
      ::kill(::getpid(), SIGKILL);
    }
    CoexDevice::Get().DeviceClose();
    return ndk::ScopedAStatus::fromServiceSpecificError(kInvalidArgument);
  };
  if (flow == nullptr) {
    hci::shim::Deinitialize();
    return fail("InitializeHciHandle failed, calling kill", false);
  }
  flow_control_ = flow;
  DebugCentral::Get().StartMonitor(flow);
  VndSnoopLogger::Get().Start();
  if (BtBcmProtocol::GetInstance().Initialize(flow)) {
    const std::string ready = Format("%s: BTBCM controller is ready", "perform_init");
    __android_log_print(ANDROID_LOG_INFO, kTag, "%s", ready.c_str());
    Record(47, ready);
    return ndk::ScopedAStatus::ok();
  }
  __android_log_print(ANDROID_LOG_ERROR, kTag, "Initialize() failed");
  DebugCentral::Get().StopMonitor();
  hci::shim::Deinitialize();
  flow_control_ = nullptr;
  return fail("Calling kill due to an error", true);
}

bool BluetoothHci::open_coex_dev() {
  int count = 0;
  bool opened = false;
  for (; count < 10; ++count) {
    opened = CoexDevice::Get().DeviceOpen([this] { resetBtCallback(); },
                                          conf::Config::GetInstance().bt_reg_on_delay_);
    if (opened) break;
    pw::sync::BinarySemaphore never_released;
    (void)never_released.try_acquire_for(std::chrono::milliseconds(100));
  }
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: return ret (%d), count:%d", "open_coex_dev",
                      opened, count);
  Record(92, Format("%s, open the coex device (%s), count:%d", "open_coex_dev",
                    opened ? "Success" : "Failed", count));
  return opened;
}

ndk::ScopedAStatus BluetoothHci::sendHciCommand(const std::vector<uint8_t>& command) {
  DebugAnchor anchor(static_cast<AnchorType>(4),
                     Format("%s: 0x%02X%02X - %zu bytes", "sendHciCommand",
                            command.size() > 1 ? unsigned{command[1]} : 0u,
                            command.empty() ? 0u : unsigned{command[0]}, command.size() + 1));
  if (!bluetooth_hal::hci::IsWholeHciPacket(hci::HciFlowControl::kCommand, command)) {
    // Answered at once with a failed Command Status, before anything the
    // command would set off (the event-mask change, a reset's notices, a
    // dump): nothing is sent.
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "%s: refused a command whose length disagrees with its header <%s>",
                        "sendHciCommand", hci::PacketText(command).c_str());
    const auto status = bluetooth_hal::hci::RefusedCommandStatus(command);
    Receive(hci::HciFlowControl::kEvent, std::vector<uint8_t>(status.begin(), status.end()));
    return ndk::ScopedAStatus::ok();
  }
  ActivitiesLogger().LogActivities(hci::HciFlowControl::kCommand, command);
  const uint16_t v = GetCommandOpcode(command);
  if (v == 0x010C && !event_mask_changed_) {
    event_mask_changed_ = true;
    sendDataToController(hci::HciFlowControl::kCommand, GetModifiedEventMask(command));
    return ndk::ScopedAStatus::ok();
  }
  sendDataToController(hci::HciFlowControl::kCommand, command);
  if (v == 0x5BFD) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "DEBUG_INFO command from the stack!");
    DebugCentral::Get().GenerateCoredump(CoredumpReason::kDebugInfo);
  } else if (v == 0x030C) {
    __android_log_print(ANDROID_LOG_INFO, kTag, "HCI_RESET sent from the host");
    ::vendor::norvale::bluetooth_ext::sar::aidl::implementation::BluetoothSar::
        OnBluetoothCommandReset();
    ::android::hardware::bluetooth::ranging::aidl::implementation::BluetoothChannelSounding::
        OnBluetoothCommandReset();
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothHci::sendAclData(const std::vector<uint8_t>& data) {
  DebugAnchor anchor(static_cast<AnchorType>(6),
                     Format("%s: %zu bytes", "sendAclData", data.size() + 1));
  if (!IsWholeData(hci::HciFlowControl::kAcl, data, "sendAclData")) return ndk::ScopedAStatus::ok();
  sendDataToController(hci::HciFlowControl::kAcl, data);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothHci::sendScoData(const std::vector<uint8_t>& data) {
  DebugAnchor anchor(static_cast<AnchorType>(8),
                     Format("%s: %zu bytes", "sendScoData", data.size() + 1));
  if (!IsWholeData(hci::HciFlowControl::kSco, data, "sendScoData")) return ndk::ScopedAStatus::ok();
  sendDataToController(hci::HciFlowControl::kSco, data);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothHci::sendIsoData(const std::vector<uint8_t>& data) {
  DebugAnchor anchor(static_cast<AnchorType>(10),
                     Format("%s: %zu bytes", "sendIsoData", data.size() + 1));
  if (!IsWholeData(hci::HciFlowControl::kIso, data, "sendIsoData")) return ndk::ScopedAStatus::ok();
  sendDataToController(hci::HciFlowControl::kIso, data);
  return ndk::ScopedAStatus::ok();
}

void BluetoothHci::sendDataToController(uint8_t type, const std::vector<uint8_t>& data) {
  Watchdog::Get().StartWatchdog(Tag::kTx);
  if (hci::HciFlowControl* flow = flow_control_.load()) {
    if (type == hci::HciFlowControl::kCommand && IsControllerDebugDumpOpcode(data)) {
      flow->SendNoAck(type, data.data(), data.size());
      hci::shim::GetTransportLayerDebugDump(-1, "", "");
    } else {
      flow->Send(type, data.data(), data.size());
    }
  }
  Watchdog::Get().StopWatchdog(Tag::kTx);
}

ndk::ScopedAStatus BluetoothHci::close() {
  Record(43, "close");
  __android_log_print(ANDROID_LOG_INFO, kTag, "BluetoothHci::close()");
  if (!LockSetup()) {
    // Nothing is changed: the opening or closing that holds the lock goes on.
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Timeout when acquiring mutex for close()");
    return ndk::ScopedAStatus::fromServiceSpecificError(kTimedOut);
  }
  if (flow_control_.load() == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "hci_handle_ is null, BT is already OFF");
    UnlockSetup();
    return ndk::ScopedAStatus::ok();
  }
  close_started_ = pw::chrono::SystemClock::now();
  StartWatchCloseTimer();
  hci::shim::StopHciTimeoutWatchTimer();
  if (unlink_) unlink_(death_recipient_);
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Disable Bluetooth HAL Extensions",
                      "stopZandrelHalExtensions");
  ::vendor::norvale::bluetooth_ext::bt_channel_avoidance::aidl::implementation::BTChannelAvoidance::
      OnBluetoothDisabled();
  ::vendor::norvale::bluetooth_ext::sar::aidl::implementation::BluetoothSar::OnBluetoothDisabled();
  ::vendor::norvale::bluetooth_ext::ccc::aidl::implementation::BluetoothCcc::OnBluetoothDisabled();
  ::vendor::norvale::bluetooth_ext::ewp::aidl::implementation::BluetoothEwp::OnBluetoothDisabled();
  ::vendor::norvale::bluetooth_ext::ext::aidl::implementation::BluetoothHciInject::
      OnBluetoothDisabled();
  // The finder's watcher goes with the flow control it was registered on.
  ::vendor::norvale::bluetooth_ext::finder::aidl::implementation::BluetoothFinder::
      OnBluetoothDisabled();
  ::android::hardware::bluetooth::ranging::aidl::implementation::BluetoothChannelSounding::
      OnBluetoothDisabled();
  ActivitiesLogger().OnBluetoothDisabled();
  perform_close();
  SetStackCallbacks(nullptr);
  DebugCentral::Get().HasClientConnectWith(false);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                           pw::chrono::SystemClock::now() - close_started_)
                           .count();
  const std::string done =
      Format("BluetoothHci::close() Done in %lld ms", static_cast<long long>(elapsed));
  Record(43, done);
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: %s", "close", done.c_str());
  StopWatchCloseTimer();
  UnlockSetup();
  return ndk::ScopedAStatus::ok();
}

void BluetoothHci::close_controller() {
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s", "closeHci");
  BtBcmProtocol::GetInstance().Shutdown();
  VndSnoopLogger::Get().Stop();
  hci::shim::Deinitialize();
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: hci_handle_ = nullptr", "closeHci");
  flow_control_ = nullptr;
  Watchdog::Get().Clear();
  DebugCentral::Get().StopMonitor();
}

void BluetoothHci::perform_close() {
  Record(44, "perform_close");
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s", "perform_close");
  event_mask_changed_ = false;
  close_controller();
  CoexDevice::Get().DeviceClose();
}

void BluetoothHci::resetBtCallback() {
  __android_log_print(ANDROID_LOG_ERROR, kTag, "resetBtCallback called");
  Record(45, Format("%s Big Hammer Occurred", "resetBtCallback"));
  // Under the setup lock: an opening or closing in progress is not torn
  // down beneath it.
  if (!LockSetup()) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Timeout when acquiring mutex for %s",
                        "resetBtCallback");
    return;
  }
  close_controller();
  UnlockSetup();
}

bool BluetoothHci::StartWatchCloseTimer() {
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s", "StartWatchCloseTimer");
  if (!close_watch_ || !close_watch_->created()) {
    __android_log_print(ANDROID_LOG_INFO, kTag, "%s timer is not created", "StartWatchCloseTimer");
    return false;
  }
  if (!close_watch_->ArmOnce(kCloseWatch)) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "StartWatchCloseTimer: cannot arm close_watch_timer");
    return false;
  }
  return true;
}

bool BluetoothHci::StopWatchCloseTimer() {
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s", "StopWatchCloseTimer");
  if (!close_watch_ || !close_watch_->created()) {
    __android_log_print(ANDROID_LOG_INFO, kTag, "%s timer is not created", "StopWatchCloseTimer");
    return false;
  }
  if (!close_watch_->Disarm()) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "StopWatchCloseTimer: cannot disarm close_watch_timer");
    return false;
  }
  return true;
}

void BluetoothHci::CloseWatchTimeout() {
  const std::string text =
      Format("%s BluetoothHci close() did not complete in %lld ms, exit VEDER process",
             "CloseWatchTimeout", static_cast<long long>(kCloseWatch.count()));
  Record(43, text);
  __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: %s", "CloseWatchTimeout", text.c_str());
  __android_log_print(ANDROID_LOG_INFO, kTag, "CloseWatchTimeout aborting VEDER process ");
  DebugCentral::Get().GenerateCoredump(CoredumpReason::kCloseTimeout);
}

binder_status_t BluetoothHci::dump(int fd, const char**, uint32_t) {
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Dump debug log", "dump");
  DebugCentral::Get().Dump(fd);
  fsync(fd);
  return STATUS_OK;
}

}  // namespace android::hardware::bluetooth::aidl::btlinux
