#define PW_LOG_MODULE_NAME "BtOffload"

#include "vek/mf_services/bt_offload/chre_offload_port.h"

#include "chre/bt/platform_bt_offload_manager.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

#ifndef VEK_SHELL_DIAGNOSTICS
#define VEK_SHELL_DIAGNOSTICS 0
#endif

namespace vek::mf_services::bt_offload {
namespace {

chre::PlatformBtOffloadManager& Manager() {
  chre::PlatformBtOffloadManager* bt_offload_manager = chre::GetBtOffloadManager();
  PW_CHECK(bt_offload_manager != nullptr,
           "Check failed: bt_offload_manager (=%p) != nullptr (=%p). BtOffloadManager singleton "
           "has not been initialized yet",
           static_cast<void*>(bt_offload_manager), static_cast<void*>(nullptr));
  return *bt_offload_manager;
}

static_assert(chre::BtChreTestClient::kReadLocalVersionSize == OffloadPort::kReadLocalVersionSize);

}  // namespace

void ChreOffloadPort::RequireStarted() { (void)Manager(); }

bool ChreOffloadPort::Refused(const char* what) const {
  if (!taken_.load()) return false;
  PW_LOG_WARN("%s refused: the controller is in a manufacturing test", what);
  return true;
}

void ChreOffloadPort::TakeController() {
  taken_.store(true);
  // The offload's UART driver cancels its transfers and lets go of the UART.
  Manager().mHostClient.setPowerState(false, true);
  PW_LOG_INFO("Controller taken for a manufacturing test");
}

void ChreOffloadPort::ReturnController() {
  taken_.store(false);
  PW_LOG_INFO("Controller handed back, powered off");
}

void ChreOffloadPort::EnableHwInterface(bool enable, PacketSink* sink) {
  if (Refused("EnableHwInterface")) return;
  chre::SendPacketToHostCallback callback = nullptr;
  if (sink != nullptr) {
    callback = [sink](chre::H4PacketType type, const uint8_t* bytes, uint32_t length) {
      return sink
          ->SendPacketToAP(static_cast<uint8_t>(type),
                           pw::ConstByteSpan(reinterpret_cast<const std::byte*>(bytes), length))
          .ok();
    };
  }
  Manager().mHostClient.enableHWInterface(enable, std::move(callback));
}

void ChreOffloadPort::SetPowerState(bool on, bool control_regulator) {
  if (Refused("SetPowerState")) return;
  Manager().mHostClient.setPowerState(on, control_regulator);
}

void ChreOffloadPort::SetBaudRate(uint32_t speed, uint8_t stop_bits) {
  if (Refused("SetBaudRate")) return;
  Manager().mHostClient.setBaudRate(static_cast<int>(speed), stop_bits);
}

void ChreOffloadPort::EnableLpm(bool on, uint8_t idle_time) {
  if (Refused("EnableLpm")) return;
  Manager().mHostClient.enableLpm(on, idle_time);
}

bool ChreOffloadPort::SendHciMessage(const uint8_t* h4_packet, uint32_t length, bool is_command) {
  if (Refused("SendHciMessage")) return false;
  return Manager().mHostClient.sendHciMessage(h4_packet, length, is_command);
}

void ChreOffloadPort::SetSniffMode(bool enable) { Manager().mUartDriver.SetSniffMode(enable); }

void ChreOffloadPort::TriggerDebugInfoDump() { Manager().mHostClient.triggerDebugInfoDump(); }

void ChreOffloadPort::SetSnoopLogEnabled(bool enable) {
  if (enable) {
    Manager().mUartDriver.snoop().Enable();
  } else {
    Manager().mUartDriver.snoop().Disable();
  }
}

void ChreOffloadPort::ReportQualityError(uint8_t code, const char* text) {
  Manager().mBtDebugCollector.reportBqrError(static_cast<chre::ArbitratorErrorCode>(code), text);
}

void ChreOffloadPort::LogPinStates() {
  chre::PlatformBtOffloadManager& manager = Manager();
  PW_LOG_INFO("BT Pin State (UART and controller lines follow)");
  manager.mUartDriver.LogUartState();
}

// The controller tests only where the build allows diagnostics: elsewhere
// the RPC service refuses them, and the test client's buffers stay out of
// the image.
#if VEK_SHELL_DIAGNOSTICS
pw::Status ChreOffloadPort::HciReset() {
  if (Refused("HciReset")) return pw::Status::Unavailable();
  return Manager().mTestClient.HciReset();
}

pw::Result<std::array<uint8_t, OffloadPort::kReadLocalVersionSize>>
ChreOffloadPort::ReadLocalVersion() {
  if (Refused("ReadLocalVersion")) return pw::Status::Unavailable();
  return Manager().mTestClient.ReadLocalVersion();
}

pw::Status ChreOffloadPort::ChangeBaudRate(uint32_t baud) {
  if (Refused("ChangeBaudRate")) return pw::Status::Unavailable();
  return Manager().mTestClient.ChangeBaudRate(baud);
}

pw::Result<std::pair<float, float>> ChreOffloadPort::LatencyProbe(uint32_t count) {
  if (Refused("LatencyProbe")) return pw::Status::Unavailable();
  return Manager().mTestClient.LatencyProbe(count);
}

pw::Result<std::pair<uint32_t, uint32_t>> ChreOffloadPort::LoopbackThroughput(
    uint32_t count, uint32_t payload_size) {
  if (Refused("LoopbackThroughput")) return pw::Status::Unavailable();
  return Manager().mTestClient.LoopbackThroughput(count, payload_size);
}

#else
pw::Status ChreOffloadPort::HciReset() { return pw::Status::Unimplemented(); }
pw::Result<std::array<uint8_t, OffloadPort::kReadLocalVersionSize>>
ChreOffloadPort::ReadLocalVersion() {
  return pw::Status::Unimplemented();
}
pw::Status ChreOffloadPort::ChangeBaudRate(uint32_t) { return pw::Status::Unimplemented(); }
pw::Result<std::pair<float, float>> ChreOffloadPort::LatencyProbe(uint32_t) {
  return pw::Status::Unimplemented();
}
pw::Result<std::pair<uint32_t, uint32_t>> ChreOffloadPort::LoopbackThroughput(uint32_t, uint32_t) {
  return pw::Status::Unimplemented();
}
#endif

pw::bluetooth::Snoop& ChreOffloadPort::SnoopLog() { return Manager().mUartDriver.snoop(); }

pw::Status ChreOffloadPort::EnqueueWork(WorkFunction* function, void* data) {
  return Manager().mWorkEnqueuer.enqueueWork(function, data);
}

}  // namespace vek::mf_services::bt_offload
