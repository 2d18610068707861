/*
 * Keeps one process-wide state, holding the chosen transport, its back end and the flow control,
 * and turns the shim's free functions into calls on that back end. The type and the back end come
 * into being on first use, whichever function asks first. Opening powers the controller, builds
 * the flow control, which hooks its receive callbacks into the back end, and starts the reader
 * last. Closing stops the reader first and drops the objects last. The state's recursive lock is
 * held through the whole opening, but is released while a close stops the reader.
 */
#include "bluetooth_hal/legacy/hci/shim.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "android-base/properties.h"
#include "android/log.h"
#include "bluetooth_hal/legacy/common/alarm_timer.h"
#include "bluetooth_hal/legacy/common/config.h"
#include "bluetooth_hal/legacy/common/debug_central.h"
#include "bluetooth_hal/legacy/common/vnd_snoop_logger.h"
#include "bluetooth_hal/legacy/hci/bt_bcm_protocol.h"
#include "bluetooth_hal/legacy/hci/controller_event_monitor.h"
#include "bluetooth_hal/legacy/hci/sniff_event_monitor.h"
#include "bluetooth_hal/legacy/hci/vud_helper.h"
#include "bluetooth_hal/legacy/offload/data_link_helper.h"
#include "bluetooth_hal/legacy/uart/async_fd_watcher.h"
#include "bluetooth_hal/legacy/uart/bt_hw_control.h"
#include "bluetooth_hal/legacy/uart/h4_protocol.h"

namespace android::hardware::bluetooth::hci::shim {
namespace {

using V1_1::btlinux::debug::BqrErrorCode;
using V1_1::btlinux::debug::CoredumpReason;
using V1_1::btlinux::debug::DebugAnchor;
using V1_1::btlinux::debug::DebugCentral;

constexpr char kTag[] = "veder.shim";
constexpr char kPathOverride[] = "persist.vendor.bluetooth.uart_path_override";
constexpr char kEnableLpm[] = "persist.vendor.bluetooth.enable_lpm";
constexpr char kMaxBaud[] = "persist.vendor.bluetooth.uart_max_baud_rate";
constexpr char kSniffOffload[] = "bluetooth.enable_sniff_offload";
constexpr auto kHciWatch = std::chrono::seconds(20);

// The HCI over the MCU's "Bluetooth" data link.
class DataLinkBackend : public Backend {
 public:
  // A step runs only if those before it succeeded, and the first failure is the result. Nothing is
  // undone here: the chosen type stays set, so a later `Deinitialize` still reaches
  // `DeinitializeController`.
  bool InitializeController() override {
    DataLinkHelper& helper = DataLinkHelper::Get();
    bool ok = helper.PrepareTransport(true);
    ok = ok && helper.SnoopLogEnable(IsBtSnoopLogModeOn());
    // Off before on, so that a controller left powered by an earlier run also starts from a fresh
    // power-up.
    ok = ok && helper.PowerControl(false, true);
    ok = ok && helper.PowerControl(true, true);
    return ok && helper.UserialOpen(true);
  }
  // Undoes the opening in reverse. The results are ignored on purpose of order: a failed step must
  // not keep the later ones from running.
  void DeinitializeController() override {
    DataLinkHelper& helper = DataLinkHelper::Get();
    helper.UserialOpen(false);
    helper.PowerControl(false, true);
    helper.Deinitialize();
  }
  void InitializeCallback(PacketCallback event, PacketCallback acl, PacketCallback sco,
                          PacketCallback iso) override {
    DataLinkHelper::Get().InitializeCallback(std::move(event), std::move(acl), std::move(sco),
                                             std::move(iso));
  }
  void DeinitializeCallback() override { DataLinkHelper::Get().DeinitializeCallback(); }
  uint32_t Send(uint8_t type, const uint8_t* data, uint32_t length, bool is_command) override {
    return DataLinkHelper::Get().SendHci(type, data, length, is_command);
  }
  bool IsUserialReady() override { return DataLinkHelper::Get().IsUserialReady(); }
  bool BaudrateChange(int rate) override { return DataLinkHelper::Get().BaudrateChange(rate); }
  bool LpmEnable(bool enable) override { return DataLinkHelper::Get().LpmEnable(enable); }
  bool SniffOffloadEnable(bool enable) override {
    return DataLinkHelper::Get().SniffOffloadEnable(enable);
  }
  bool GetTransportLayerDebugDump() override {
    return DataLinkHelper::Get().GetTransportLayerDebugDump();
  }
  void Dump(int fd) override { DataLinkHelper::Get().dump(fd); }
};

// The controller on the application processor's UART: power, the UART and
// the sleep driver through the hardware control, H4 framing, reads on the fd
// watcher's thread.
class SerialUartBackend : public Backend {
 public:
  // Power is switched off first, without looking at the result, so that the following power-on is
  // a real cycle. If the UART cannot be opened the power is taken away again before false is
  // returned.
  bool InitializeController() override {
    hwcontrol::BtHwControl& hw = hwcontrol::BtHwControl::Get();
    hw.SetBluetoothMode(0);
    hw.PowerControl(false);
    if (!hw.PowerControl(true)) return false;
    if (!hw.UserialOpen()) {
      hw.PowerControl(false);
      return false;
    }
    return true;
  }
  // The UART is closed while the controller still has power, the reverse of the order at opening.
  void DeinitializeController() override {
    hwcontrol::BtHwControl::Get().UserialClose();
    hwcontrol::BtHwControl::Get().PowerControl(false);
  }
  void InitializeCallback(PacketCallback event, PacketCallback acl, PacketCallback sco,
                          PacketCallback iso) override {
    // The first hook turns false as soon as `StopReading` clears `reading_` or the UART is closed.
    // It captures this back end, which owns the H4 object and so outlives it.
    hci::H4Protocol::Hooks hooks{
        [this] { return reading_.load() && IsUserialReady(); },
        [](uint8_t code, const std::string& text) {
          // The exception tears the transport down, the fd watcher whose
          // thread reports it included: it runs on a thread of its own.
          std::thread([code, text] { CatchException(code, text); }).detach();
        }};
    // The UART descriptor is taken from the hardware control at this point, so
    // `InitializeController` must have opened the UART before the callbacks are installed.
    h4_ = std::make_unique<hci::H4Protocol>(hwcontrol::BtHwControl::Get().uart_fd, std::move(event),
                                            std::move(acl), std::move(sco), std::move(iso),
                                            std::move(hooks));
  }
  void DeinitializeCallback() override { h4_.reset(); }
  // Without an H4 object, that is before `InitializeCallback` or after `DeinitializeCallback`,
  // nothing is written and the answer is 0, the failure value.
  uint32_t Send(uint8_t type, const uint8_t* data, uint32_t length, bool) override {
    return h4_ ? static_cast<uint32_t>(h4_->Send(type, data, length)) : 0;
  }
  bool IsUserialReady() override { return hwcontrol::BtHwControl::Get().uart_fd >= 0; }
  // The rate is passed on as the enum value of the same number. True means that the change was
  // requested, not that the UART confirmed it.
  bool BaudrateChange(int rate) override {
    hwcontrol::BtHwControl::Get().BaudrateChange(static_cast<hwcontrol::UartBaudRate>(rate));
    return true;
  }
  // Set-up can fail and reports so; tear-down has no result to report and answers true.
  bool LpmEnable(bool enable) override {
    if (enable) return hwcontrol::BtHwControl::Get().LpmSetup();
    hwcontrol::BtHwControl::Get().LpmTeardown();
    return true;
  }
  bool SniffOffloadEnable(bool) override { return false; }
  bool GetTransportLayerDebugDump() override { return false; }
  // Collects the two logs one after the other into the same descriptor. The form without arguments
  // has neither a descriptor nor paths and answers false.
  bool GetTransportLayerDebugDump(int fd, const std::string& uart_log_path,
                                  const std::string& lpm_log_path) override {
    hwcontrol::BtHwControl::Get().GetFsDebugDump(fd, uart_log_path);
    hwcontrol::BtHwControl::Get().GetFsDebugDump(fd, lpm_log_path);
    return true;
  }
  bool UserialSetup() override { return hwcontrol::BtHwControl::Get().UserialSetup(); }
  bool UserialSetClockOn(bool on) override {
    return hwcontrol::BtHwControl::Get().UserialSetClockOn(on);
  }
  // Tries the ordinary vote first. If that is refused, the UART is opened just for the forced vote
  // and closed again whether or not the vote succeeded; the result is that of the vote, not of the
  // opening.
  bool UserialSetClockOnForce(bool on) override {
    hwcontrol::BtHwControl& hw = hwcontrol::BtHwControl::Get();
    if (hw.UserialSetClockOn(on)) return true;
    __android_log_print(ANDROID_LOG_INFO, kTag,
                        "%s Temporarily open userial, set_clock_vote and close",
                        "UserialSetClockOnForce");
    hw.UserialSetup();
    const bool voted = hw.UserialSetClockOnInternal(on, true);
    hw.UserialClose();
    return voted;
  }
  bool LpmSuspend() override { return hwcontrol::BtHwControl::Get().LpmSuspend(); }
  bool LpmWakeUp() override { return hwcontrol::BtHwControl::Get().LpmWakeUp(); }
  bool IsLpmRunning() override { return hwcontrol::BtHwControl::Get().lpm_fd >= 0; }
  bool UpdateHostWakeThreadId() override {
    return hwcontrol::BtHwControl::Get().UpdateHostWakeThreadId();
  }
  void StartReading() override {
    // Set before the watch begins, so that the hook given to the H4 object already answers true
    // when the first bytes arrive.
    reading_ = true;
    if (watcher_.WatchFdForNonBlockingReads(hwcontrol::BtHwControl::Get().uart_fd, [this](int fd) {
          if (h4_) h4_->OnDataReady(fd);
        }) != 0) {
      __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: cannot watch the UART", "StartReading");
    }
  }
  void StopReading() override {
    // Cleared before the watcher is stopped, so that a read still in progress sees through the
    // hook that reading has ended.
    reading_ = false;
    watcher_.StopWatchingFileDescriptors();
  }

 private:
  // Members are destroyed in reverse order of declaration: the watcher goes before the H4 object
  // that its callback uses. Keep this order.
  std::unique_ptr<hci::H4Protocol> h4_;
  async::AsyncFdWatcher watcher_;
  std::atomic_bool reading_{false};
};

// Whether the MCU drives the controller's power pin.
bool do_need_yre_ctrl_bt_power_pin() {
  const conf::Config& config = conf::Config::GetInstance();
  // The configuration can settle the question without a look at the hardware revision; the list of
  // stages then has no effect.
  if (config.DoNeedYrePowerPinCtrlCheck()) return true;
  // A revision found in the list means that the host drives the pin. With a list of "A" and "B",
  // revision "B" gives false and "C" gives true; a missing property reads as empty and gives true
  // unless the list holds an empty entry.
  const std::string revision = android::base::GetProperty("ro.boot.hardware.revision", "");
  for (const std::string& stage : config.hw_stages_without_yre_power_pin_ctrl_) {
    if (stage == revision) return false;
  }
  return true;
}

// The HCI through the MCU's sensor framework, which drives the controller.
class VudBackend : public Backend {
 public:
  // There are two sequences, depending on who drives the power pin. Both prepare the transport,
  // cycle the power and open the serial path last, and a failed serial opening is followed by
  // power-off and then by the release of the transport.
  bool InitializeController() override {
    hwcontrol::BtHwControl& hw = hwcontrol::BtHwControl::Get();
    VudHelper& vud = VudHelper::Get();
    const bool mcu_pin = do_need_yre_ctrl_bt_power_pin();
    if (mcu_pin) {
      __android_log_print(ANDROID_LOG_INFO, kTag,
                          "%s: Setting Fervane driver to BT_MODE_PASSTHROUGH",
                          "InitializeController");
      // The driver is switched over before the MCU is contacted, and only when the MCU is to drive
      // the pin.
      hw.SetBluetoothMode(1);
    }
    if (!vud.PrepareVudTransport(true)) {
      __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: PrepareVudTransport failed",
                          "InitializeController");
      return false;
    }
    if (mcu_pin) {
      __android_log_print(ANDROID_LOG_INFO, kTag, "%s: YRE controls BT power pin",
                          "InitializeController");
      // The short circuit matters: if power-off fails, power-on is not attempted.
      if (!vud.PowerControl(false, true) || !vud.PowerControl(true, true)) {
        vud.Deinitialize();
        return false;
      }
      if (!vud.UserialOpen(true)) {
        vud.PowerControl(false, true);
        vud.Deinitialize();
        return false;
      }
      // Set only after the serial path is open, so a failed opening does not reach this mode.
      hw.SetBluetoothMode(2);
      return true;
    }
    __android_log_print(ANDROID_LOG_INFO, kTag, "%s: YRE requires SOC to control BT power pin",
                        "InitializeController");
    // The host's pin goes low before the MCU is told of the power cycle and high only after both
    // messages succeeded. The MCU therefore knows of the power-on before the controller gets it.
    hw.PowerControl(false);
    if (!vud.PowerControl(false, false) || !vud.PowerControl(true, false) ||
        !hw.PowerControl(true)) {
      vud.Deinitialize();
      return false;
    }
    if (vud.UserialOpen(true)) return true;
    // Here the host's pin is lowered first and the MCU informed afterwards, as in
    // `DeinitializeController`.
    hw.PowerControl(false);
    vud.PowerControl(false, false);
    vud.Deinitialize();
    return false;
  }
  void DeinitializeController() override {
    hwcontrol::BtHwControl& hw = hwcontrol::BtHwControl::Get();
    VudHelper& vud = VudHelper::Get();
    hw.SetBluetoothMode(3);
    vud.UserialOpen(false);
    // The question is asked again instead of being remembered from the opening, so configuration
    // and revision must give the same answer in both places. Otherwise the pin would be released
    // by the side that does not drive it.
    const bool mcu_pin = do_need_yre_ctrl_bt_power_pin();
    if (!mcu_pin) hw.PowerControl(false);
    vud.PowerControl(false, mcu_pin);
    vud.Deinitialize();
  }
  void InitializeCallback(PacketCallback event, PacketCallback acl, PacketCallback sco,
                          PacketCallback iso) override {
    VudHelper::Get().InitializeCallback(std::move(event), std::move(acl), std::move(sco),
                                        std::move(iso));
  }
  // Runs twice during one close, first through `StopReading` and later through the shim's
  // `DeinitializeCallback`, so a repeated call has to be harmless.
  void DeinitializeCallback() override { VudHelper::Get().DeinitializeCallback(); }
  // The packets stop before the flow control that their callbacks feed goes:
  // the controller still answers while it is powered down.
  void StopReading() override { VudHelper::Get().DeinitializeCallback(); }
  // The byte count comes from the helper unchanged, with 0 as the failure value that `Backend`
  // prescribes.
  uint32_t Send(uint8_t type, const uint8_t* data, uint32_t length, bool is_command) override {
    return VudHelper::Get().SendHciToVud(type, data, length, is_command);
  }
  bool IsUserialReady() override { return VudHelper::Get().IsReady(); }
  // The helper gives no result for this, so true says only that the request was handed over.
  bool BaudrateChange(int rate) override {
    VudHelper::Get().BaudrateChange(rate);
    return true;
  }
  bool LpmEnable(bool enable) override { return VudHelper::Get().LpmEnable(enable); }
  bool SniffOffloadEnable(bool) override { return false; }
  bool GetTransportLayerDebugDump() override { return VudHelper::Get().GetChreDebugDump(); }
};

// A transport this build does not carry: opening it fails.
class AbsentBackend : public Backend {
 public:
  explicit AbsentBackend(UserialType type) : type_(type) {}
  bool InitializeController() override {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: %s is not available in this build",
                        "InitializeController", DisplayName(type_));
    return false;
  }
  // Called even though opening failed, because the type stays chosen until `Deinitialize`; there
  // is nothing to release.
  void DeinitializeController() override {}
  void InitializeCallback(PacketCallback, PacketCallback, PacketCallback, PacketCallback) override {
  }
  void DeinitializeCallback() override {}
  uint32_t Send(uint8_t, const uint8_t*, uint32_t, bool) override { return 0; }
  bool IsUserialReady() override { return false; }
  bool BaudrateChange(int) override { return false; }
  bool LpmEnable(bool) override { return false; }
  bool SniffOffloadEnable(bool) override { return false; }
  bool GetTransportLayerDebugDump() override { return false; }

 private:
  UserialType type_;
};

// The three enumerators have a back end of their own; the last return is reached only by a value
// outside them.
std::unique_ptr<Backend> BuildBackend(UserialType type) {
  if (type == UserialType::DataLink) return std::make_unique<DataLinkBackend>();
  if (type == UserialType::SerialUartPort) return std::make_unique<SerialUartBackend>();
  if (type == UserialType::Vud) return std::make_unique<VudBackend>();
  return std::make_unique<AbsentBackend>(type);
}

// What the shim's functions share. A close clears the type, the back end and the flow control,
// whereas the factory, the watch timer and the sniff setting stay for the next opening.
struct State {
  // Recursive because the functions nest: `InitializeHciHandle` holds it while
  // `InitializeController`, `Transport` and the timer functions lock it again. A plain mutex would
  // block its own thread there.
  std::recursive_mutex mutex;
  // One deinitialisation at a time, whole; the readers never take it.
  std::recursive_mutex deinit_mutex;
  // Empty means that no transport has been chosen yet. `Deinitialize` also takes it as the sign
  // whether there is a controller to bring down.
  std::optional<UserialType> type;
  BackendFactory factory;
  // Shared with a deinitialisation that stops their threads unlocked.
  std::shared_ptr<Backend> backend;
  // Null until an opening has succeeded and again after a close; `IsInitialized` relies on this.
  std::shared_ptr<HciFlowControl> flow_control;
  std::unique_ptr<AlarmTimer> hci_watch;
  // Empty until first asked for. It is not cleared by a close, so a changed property takes effect
  // only in a new process.
  std::optional<bool> sniff_offload;
};

State& S() {
  // Allocated once and not freed, so that threads still running at process exit do not find a
  // destroyed mutex.
  static State* state = new State();
  return *state;
}

// The chosen type's back end, built on first use.
Backend& Transport() {
  // The lock ends with this function, but the reference does not own the back end: use it at once
  // and do not keep it across a `Deinitialize`. After a close, a call here chooses the type afresh
  // and builds a new back end. An installed factory must not return null, as its result is
  // dereferenced.
  State& s = S();
  std::lock_guard lock(s.mutex);
  const UserialType type = get_userial_type();
  if (!s.backend) s.backend = s.factory ? s.factory(type) : BuildBackend(type);
  return *s.backend;
}

// Runs when the watch expires. It does not end the process itself but leaves the consequences to
// the debug central.
void HciWatchTimeout() {
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s", "HciWatchTimeout");
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s Aborting VEDER process %d", "HciWatchTimeout",
                      static_cast<int>(getpid()));
  DebugCentral::Get().GenerateCoredump(CoredumpReason::kHciTimeout);
}

}  // namespace

const char* DisplayName(UserialType type) {
  switch (type) {
    case UserialType::SerialUartPort:
      return "Non-Passthrough Mode";
    case UserialType::Vud:
      return "Passthrough Mode (VUD)";
    case UserialType::DataLink:
      return "Passthrough Mode (DataLink)";
  }
  // Reached only by a value outside the enumerators. The switch has no default, which lets the
  // compiler warn when a new enumerator has no text.
  return "Unknown Mode";
}

// A back end already built is not replaced: the new factory is used the next time one is built,
// normally after `Deinitialize`.
BackendFactory SetBackendFactory(BackendFactory factory) {
  std::lock_guard lock(S().mutex);
  return std::exchange(S().factory, std::move(factory));
}

bool is_factory_build() {
  // Only the beginning of the flavor counts: "factory_abc" matches, "abc_factory" does not, and a
  // missing property reads as "default" and does not match either.
  return android::base::GetProperty("ro.build.flavor", "default").starts_with("factory");
}

UserialType get_userial_type() {
  State& s = S();
  std::lock_guard lock(s.mutex);
  // The first answer holds until `Deinitialize`, so a property changed while the HAL is open
  // cannot separate the type from the back end built for it.
  if (s.type) return *s.type;
  if (is_factory_build()) {
    __android_log_print(ANDROID_LOG_INFO, kTag,
                        "%s: Factory build detected, overriding UserialType to SerialUartPort",
                        "get_userial_type");
    s.type = UserialType::SerialUartPort;
    return *s.type;
  }
  // The comparison is exact and case-sensitive. "apm" gives the UART; "APM" matches nothing, is
  // warned about below and ends as DataLink.
  const std::string value = android::base::GetProperty(kPathOverride, "default");
  if (value == "datalink" || value == "data_link") {
    s.type = UserialType::DataLink;
  } else if (value == "yre" || value == "vud") {
    s.type = UserialType::Vud;
  } else if (value == "apm") {
    s.type = UserialType::SerialUartPort;
  }
  if (s.type) {
    __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Override Flag: %s", "get_userial_type",
                        DisplayName(*s.type));
    return *s.type;
  }
  // An unset property reads as "default" and passes without a warning; only an unknown value is
  // worth one.
  if (value != "default") {
    __android_log_print(ANDROID_LOG_WARN, kTag, "Unexpected setting '%s' for %s - using default",
                        value.c_str(), kPathOverride);
  }
  s.type = UserialType::DataLink;
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Config: %s", "get_userial_type",
                      DisplayName(*s.type));
  return *s.type;
}

bool is_sniff_offload_enabled() {
  // Checked before the stored setting, so a factory build neither reads nor stores the property.
  if (is_factory_build()) {
    __android_log_print(ANDROID_LOG_INFO, kTag,
                        "%s: Factory build detected, overriding sniff offload to false",
                        "is_sniff_offload_enabled");
    return false;
  }
  State& s = S();
  std::lock_guard lock(s.mutex);
  if (!s.sniff_offload) s.sniff_offload = android::base::GetBoolProperty(kSniffOffload, false);
  return *s.sniff_offload;
}

HciFlowControl* InitializeHciHandle(PacketCallback event, PacketCallback acl, PacketCallback sco,
                                    PacketCallback iso) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  // Must come before the flow control, whose constructor installs callbacks in the transport: the
  // direct UART needs its open descriptor for that. On failure null is returned, while type and
  // back end remain until `Deinitialize`.
  if (!InitializeController()) return nullptr;
  s.flow_control = std::make_unique<HciFlowControl>(std::move(event), std::move(acl),
                                                    std::move(sco), std::move(iso));
  // The timer survives a close. A later opening therefore finds it and only disarms it, so that a
  // watch left running from the session before does not fire into the new one.
  if (s.hci_watch) {
    StopHciTimeoutWatchTimer();
  } else {
    s.hci_watch = std::make_unique<AlarmTimer>(HciWatchTimeout);
    __android_log_print(ANDROID_LOG_INFO, kTag,
                        s.hci_watch->created() ? "%s hci watch timer created"
                                               : "%s hci watch timer creation failed",
                        "InitializeHciHandle");
  }
  // Comes last, because a packet read earlier would find no callbacks and no flow control to take
  // it.
  Transport().StartReading();
  return s.flow_control.get();
}

void Deinitialize() {
  State& s = S();
  // Taken before the state lock, and in this order throughout. A second thread waits here until
  // the first close is complete, then finds the type and both pointers empty and has no controller
  // to bring down.
  std::lock_guard deinit(s.deinit_mutex);
  std::shared_ptr<Backend> backend;
  std::shared_ptr<HciFlowControl> flow_control;
  {
    std::lock_guard lock(s.mutex);
    DebugCentral::Get().UpdateRecord(static_cast<AnchorType>(106), "Deinitialize");
    __android_log_print(ANDROID_LOG_INFO, kTag, "%s: %s", "Deinitialize", "Deinitialize");
    // The copies keep both objects alive after the state lock is released, whatever happens to the
    // pointers in the state meanwhile.
    backend = s.backend;
    flow_control = s.flow_control;
  }
  // The reader is stopped and the flow control halted without the shim's
  // lock: the packet the reader is handing over, or a command another
  // thread is sending, may send the next queued command through the shim
  // while holding the flow control's lock.
  if (backend) backend->StopReading();
  // The sniff and controller-event watchers point at the flow control:
  // they go first.
  sniff_offload::SniffEventMonitor::GetInstance().StopMonitor();
  ControllerEventMonitor::Get().Stop();
  // Halted, the flow control drops what still arrives; it lives on until the
  // back end's reader, which calls into it, has ended with the callbacks.
  if (flow_control) flow_control->Halt();
  std::lock_guard lock(s.mutex);
  // Without this check, closing an unopened shim would make `Transport` choose a type and build a
  // back end just to tear it down.
  if (s.type) {
    DeinitializeController();
    DeinitializeCallback();
  }
  // This drops the state's references; the local copies still hold the objects. They are released
  // at return, after the state lock has been given up, the flow control before the back end it
  // sends through.
  s.flow_control.reset();
  s.backend.reset();
  s.type.reset();
}

bool IsInitialized() {
  std::lock_guard lock(S().mutex);
  // The pointer is tested first: with the HAL closed, `IsUserialReady` is not called, which would
  // otherwise build a back end merely to answer the question.
  return S().flow_control != nullptr && IsUserialReady();
}

// The pointer is not owned by the caller and ends with `Deinitialize`; it is null while the HAL is
// closed.
HciFlowControl* GetFlowControl() {
  std::lock_guard lock(S().mutex);
  return S().flow_control.get();
}

bool StartHciTimeoutWatchTimer() {
  std::lock_guard lock(S().mutex);
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s", "StartHciTimeoutWatchTimer");
  // The timer is created by the first successful opening, so before that the answer is false, as
  // it is when its creation failed.
  if (!S().hci_watch || !S().hci_watch->created()) {
    __android_log_print(ANDROID_LOG_INFO, kTag, "%s timer is not created",
                        "StartHciTimeoutWatchTimer");
    return false;
  }
  if (!S().hci_watch->ArmOnce(kHciWatch)) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: cannot arm hci_timeout_watch",
                        "StartHciTimeoutWatchTimer");
    return false;
  }
  return true;
}

bool StopHciTimeoutWatchTimer() {
  std::lock_guard lock(S().mutex);
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s", "StopHciTimeoutWatchTimer");
  // False here means that there is no timer to stop, not that one is still running.
  if (!S().hci_watch || !S().hci_watch->created()) {
    __android_log_print(ANDROID_LOG_INFO, kTag, "%s timer is not created",
                        "StopHciTimeoutWatchTimer");
    return false;
  }
  if (!S().hci_watch->Disarm()) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: cannot disarm hci_timeout_watch",
                        "StopHciTimeoutWatchTimer");
    return false;
  }
  return true;
}

bool UserialSetClockOnForce(bool on) {
  // Only the direct UART votes the clock; the others answer true.
  return !IsSerialUartPort() || Transport().UserialSetClockOnForce(on);
}

void dump(int fd) {
  const std::string rule = "=============================================\n";
  std::string text = rule + "Bluetooth HAL's Shim\n" + rule;
  // The stored type is read directly, because `get_userial_type` would choose one. A dump of a
  // closed HAL thus shows "Unknown Mode" and leaves the state's type empty.
  std::optional<UserialType> type;
  {
    std::lock_guard lock(S().mutex);
    type = S().type;
  }
  text += std::string("Transport: ") + (type ? DisplayName(*type) : "Unknown Mode") + "\n";
  text +=
      std::string("Sniff Offload: ") + (is_sniff_offload_enabled() ? "Enabled" : "Disabled") + "\n";
  (void)!write(fd, text.data(), text.size());
  // An empty type compares unequal to DataLink, so without a chosen transport none is built here.
  if (type == UserialType::DataLink) Transport().Dump(fd);
}

bool GetTransportLayerDebugDump(int fd, const std::string& uart_log_path,
                                const std::string& lpm_log_path) {
  // A back end that overrides only the form without arguments is reached through the default in
  // `Backend`, which ignores the descriptor and the paths.
  return Transport().GetTransportLayerDebugDump(fd, uart_log_path, lpm_log_path);
}

void CatchException(uint8_t code, const std::string& text) {
  // Goes first because the bring-up keeps a pointer to the flow control, which `Deinitialize`
  // destroys.
  BtBcmProtocol::GetInstance().Shutdown();
  DebugCentral::Get().ReportBqrError(static_cast<BqrErrorCode>(code), text);
  Deinitialize();
}

void InitializeCallback(PacketCallback event, PacketCallback acl, PacketCallback sco,
                        PacketCallback iso) {
  Transport().InitializeCallback(std::move(event), std::move(acl), std::move(sco), std::move(iso));
}

void DeinitializeCallback() {
  const bool sniff = is_sniff_offload_enabled();
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s sniff_offload_enabled value: %d",
                      "DeinitializeCallback", sniff);
  // Uses the same condition under which `SniffStateSync` starts the monitor. In a full close the
  // watchers are already gone by now; the call matters when the callbacks are removed on their
  // own.
  if (sniff || is_factory_build()) sniff_offload::SniffEventMonitor::GetInstance().StopMonitor();
  Transport().DeinitializeCallback();
}

uint32_t Send(uint8_t type, const uint8_t* data, uint32_t length, bool is_command) {
  DebugAnchor anchor(static_cast<AnchorType>(14), "Shim::Send");
  // Packets carry no type byte, so the opcode starts at byte 0, low byte first: 0x5B, 0xFD is
  // 0xFD5B. The length is tested first so that a shorter packet is not read past its end.
  if (type == HciFlowControl::kCommand && length >= 2 && data[0] == 0x5B && data[1] == 0xFD) {
    __android_log_print(ANDROID_LOG_INFO, kTag,
                        "%s sending controller debug info cmd, hci timeout issue", "Send");
    // Armed before the command goes out, so that the time spent sending counts too. If arming
    // fails the command is sent all the same.
    StartHciTimeoutWatchTimer();
  }
  return Transport().Send(type, data, length, is_command);
}

bool InitializeController() {
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s", "InitializeController");
  return Transport().InitializeController();
}

void DeinitializeController() {
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s", "DeinitializeController");
  Transport().DeinitializeController();
}

// Asking settles the type if none has been chosen yet.
bool IsSerialUartPort() { return get_userial_type() == UserialType::SerialUartPort; }
bool IsUserialReady() { return Transport().IsUserialReady(); }
bool UserialSetup() { return Transport().UserialSetup(); }
bool UserialSetClockOn(bool on) { return Transport().UserialSetClockOn(on); }
bool BaudrateChange(int rate) { return Transport().BaudrateChange(rate); }

int RequiredBaudRate() {
  const int configured = conf::Config::GetInstance().GetBaudRate();
  // An unset, unreadable or negative property becomes INT_MAX and sets no limit. With 4000000
  // configured, a limit of 3000000 gives 3000000, and a limit of 5000000 leaves 4000000.
  const auto max = static_cast<int>(android::base::GetIntProperty(kMaxBaud, INT_MAX, 0, INT_MAX));
  if (max < configured) {
    __android_log_print(ANDROID_LOG_INFO, kTag,
                        "Requested baudrate (%d) exceeds the hardware's max baudrate, clamping to "
                        "%d",
                        configured, max);
    return max;
  }
  return configured;
}

// Off unless the property is set, and read anew at each call. While it is off, the functions below
// answer false, or do nothing, without touching the transport.
bool LpmSupported() { return android::base::GetBoolProperty(kEnableLpm, false); }
bool LpmSetup() { return LpmSupported() && Transport().LpmEnable(true); }
void LpmTeardown() {
  if (LpmSupported()) Transport().LpmEnable(false);
}
bool LpmSuspend() { return LpmSupported() && Transport().LpmSuspend(); }
// True is no proof that something was woken: a back end without its own version, such as the data
// link, inherits the answer true from `Backend`. The same goes for `LpmSuspend`.
bool LpmWakeUp() { return LpmSupported() && Transport().LpmWakeUp(); }
bool IsLpmRunning() { return LpmSupported() && Transport().IsLpmRunning(); }
bool UpdateHostWakeThreadId() { return Transport().UpdateHostWakeThreadId(); }

bool SniffStateSync() {
  const bool sniff = is_sniff_offload_enabled();
  __android_log_print(ANDROID_LOG_INFO, kTag, "enable_sniff_offload value: %d", sniff);
  // Factory builds run the monitor although their sniff offload counts as disabled. It needs the
  // open flow control and starts before the controller is told, so that the first events are
  // already caught. A repeated call adds a further set of watchers.
  if (sniff || is_factory_build()) {
    sniff_offload::SniffEventMonitor::GetInstance().StartMonitor(GetFlowControl());
  }
  // The data link is told the state in both cases, so that an offload left enabled is switched off
  // as well.
  if (get_userial_type() == UserialType::DataLink) return Transport().SniffOffloadEnable(sniff);
  // The other transports cannot offload: a wish for it is an error, while "disabled" is already
  // fulfilled and gives true.
  if (sniff) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Sniff offload is not supported for %s",
                        get_userial_type() == UserialType::Vud ? "Vud" : "SerialUartPort");
    return false;
  }
  return true;
}

}  // namespace android::hardware::bluetooth::hci::shim
