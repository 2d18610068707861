/*
 * Serves the Bluetooth HCI Binder interface and translates between it and BluetoothHci. Binder
 * payloads carry no packet type, so a type byte is put in front of what the stack sends and taken
 * off what goes back through HciProxyCallback. initialize attaches the stack's callbacks object,
 * links a death recipient to it and stores the matching unlink step, which close runs before it
 * closes the HAL. If the stack's process dies first, the recipient records that and passes the
 * event to BluetoothHci, and a later close then skips the unlink.
 */
#include "bluetooth_hal/hci_proxy_aidl.h"

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "binder_ndk/statistics.h"
#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/util/log.h"
#include "mcu_supervisord/data_link/ap_pellak_data_link.h"

namespace bluetooth_hal {
namespace {

using aidl::android::hardware::bluetooth::IBluetoothHci;
using aidl::android::hardware::bluetooth::Status;
using debug::AnchorType;
using debug::LogHelper;
using hci::HalPacket;
using util::Log;
using util::LogSeverity;

constexpr char kTag[] = "bluetooth_hal.hci_proxy_aidl";

// Drops the leading type byte: {0x04, 0x0E, 0x00} becomes {0x0E, 0x00}. An empty packet or a lone
// type byte gives an empty vector, and the size check also keeps begin() + 1 from passing the end
// of an empty packet.
std::vector<uint8_t> AfterType(const HalPacket& packet) {
  if (packet.size() <= 1) return {};
  return std::vector<uint8_t>(packet.begin() + 1, packet.end());
}

// Puts the type byte first: type 0x01 with {0x03, 0x0C, 0x00} gives {0x01, 0x03, 0x0C, 0x00}.
// Nothing is checked here; BluetoothHci compares the length with the header.
HalPacket WithType(uint8_t type, const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> packet;
  packet.reserve(bytes.size() + 1);
  packet.push_back(type);
  packet.insert(packet.end(), bytes.begin(), bytes.end());
  return HalPacket(std::move(packet));
}

// The cookie is the bare this pointer given to AIBinder_linkToDeath. It holds no reference, so the
// recipient object has to outlive the link.
void OnBinderDied(void* cookie) { static_cast<BluetoothHalDeathRecipient*>(cookie)->ServiceDied(); }

}  // namespace

// Maps by name because the numbers differ: kInitializationFailed is 2, while
// HARDWARE_INITIALIZATION_ERROR is 3 on the interface. A plain cast would report the wrong status.
void HciProxyCallback::InitializationComplete(BluetoothHciStatus status) {
  // Stays UNKNOWN for a value that matches no enumerator.
  Status value = Status::UNKNOWN;
  switch (status) {
    case BluetoothHciStatus::kSuccess:
      value = Status::SUCCESS;
      break;
    case BluetoothHciStatus::kAlreadyInitialized:
      value = Status::ALREADY_INITIALIZED;
      break;
    case BluetoothHciStatus::kInitializationFailed:
      value = Status::HARDWARE_INITIALIZATION_ERROR;
      break;
  }
  (void)callbacks_->initializationComplete(value);
}
void HciProxyCallback::HciEventReceived(const HalPacket& packet) {
  (void)callbacks_->hciEventReceived(AfterType(packet));
}
void HciProxyCallback::AclDataReceived(const HalPacket& packet) {
  (void)callbacks_->aclDataReceived(AfterType(packet));
}
void HciProxyCallback::ScoDataReceived(const HalPacket& packet) {
  (void)callbacks_->scoDataReceived(AfterType(packet));
}
void HciProxyCallback::IsoDataReceived(const HalPacket& packet) {
  (void)callbacks_->isoDataReceived(AfterType(packet));
}

BluetoothHalDeathRecipient::BluetoothHalDeathRecipient()
    : recipient_(AIBinder_DeathRecipient_new(OnBinderDied)) {}

BluetoothHalDeathRecipient::~BluetoothHalDeathRecipient() {
  if (recipient_) AIBinder_DeathRecipient_delete(recipient_);
}

void BluetoothHalDeathRecipient::LinkToDeath(
    const std::shared_ptr<IBluetoothHciCallbacks>& callbacks) {
  std::lock_guard lock(mutex_);
  callbacks_ = callbacks;
  // A new link starts a new life: without this reset, the death of an earlier stack would make
  // close skip the unlink for this one.
  has_died_ = false;
  if (!callbacks_) return;
  if (AIBinder_linkToDeath(callbacks_->asBinder().get(), recipient_, this) != STATUS_OK) {
    Log(LogSeverity::kError, kTag, "Unable to link to death recipient");
  }
}

void BluetoothHalDeathRecipient::UnlinkToDeath(
    const std::shared_ptr<IBluetoothHciCallbacks>& callbacks) {
  std::lock_guard lock(mutex_);
  // Must be given the same object that was linked last; any other pointer counts as a programming
  // error and is logged as fatal.
  if (callbacks != callbacks_) util::LogFatal(kTag, "Unable to unlink mismatched pointers");
  if (!callbacks_) return;
  if (AIBinder_unlinkToDeath(callbacks_->asBinder().get(), recipient_, this) != STATUS_OK) {
    Log(LogSeverity::kError, kTag, "Unable to unlink to death recipient");
  }
}

bool BluetoothHalDeathRecipient::HasDied() const {
  std::lock_guard lock(mutex_);
  return has_died_;
}

// Runs on the death notification. The flag is set only if the binder is really dead, but
// BluetoothHci is told in both cases.
void BluetoothHalDeathRecipient::ServiceDied() {
  {
    // The scope ends before the call to BluetoothHci, so the close-down runs without this
    // non-recursive mutex held and HasDied stays callable meanwhile.
    std::lock_guard lock(mutex_);
    if (callbacks_ && !AIBinder_isAlive(callbacks_->asBinder().get())) {
      Log(LogSeverity::kError, kTag,
          "BluetoothHalDeathRecipient::serviceDied - Bluetooth service died");
      has_died_ = true;
    } else {
      Log(LogSeverity::kError, kTag,
          "BluetoothHalDeathRecipient::serviceDied called but service not dead");
    }
  }
  BluetoothHci::GetHci().HandleServiceDied();
}

std::shared_ptr<HciProxyAidl> HciProxyAidl::Create() {
  return ndk::SharedRefBase::make<HciProxyAidl>();
}

HciProxyAidl::HciProxyAidl() : death_recipient_(std::make_shared<BluetoothHalDeathRecipient>()) {
  LogHelper(AnchorType::kHciProxyStart, LogSeverity::kInfo, kTag)
      << "HciProxyAidl"
      << ": Starting BluetoothHci with aidl proxy.";
  // Called for its side effect, so that the service object exists before the signal handler that
  // uses it is installed.
  BluetoothHci::GetHci();
  BluetoothHci::InstallSignalHandler();
}

ndk::ScopedAStatus HciProxyAidl::initialize(
    const std::shared_ptr<IBluetoothHciCallbacks>& callbacks) {
  // A null callbacks object is refused before the HAL is touched. Later failures are not returned
  // here: the status stays ok and the result arrives through initializationComplete.
  if (!callbacks) return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
  BluetoothHci::GetHci().Initialize(std::make_shared<HciProxyCallback>(callbacks));
  death_recipient_->LinkToDeath(callbacks);
  std::lock_guard lock(mutex_);
  // Captures callbacks by value, which keeps the object alive and hands UnlinkToDeath the very
  // pointer that was linked.
  unlink_ = [callbacks](const std::shared_ptr<BluetoothHalDeathRecipient>& recipient) {
    if (!recipient->HasDied()) {
      recipient->UnlinkToDeath(callbacks);
    } else {
      Log(LogSeverity::kInfo, kTag, "Skipping unlink call, service died.");
    }
  };
  return ndk::ScopedAStatus::ok();
}

// The four send methods differ only in the type byte: 0x01 command, 0x02 ACL, 0x03 SCO, 0x05 ISO.
// 0x04 marks events, which travel only towards the stack. The bool from BluetoothHci is not passed
// on, so ok does not mean the packet was sent.
ndk::ScopedAStatus HciProxyAidl::sendHciCommand(const std::vector<uint8_t>& command) {
  BluetoothHci::GetHci().SendHciCommand(WithType(0x01, command));
  return ndk::ScopedAStatus::ok();
}
ndk::ScopedAStatus HciProxyAidl::sendAclData(const std::vector<uint8_t>& data) {
  BluetoothHci::GetHci().SendAclData(WithType(0x02, data));
  return ndk::ScopedAStatus::ok();
}
ndk::ScopedAStatus HciProxyAidl::sendScoData(const std::vector<uint8_t>& data) {
  BluetoothHci::GetHci().SendScoData(WithType(0x03, data));
  return ndk::ScopedAStatus::ok();
}
ndk::ScopedAStatus HciProxyAidl::sendIsoData(const std::vector<uint8_t>& data) {
  BluetoothHci::GetHci().SendIsoData(WithType(0x05, data));
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus HciProxyAidl::close() {
  std::function<void(const std::shared_ptr<BluetoothHalDeathRecipient>&)> unlink;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and run outside it. It is empty if initialize never succeeded, and
    // then only the HAL is closed.
    unlink = unlink_;
  }
  if (unlink) unlink(death_recipient_);
  BluetoothHci::GetHci().Close();
  return ndk::ScopedAStatus::ok();
}

// The debug log, then what the HAL's data links and binders refused since
// it started.
binder_status_t HciProxyAidl::dump(int fd, const char** /*args*/, uint32_t /*num_args*/) {
  BluetoothHci::GetHci().Dump(fd);
  const std::string text = "Bluetooth HAL: refused since start-up:\n" +
                           vek::shared::data_link::ProcessLinkRefusalsText() +
                           vek::binder_ndk::RefusedTransactionsText();
  // write may take only part of the text, so the loop resumes at the first unwritten byte. An
  // interrupted call is retried; a result of 0 counts as an error, since it would otherwise loop
  // forever.
  for (size_t at = 0; at < text.size();) {
    const ssize_t written = ::write(fd, text.data() + at, text.size() - at);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return STATUS_UNKNOWN_ERROR;
    at += static_cast<size_t>(written);
  }
  return STATUS_OK;
}

bool PublishHciService(const std::shared_ptr<HciProxyAidl>& service) {
  const std::string name = std::string(IBluetoothHci::descriptor) + "/default";
  // A null service gives false through the short circuit, before asBinder is reached.
  return service && AServiceManager_addService(service->asBinder().get(), name.c_str()) == EX_NONE;
}

// Needs a thread the caller can give up for good. The abort keeps the [[noreturn]] promise should
// the pool ever come back.
void JoinServiceThreadPool() {
  ABinderProcess_joinThreadPool();
  std::abort();  // the pool never gives the thread back
}

}  // namespace bluetooth_hal
