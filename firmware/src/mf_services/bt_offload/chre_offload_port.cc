// Forwards the offload port's calls to the parts of CHRE's Bluetooth offload manager: host client,
// UART driver, debug collector, work enqueuer and test client. Forwarding calls fetch the
// singleton through Manager each time, and a manager that does not exist yet is fatal there. The
// controller tests are forwarded only in builds with VEK_SHELL_DIAGNOSTICS set; elsewhere they
// answer UNIMPLEMENTED.
#define PW_LOG_MODULE_NAME "BtOffload"

#include "vek/mf_services/bt_offload/chre_offload_port.h"

#include "chre/bt/platform_bt_offload_manager.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

#ifndef VEK_SHELL_DIAGNOSTICS
// A build that does not define the macro gets the refusing versions of the controller tests.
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

// ReadLocalVersion hands the test client's array through unchanged, so both sides must agree on
// its size; a difference stops the build.
static_assert(chre::BtChreTestClient::kReadLocalVersionSize == OffloadPort::kReadLocalVersionSize);

}  // namespace

// Calls Manager only for its check, so that a missing manager shows up here and not at the first
// real request.
void ChreOffloadPort::RequireStarted() { (void)Manager(); }

void ChreOffloadPort::EnableHwInterface(bool enable, PacketSink* sink) {
  // Without a sink the host client receives an empty callback.
  chre::SendPacketToHostCallback callback = nullptr;
  if (sink != nullptr) {
    // The callback holds the bare sink pointer, so the sink must live for as long as the host
    // client may call it. The packet type is passed as a separate byte, the span only views the
    // client's bytes, and any status other than OK reaches the client as false.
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
  Manager().mHostClient.setPowerState(on, control_regulator);
}

void ChreOffloadPort::SetBaudRate(uint32_t speed, uint8_t stop_bits) {
  Manager().mHostClient.setBaudRate(static_cast<int>(speed), stop_bits);
}

void ChreOffloadPort::EnableLpm(bool on, uint8_t idle_time) {
  Manager().mHostClient.enableLpm(on, idle_time);
}

bool ChreOffloadPort::SendHciMessage(const uint8_t* h4_packet, uint32_t length, bool is_command) {
  return Manager().mHostClient.sendHciMessage(h4_packet, length, is_command);
}

void ChreOffloadPort::SetSniffMode(bool enable) { Manager().mUartDriver.SetSniffMode(enable); }

void ChreOffloadPort::TriggerDebugInfoDump() { Manager().mHostClient.triggerDebugInfoDump(); }

// Switches the same log that SnoopLog returns.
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
  // Fetched before the heading is logged, so a missing manager is fatal before a heading without
  // lines appears.
  chre::PlatformBtOffloadManager& manager = Manager();
  PW_LOG_INFO("BT Pin State (UART and controller lines follow)");
  manager.mUartDriver.LogUartState();
}

// The controller tests only where the build allows diagnostics: elsewhere
// the RPC service refuses them, and the test client's buffers stay out of
// the image.
#if VEK_SHELL_DIAGNOSTICS
pw::Status ChreOffloadPort::HciReset() { return Manager().mTestClient.HciReset(); }

pw::Result<std::array<uint8_t, OffloadPort::kReadLocalVersionSize>>
ChreOffloadPort::ReadLocalVersion() {
  return Manager().mTestClient.ReadLocalVersion();
}

pw::Status ChreOffloadPort::ChangeBaudRate(uint32_t baud) {
  return Manager().mTestClient.ChangeBaudRate(baud);
}

pw::Result<std::pair<float, float>> ChreOffloadPort::LatencyProbe(uint32_t count) {
  return Manager().mTestClient.LatencyProbe(count);
}

pw::Result<std::pair<uint32_t, uint32_t>> ChreOffloadPort::LoopbackThroughput(
    uint32_t count, uint32_t payload_size) {
  return Manager().mTestClient.LoopbackThroughput(count, payload_size);
}

#else
// These versions never touch Manager, so they answer even before the manager exists.
pw::Status ChreOffloadPort::HciReset() { return pw::Status::Unimplemented(); }
pw::Result<std::array<uint8_t, OffloadPort::kReadLocalVersionSize>>
ChreOffloadPort::ReadLocalVersion() {
  return pw::Status::Unimplemented();
}
pw::Status ChreOffloadPort::ChangeBaudRate(uint32_t) { return pw::Status::Unimplemented(); }
pw::Result<std::pair<float, float>> ChreOffloadPort::LatencyProbe(uint32_t) {
  return pw::Status::Unimplemented();
}
pw::Result<std::pair<uint32_t, uint32_t>> ChreOffloadPort::LoopbackThroughput(uint32_t,
                                                                              uint32_t) {
  return pw::Status::Unimplemented();
}
#endif

// The reference points into the UART driver's own log and is valid only as long as the manager is.
pw::bluetooth::Snoop& ChreOffloadPort::SnoopLog() { return Manager().mUartDriver.snoop(); }

// The work is only queued here: whatever data points to must stay valid until the function has
// run.
pw::Status ChreOffloadPort::EnqueueWork(WorkFunction* function, void* data) {
  return Manager().mWorkEnqueuer.enqueueWork(function, data);
}

}  // namespace vek::mf_services::bt_offload
