// The far end of the interface round-trip test, in its own process: echo
// services of the interface packages, registered under
// "<descriptor>/default". Every answer is made from the arguments the
// service received, so the test sees what crossed the process boundary.
// Ends when its standard input closes (or after two minutes).
//
// IVekManagementService: updateDynamicConfiguration keeps the configuration;
//   addSkorvelEventListener keeps the listener and sends it an event whose
//   payload is the kept package name; requestReboot sends the kept listener
//   "reboot" and the count of reboots; isVekFeatureEnabled(id) answers the
//   kept flags' boolean "feature_<id>", absent without one.
// IBluetoothHci: initialize keeps the callbacks and answers
//   initializationComplete(SUCCESS), or ALREADY_INITIALIZED when it has
//   them; sendHciCommand, sendAclData, sendScoData and sendIsoData hand
//   their bytes back through hciEventReceived, aclDataReceived,
//   scoDataReceived and isoDataReceived; close answers
//   initializationComplete(UNKNOWN) and drops the callbacks.

#include <aidl/android/hardware/bluetooth/IBluetoothHci.h>
#include <aidl/com/norvale/android/wearable/zandrel/vek/aidl/IVekManagementService.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace mgmt = ::aidl::com::norvale::android::wearable::zandrel::vek::aidl;
namespace bt = ::aidl::android::hardware::bluetooth;

class EchoManagement : public mgmt::BnVekManagementService {
 public:
  ndk::ScopedAStatus updateDynamicConfiguration(const mgmt::DynamicConfiguration& config) override {
    std::lock_guard lock(mutex_);
    config_ = config;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus requestReboot() override {
    std::shared_ptr<mgmt::IVekSkorvelEventListener> listener;
    mgmt::VekSkorvelEventPii event;
    {
      std::lock_guard lock(mutex_);
      ++reboots_;
      listener = listener_;
      event.payload = {'r', 'e', 'b', 'o', 'o', 't', static_cast<uint8_t>(reboots_)};
    }
    if (listener == nullptr) return ndk::ScopedAStatus::ok();
    return listener->onVekSkorvelEvent(event);
  }
  ndk::ScopedAStatus addSkorvelEventListener(
      const std::shared_ptr<mgmt::IVekSkorvelEventListener>& listener) override {
    if (listener == nullptr) return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
    mgmt::VekSkorvelEventPii event;
    {
      std::lock_guard lock(mutex_);
      listener_ = listener;
      if (config_) event.payload.assign(config_->packageName.begin(), config_->packageName.end());
    }
    return listener->onVekSkorvelEvent(event);
  }
  ndk::ScopedAStatus isVekFeatureEnabled(int32_t featureId,
                                         std::optional<mgmt::VekFeatureGate>* result) override {
    std::lock_guard lock(mutex_);
    result->reset();
    if (!config_) return ndk::ScopedAStatus::ok();
    std::optional<bool> enabled =
        config_->flags.getBoolean("feature_" + std::to_string(featureId));
    if (enabled) *result = mgmt::VekFeatureGate{.enabled = *enabled};
    return ndk::ScopedAStatus::ok();
  }

 private:
  std::mutex mutex_;
  std::optional<mgmt::DynamicConfiguration> config_;
  std::shared_ptr<mgmt::IVekSkorvelEventListener> listener_;
  int reboots_ = 0;
};

class EchoHci : public bt::BnBluetoothHci {
 public:
  ndk::ScopedAStatus close() override {
    std::shared_ptr<bt::IBluetoothHciCallbacks> callbacks = Take();
    if (callbacks == nullptr) return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE);
    return callbacks->initializationComplete(bt::Status::UNKNOWN);
  }
  ndk::ScopedAStatus initialize(
      const std::shared_ptr<bt::IBluetoothHciCallbacks>& callbacks) override {
    if (callbacks == nullptr) return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
    bool had;
    {
      std::lock_guard lock(mutex_);
      had = callbacks_ != nullptr;
      if (!had) callbacks_ = callbacks;
    }
    return callbacks->initializationComplete(had ? bt::Status::ALREADY_INITIALIZED
                                                 : bt::Status::SUCCESS);
  }
  ndk::ScopedAStatus sendHciCommand(const std::vector<uint8_t>& bytes) override {
    return Echo(&bt::IBluetoothHciCallbacks::hciEventReceived, bytes);
  }
  ndk::ScopedAStatus sendAclData(const std::vector<uint8_t>& bytes) override {
    return Echo(&bt::IBluetoothHciCallbacks::aclDataReceived, bytes);
  }
  ndk::ScopedAStatus sendScoData(const std::vector<uint8_t>& bytes) override {
    return Echo(&bt::IBluetoothHciCallbacks::scoDataReceived, bytes);
  }
  ndk::ScopedAStatus sendIsoData(const std::vector<uint8_t>& bytes) override {
    return Echo(&bt::IBluetoothHciCallbacks::isoDataReceived, bytes);
  }

 private:
  using Received = ndk::ScopedAStatus (bt::IBluetoothHciCallbacks::*)(const std::vector<uint8_t>&);
  ndk::ScopedAStatus Echo(Received method, const std::vector<uint8_t>& bytes) {
    std::shared_ptr<bt::IBluetoothHciCallbacks> callbacks;
    {
      std::lock_guard lock(mutex_);
      callbacks = callbacks_;
    }
    if (callbacks == nullptr) return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE);
    return (callbacks.get()->*method)(bytes);
  }
  std::shared_ptr<bt::IBluetoothHciCallbacks> Take() {
    std::lock_guard lock(mutex_);
    return std::move(callbacks_);
  }

  std::mutex mutex_;
  std::shared_ptr<bt::IBluetoothHciCallbacks> callbacks_;
};

bool Register(const ndk::SpAIBinder& binder, const char* descriptor) {
  std::string name = std::string(descriptor) + "/default";
  return AServiceManager_addService(binder.get(), name.c_str()) == EX_NONE;
}

}  // namespace

int main() {
  ::alarm(120);
  auto management = ndk::SharedRefBase::make<EchoManagement>();
  auto hci = ndk::SharedRefBase::make<EchoHci>();
  if (!Register(management->asBinder(), mgmt::IVekManagementService::descriptor) ||
      !Register(hci->asBinder(), bt::IBluetoothHci::descriptor)) {
    return 1;
  }
  std::thread([] {
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    std::_Exit(0);
  }).detach();
  ABinderProcess_joinThreadPool();
}
