#include "bluetooth_hal/watch/extensions/finder_handler.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/log.h"

namespace bluetooth_hal::extensions::finder {
namespace {

constexpr char kTag[] = "bluetooth_hal.extensions.finder";
constexpr char kShutdownProperty[] = "sys.shutdown.requested";

using Severity = util::LogSeverity;

void Log(Severity severity, const std::string& text) { util::Log(severity, kTag, text); }

std::atomic<bool>& Enabled() {
  static std::atomic<bool> enabled{false};
  return enabled;
}

}  // namespace

BluetoothFinderHandler* BluetoothFinderHandler::GetHandler() {
  static std::shared_ptr<BluetoothFinderHandler>* const handler =
      new std::shared_ptr<BluetoothFinderHandler>(
          HciRouterClient::Create<BluetoothFinderHandler>());
  return handler->get();
}

bool BluetoothFinderHandler::IsEnabled() { return Enabled().load(); }

void BluetoothFinderHandler::SetPoweredOffFinderMode(bool enabled, std::vector<FinderKey> keys) {
  BluetoothFinderHandler* handler = GetHandler();
  std::lock_guard lock(handler->mutex_);
  handler->keys_ = std::move(keys);
  Enabled().store(enabled);
  Log(Severity::kInfo, "SetPoweredOffFinderMode: " + std::string(enabled ? "enabled" : "disabled") +
                           " with " + std::to_string(handler->keys_.size()) + " keys.");
}

bool BluetoothFinderHandler::StartPoweredOffFinderMode() {
  std::lock_guard lock(mutex_);
  if (!IsEnabled()) {
    Log(Severity::kWarning, "StartPoweredOffFinderMode: Powered off mode is not enabled.");
    return false;
  }
  if (util::AndroidBaseWrapper::GetWrapper().GetProperty(kShutdownProperty, "").empty()) {
    Log(Severity::kWarning, "StartPoweredOffFinderMode: Device is not shutting down.");
    return false;
  }
  if (state_.load() != State::kIdle) {
    Log(Severity::kWarning, "StartPoweredOffFinderMode: Already entered powered off mode.");
    return false;
  }
  if (!IsBluetoothChipReady()) {
    Log(Severity::kWarning,
        "StartPoweredOffFinderMode: Unable to start powered off mode: bluetooth is off.");
    return false;
  }
  if (keys_.empty()) {
    Log(Severity::kWarning, "StartPoweredOffFinderMode: Unable to start powered off mode: no key.");
    return false;
  }
  next_key_index_ = 0;
  HandleNextStep(State::kReset);
  return state_.load() == State::kPofStarted;
}

hci::HalPacket BluetoothFinderHandler::BuildKeyBatch(size_t first, size_t count) const {
  std::vector<uint8_t> bytes(7 + 20 * count);
  bytes[0] = 0x01;
  bytes[1] = kFinderOpcode & 0xFF;
  bytes[2] = kFinderOpcode >> 8;
  bytes[3] = static_cast<uint8_t>(20 * count + 3);
  bytes[4] = 0x01;
  bytes[5] = static_cast<uint8_t>(first & 0xFF);
  bytes[6] = static_cast<uint8_t>(count);
  for (size_t i = 0; i < count; ++i) {
    std::copy(keys_[first + i].begin(), keys_[first + i].end(), bytes.begin() + 7 + 20 * i);
  }
  return hci::HalPacket(std::move(bytes));
}

void BluetoothFinderHandler::HandleNextStep(State state) {
  // Each step that succeeds enters the next one.
  while (true) {
    state_.store(state);
    switch (state) {
      case State::kIdle:
        return;
      case State::kReset:
        Log(Severity::kInfo, "HandleNextStep: Sending Reset command.");
        if (!SendCommandAndWait(hci::HalPacket{0x01, 0x03, 0x0C, 0x00})) {
          Log(Severity::kError, "HandleNextStep: Failed to send reset command.");
          state_.store(State::kIdle);
          return;
        }
        state = State::kSendKeys;
        break;
      case State::kSendKeys: {
        if (next_key_index_ >= keys_.size()) {
          Log(Severity::kError, "HandleNextStep: Invalid state: No more keys to send.");
          state_.store(State::kIdle);
          return;
        }
        const size_t first = next_key_index_;
        const size_t count = std::min(keys_.size() - first, kKeysPerBatch);
        const hci::HalPacket batch = BuildKeyBatch(first, count);
        Log(Severity::kInfo,
            "HandleNextStep: Sending keys starting from index " + std::to_string(first) + ".");
        next_key_index_ += static_cast<uint32_t>(count);
        if (!SendCommandAndWait(batch)) {
          Log(Severity::kError, "HandleNextStep: Failed to send key command.");
          state_.store(State::kIdle);
          return;
        }
        state = next_key_index_ < keys_.size() ? State::kSendKeys : State::kStartPof;
        break;
      }
      case State::kStartPof:
        Log(Severity::kInfo, "HandleNextStep: Sending Start POF command.");
        if (!SendCommandAndWait(hci::HalPacket{0x01, 0x62, 0xFD, 0x09, 0x02, 0x40, 0x06, 0x0A, 0x00,
                                               0x04, 0x00, 0x00, 0x50})) {
          Log(Severity::kError, "HandleNextStep: Failed to send start POF command.");
          state_.store(State::kIdle);
          return;
        }
        state = State::kPofStarted;
        break;
      case State::kPofStarted:
        Log(Severity::kInfo, "HandleNextStep: Start powered off finder successfully.");
        return;
    }
  }
}

bool BluetoothFinderHandler::SendCommandAndWait(const hci::HalPacket& packet) {
  answer_.Begin();
  if (!SendCommand(packet)) {
    Log(Severity::kError, "SendCommandAndWaitFailed to send command.");
    return false;
  }
  const std::optional<bool> result = answer_.Wait(kAnswerTimeout);
  if (!result) {
    Log(Severity::kError, "SendCommandAndWaitCommand timeout.");
    return false;
  }
  return *result;
}

void BluetoothFinderHandler::OnCommandCallback(const hci::HalPacket& event) {
  const bool succeeded = event.GetCommandCompleteEventResult() == 0;
  Log(succeeded ? Severity::kInfo : Severity::kWarning,
      std::string("OnCommandCallback: Recv VSE ") + (succeeded ? "[Success]" : "[Failed]"));
  if (!succeeded) {
    Log(Severity::kError, "OnCommandCallback: Command failed in state " +
                              std::to_string(static_cast<int>(state_.load())));
    state_.store(State::kIdle);
  }
  answer_.Complete(succeeded);
}

}  // namespace bluetooth_hal::extensions::finder
