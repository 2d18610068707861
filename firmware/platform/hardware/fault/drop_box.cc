// Turns a failed check or a CPU fault into a record in memory that is kept over a reset, a
// snapshot, a core dump and a line repeated on the debug UART. A failed check enters through
// Crash(), which raises an exception, so both kinds meet in pw_cpu_exception_DefaultHandler() and
// go on to HandleExceptionAndDie(). The stage byte in the record advances as the handler does, and
// crash_count_ sends a second crash straight to the emergency loop. At the next boot Init() logs
// what it finds and lowers the flags.
#define PW_LOG_MODULE_NAME "DBX"

#include "hardware/fault/drop_box.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FreeRTOS.h"
#include "am_mcu_apollo.h"
#include "boot/build_info.h"
#include "boot/noinit.h"
#include "cmsis_core.h"
#include "hardware/ambiq/apollo5/address_map.h"
#include "hardware/ambiq/apollo5/memory_map.h"
#include "hardware/cpu/mcu_metrics.h"
#include "hardware/fault/crash_platform.h"
#if !defined(VEK_MCU)
#include "hardware/fault/simulated_fault.h"
#endif
#include "pw_assert/check.h"
#include "pw_cpu_exception_cortex_m/cpu_state.h"
#include "pw_log/log.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "snapshot/coredump.h"
#include "snapshot/snapshot_collector.h"
#include "task.h"
#include "vek/hardware/random_generator.h"
#include "vek/log/log.h"
#include "xrb/crash_time_tty.h"

namespace vek::hardware::fault {
namespace {

namespace cm = pw::cpu_exception::cortex_m;

// Both at fixed places of the crash region (memory_map.h), where the
// bootloader finds the snapshot after the reset.
static_assert(sizeof(DropBoxRecord) <= VEK_PERSISTENT_SNAPSHOT_ADDRESS - VEK_DROP_BOX_ADDRESS);
static_assert(sizeof(PersistentSnapshot) <= VEK_PERSISTENT_SNAPSHOT_BYTES);
#if defined(VEK_MCU)
// Start-up code does not clear this section, so Init() can still read what the last run wrote.
DropBoxRecord& the_box() {
  // First in `.noinit` (the linker script places this section first).
  __attribute__((section(".noinit.drop_box"))) static DropBoxRecord box;
  return box;
}
PersistentSnapshot& persistent_snapshot_storage() {
  // At VEK_PERSISTENT_SNAPSHOT_ADDRESS (the linker script places it).
  __attribute__((section(".noinit.persistent_snapshot"))) static PersistentSnapshot snapshot;
  return snapshot;
}
#else
// The host puts the record at the device's address in simulated memory, which is what lets Crash()
// turn its pointer into a device address.
DropBoxRecord& the_box() {
  static DropBoxRecord& box =
      vek::boot::internal::NoinitObjectAt<DropBoxRecord>(VEK_DROP_BOX_ADDRESS);
  return box;
}
PersistentSnapshot& persistent_snapshot_storage() {
  static PersistentSnapshot& snapshot =
      vek::boot::internal::NoinitObjectAt<PersistentSnapshot>(VEK_PERSISTENT_SNAPSHOT_ADDRESS);
  return snapshot;
}
#endif

// Initialized at compile time, so a crash during static construction finds a usable lock.
constinit pw::sync::InterruptSpinLock g_crash_lock;

// The result is always terminated: a text of 5 characters in a field of 4 bytes keeps its first 3.
// Null is copied as an empty string. The size must be at least 1, since size - 1 would wrap at 0.
void CopyString(char* out, size_t size, const char* text) {
  if (text == nullptr) text = "";
  size_t n = std::strlen(text);
  if (n >= size) n = size - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// The stage is kept in the record and not in a member, so the next boot can tell how far the
// handler came.
void SetStage(CrashStage stage) { the_box().stage = static_cast<uint8_t>(stage); }

#if !defined(VEK_MCU)
int g_host_records = 3;
void HostDefaultEnd() { std::_Exit(vek::crash::kHostCrashExitCode); }
// The replacement may throw instead of ending the process, as the tests' does.
void (*g_host_end)() = &HostDefaultEnd;
#endif

}  // namespace

// The number may come from memory that was kept over a reset, so one past the table gives "CUSTOM"
// and is not used as an index.
const char* FaultSourceName(uint32_t fault_source) {
  constexpr size_t kCount = sizeof(kFaultSourceNames) / sizeof(kFaultSourceNames[0]);
  return fault_source < kCount ? kFaultSourceNames[fault_source] : "CUSTOM";
}

// The results are indexes into kFaultSourceNames and are stored in the record, so the two have to
// change together. 0 is not returned, as it marks a crash requested by code.
uint32_t FaultSourceFromException(uint32_t exception) {
  switch (exception) {
    case cm::kNmi:
      return 6;
    case cm::kHardFault:
      return 1;
    case cm::kMemManage:
      return 3;
    case cm::kBusFault:
      return 7;
    case cm::kUsageFault:
      return 4;
    case cm::kSecureFault:
      return 5;
    case cm::kFirstExternalInterrupt + 1:
      return 2;  // the watchdog interrupt
    default:
      return 1;
  }
}

DropBox& DropBox::Instance() {
  static DropBox drop_box;
  return drop_box;
}

DropBoxRecord& DropBox::record() { return the_box(); }
PersistentSnapshot& DropBox::persistent_snapshot() { return persistent_snapshot_storage(); }

// Resets the members that a reboot would lose. The record and the snapshot stay, as they do over a
// real reset.
void DropBox::ResetForTest() {
  crash_count_.store(0);
  assert_msg_ = nullptr;
  boot_uuid_.reset();
  emergency_tty_ = nullptr;
}

// Reports the last crash first and lowers its flags afterwards; the other way round there would be
// nothing to report. The snapshot itself is left in place.
void DropBox::Init() {
  DropBoxRecord& box = the_box();
  if (RandomGenerator* random = crash::platform::GetRandomGenerator(); random != nullptr) {
    std::array<std::byte, 16> uuid;
    random->Get(uuid);
    boot_uuid_ = uuid;
  }
  // Not set to zero anywhere here, so the count goes on from the previous boot.
  ++box.boot_count;
  // Init() can run several times in one process on the host, but the metric must join its group
  // once.
  if (!metric_listed_) {
    GetMcuMetricGroup().Add(boot_count_metric_);
    metric_listed_ = true;
  }
  boot_count_metric_.Set(box.boot_count);

  // Tested against 1 exactly, because this memory can hold any value when power is first applied.
  if (box.has_crash == 1) {
    PW_LOG_INFO("DBX: Dropbox not empty. Contents:");
    PW_LOG_INFO("================================================");
    Dump();
    PW_LOG_INFO("================================================");
    PW_LOG_INFO("DBX: Done");
    if (box.snapshot_result != 0) {
      PW_LOG_ERROR("Snapshot collection failed during the last crash: %d", box.snapshot_result);
    }
    if (persistent_snapshot().has_value()) {
      PW_LOG_INFO("Snapshot (with registers, stats, trace, etc.) is available");
    }
  } else if (box.stage != 0) {
    // The handler sets has_crash only after it has entered crash mode, readied the UART and woken
    // the other processor, so a stage without the flag points to a stop in those first steps.
    PW_LOG_ERROR(
        "Possible nested crash found before snapshot collection. Last crash handling "
        "stage: %d",
        box.stage);
  }
  box.has_crash = 0;
  box.nested = 0;
  box.stage = 0;
  box.snapshot_result = kSnapshotResultAtBoot;
  // Comes after Dump(), which must print the version that crashed and not the one now running.
  CopyString(box.firmware_version, sizeof(box.firmware_version), vek::build::info::VersionString());
}

void DropBox::Dump() {
  const DropBoxRecord& box = the_box();
  char version[kFirmwareVersionSize + 1];
  CopyString(version, sizeof(version), box.firmware_version);
  char reason[kReasonSize + 1];
  CopyString(reason, sizeof(reason), box.reason);
  PW_LOG_INFO("Firmware: %s", version);
  PW_LOG_INFO("Application: %s", vek::build::info::Application());
  PW_LOG_INFO("Last crash handling stage: %d", box.stage);
  PW_LOG_INFO("Abort message: MCU Crash (%s[%u]: %s)", FaultSourceName(box.fault_source),
              static_cast<unsigned>(box.fault_source), reason);
  if (box.nested) PW_LOG_WARN("WARNING: The crash handler experienced a nested crash");

  const auto& s = box.state;
  const uint32_t r[] = {s.base.r0,         s.base.r1,          s.base.r2,
                        s.base.r3,         s.callee_saved.r4,  s.callee_saved.r5,
                        s.callee_saved.r6, s.callee_saved.r7,  s.callee_saved.r8,
                        s.callee_saved.r9, s.callee_saved.r10, s.callee_saved.r11};
  for (int row = 0; row < 3; ++row) {
    // Four registers to a row: row 2 starts at i = 8 and prints r8 to r11.
    const int i = row * 4;
    PW_LOG_INFO("    r%-2d   %08x r%-2d  %08x r%-2d  %08x r%-2d   %08x", i,
                static_cast<unsigned>(r[i]), i + 1, static_cast<unsigned>(r[i + 1]), i + 2,
                static_cast<unsigned>(r[i + 2]), i + 3, static_cast<unsigned>(r[i + 3]));
  }
  PW_LOG_INFO("    ip   %08x sp   %08x lr   %08x pc    %08x", static_cast<unsigned>(s.base.r12),
              static_cast<unsigned>(cm::ActiveStackPointer(s)), static_cast<unsigned>(s.base.lr),
              static_cast<unsigned>(s.base.pc));
  const uint32_t splim = cm::ActiveStackLimit(s);
  // A valid xPSR has the Thumb bit set.
  if (s.base.psr & (1u << 24)) {
    PW_LOG_INFO("    xpsr  %08x hfsr %08x cfsr %08x splim %08x", static_cast<unsigned>(s.base.psr),
                static_cast<unsigned>(s.extended.hfsr), static_cast<unsigned>(s.extended.cfsr),
                static_cast<unsigned>(splim));
  } else {
    PW_LOG_INFO("    hfsr  %08x cfsr %08x splim %08x", static_cast<unsigned>(s.extended.hfsr),
                static_cast<unsigned>(s.extended.cfsr), static_cast<unsigned>(splim));
  }
  PW_LOG_INFO("    mmfar %08x bfar %08x icsr %08x shcsr %08x",
              static_cast<unsigned>(s.extended.mmfar), static_cast<unsigned>(s.extended.bfar),
              static_cast<unsigned>(s.extended.icsr), static_cast<unsigned>(s.extended.shcsr));
  PW_LOG_INFO("    exc_return: %08x control: %08x", static_cast<unsigned>(s.extended.exc_return),
              static_cast<unsigned>(s.extended.control));
  bool any = false;
  for (size_t i = 0; i < kBacktraceEntries; ++i) {
    // The handler zeroes the array before collection, so 0 marks an unused slot. The printed
    // number is the slot's, even if earlier ones were empty.
    if (box.backtrace[i] == 0) continue;
    if (!any) PW_LOG_INFO("backtrace:");
    any = true;
    PW_LOG_INFO("    #%02zu pc %08x", i, static_cast<unsigned>(box.backtrace[i]));
  }
  if (!any) PW_LOG_INFO("No backtrace collected.");
}

// Marks the crash as requested, then raises an exception so that the handler gets a full register
// state. Only the pointer to the reason is kept, so the text must stay valid until the handler
// copies it into the record.
void DropBox::Crash(const char* reason) {
  // Never released: nothing runs on after a crash. (A nested crash finds it
  // taken and goes on without it.)
  const bool locked = g_crash_lock.try_lock();
  // A count above zero means that HandleExceptionAndDie() has already begun. Its work is not tried
  // again, and the stage is left alone to show where the first crash got to.
  if (crash_count_.load() >= 1) {
    the_box().nested = 1;
    PW_LOG_ERROR("Entered nested crash via an assert or user crash");
    PW_LOG_ERROR("MCU crash (%s)", reason);
    EmergencyDumpAndDie(crash::platform::GetCrashTimeTty());
  }
  // The handler tells a requested crash from a fault by this stage, so it must be set before the
  // exception is raised.
  SetStage(CrashStage::kExplicitCrashRequested);
  assert_msg_ = reason;
#if defined(VEK_MCU)
  (void)locked;
  // The debug monitor exception enters the fault entry with the full
  // register state; its handler does not return.
  CoreDebug->DEMCR = CoreDebug->DEMCR | (1UL << 17);  // MON_PEND
  __asm__ volatile("dsb 0xF\nisb 0xF" ::: "memory");
  for (;;) {
  }
#else
  // The host has no exception to raise: the simulated core's fault entry
  // builds the state of the context that asked for the crash, whose
  // argument registers hold the call's operands (the drop box's record and
  // the reason), as the monitor exception finds them on the MCU.
  const uint32_t record_address = static_cast<uint32_t>(
      hardware::ambiq::apollo5::DeviceAddressOf(&the_box(), sizeof(DropBoxRecord)));
  // The extra byte covers the terminator.
  const uint32_t reason_address = static_cast<uint32_t>(
      hardware::ambiq::apollo5::DeviceAddressOf(reason, std::strlen(reason) + 1));
  pw_cpu_exception_State state = crash::SimulatedFaultState(
      {.exception = cm::kDebugMonitor, .operands = {record_address, reason_address, 0, 0}});
  // On the host an end function may throw through this frame. Releasing the lock then lets the
  // next test crash anew, and only the call that took the lock releases it.
  struct Unlock {
    bool locked;
    ~Unlock() {
      if (locked) g_crash_lock.unlock();
    }
  } unlock_when_unwound{locked};
  pw_cpu_exception_DefaultHandler(&state);
  // Keeps Crash() from returning to its caller should the handler come back.
  std::abort();
#endif
}

void DropBox::HandleExceptionAndDie(const pw_cpu_exception_State& state, const char* reason) {
  DropBoxRecord& box = the_box();
  // Must be read before the first SetStage() below overwrites the stage.
  const bool explicit_crash =
      box.stage == static_cast<uint8_t>(CrashStage::kExplicitCrashRequested);
  // fetch_add returns the old count: the first crash sees 0 and goes on, while a fault inside the
  // handler sees 1 and only prints the record.
  if (crash_count_.fetch_add(1) >= 1) {
    box.nested = 1;
    PW_LOG_ERROR("Entered nested crash via a fault");
    PW_LOG_ERROR("MCU crash (CPU Exception)");
    cm::LogExceptionAnalysis(state);
    EmergencyDumpAndDie(crash::platform::GetCrashTimeTty());
  }

  SetStage(CrashStage::kHandlerEntered);
  // Comes before the larger steps, which need the PSRAM awake and no MPU region in their way.
  crash::EnterCrashMode();
  SetStage(CrashStage::kCrashModeEntered);
  xrb::CrashTimeTty& tty = crash::platform::GetCrashTimeTty();
  SetStage(CrashStage::kCrashTimeTtyReady);
  crash::platform::CrashTimeWakeUpAp();
  SetStage(CrashStage::kApWokenUp);
  // The TTY is handed over before the logging mode changes, so that crash-time lines have
  // somewhere to go.
  vek::log::SetCrashTimeTty(&tty);
  vek::log::EnterCrashTimeLoggingMode();

  box.state = state;
  std::memset(box.backtrace, 0, sizeof(box.backtrace));
  box.fault_source = 0;
  box.from_exception = 0;
  box.has_crash = 1;
  SetStage(CrashStage::kCrashRecordStarted);
  // Replaces any earlier result, so a reset in the middle of collection does not leave an old one
  // standing.
  box.snapshot_result = kSnapshotResultCollecting;
  box.reason[0] = '\0';
  PW_LOG_CRITICAL("Welp, that didn't go as planned. It seems we crashed. Terribly sorry!");

  if (explicit_crash) {
    CopyString(box.reason, sizeof(box.reason), assert_msg_);
  } else {
    box.fault_source = FaultSourceFromException(cm::ActiveException(state));
    box.from_exception = 1;
    // Source 2 is the watchdog's interrupt and 6 its NMI. Here the reason names the thread that
    // was interrupted, in place of the text passed in.
    if (box.fault_source == 2 || box.fault_source == 6) {
      std::snprintf(box.reason, sizeof(box.reason), "Watchdog on %s thread",
                    crash::GetCrashThreadNameFromExceptionHandler(state));
    } else {
      CopyString(box.reason, sizeof(box.reason), reason);
    }
  }
  SetStage(CrashStage::kReasonRecorded);

  PW_LOG_CRITICAL("MCU Crash (%s[%u]: %s)", FaultSourceName(box.fault_source),
                  static_cast<unsigned>(box.fault_source), box.reason);
  if (!explicit_crash) cm::LogExceptionAnalysis(state);

  // Written once the registers, source and reason are in place. The snapshot and the core dump may
  // still fail after it.
  box.complete_marker = kCrashInfoCompleteMarker;
  SetStage(CrashStage::kCrashInfoComplete);
  // If collection fails, an older snapshot must not be announced at the next boot as belonging to
  // this crash.
  persistent_snapshot().clear();

  std::optional<pw::span<const std::byte, 16>> uuid;
  if (boot_uuid_.has_value()) uuid = pw::span<const std::byte, 16>(*boot_uuid_);
  // The collector is handed the record's own stage byte and backtrace, so what it has written
  // there remains even if it faults halfway.
  const pw::Status snapshot = vek::snapshot::SnapshotCollector::CollectSnapshot(
      uuid, box.reason, state, persistent_snapshot(), &box.stage,
      pw::span<uint32_t>(box.backtrace));
  box.snapshot_result = static_cast<uint8_t>(snapshot.code());
  SetStage(CrashStage::kSnapshotCollected);

  // Comes after the snapshot and its result are stored, so a fault during the dump does not cost
  // them.
  crash::CrashTimeCoredump(state);
  SetStage(CrashStage::kCoredumpDone);

  EmergencyDumpAndDie(tty);
}

void DropBox::EmergencyDumpAndDie(xrb::CrashTimeTty& tty) {
  // The record and the snapshot must reach memory before the reset.
  am_hal_cachectrl_dcache_clean(nullptr);
  // The first TTY is kept, and a nested crash prints on that one.
  if (emergency_tty_ == nullptr) emergency_tty_ = &tty;
#if !defined(VEK_MCU)
  int records = 0;
#endif
  // On the MCU this loop has no exit: it sends a wake pulse and the record about once a second
  // until a reset comes from elsewhere.
  for (;;) {
    crash::platform::CrashTimeWakeUpAp();
    PrintEmergencyRecord(*emergency_tty_);
#if !defined(VEK_MCU)
    if (++records >= g_host_records) {
      g_host_end();
      // Reached if the end function returns, so the host process ends in any case.
      std::_Exit(crash::kHostCrashExitCode);
    }
#endif
    am_util_delay_us(1000000);
  }
}

}  // namespace vek::hardware::fault

namespace vek::crash {

using hardware::fault::DropBox;
namespace cm = pw::cpu_exception::cortex_m;

// Wakes the PSRAM, then switches the MPU off so that its regions cannot fault the crash path's own
// reads. The barriers make the change take effect before the next access.
void EnterCrashMode() {
  platform::PsramExitSleep();
  MPU->CTRL = 0;
  __DSB();
  __ISB();
}

// Does not return. With interrupts disabled the scheduler cannot switch tasks, and just the idle
// hook keeps being called.
void TriggerApWatchdog() {
  taskDISABLE_INTERRUPTS();
  for (;;) vApplicationIdleHook();
}

void CrashTimeCoredump(const pw_cpu_exception_State& state) {
  const uint32_t exception = cm::ActiveException(state);
  // A further fault during an NMI or a hard fault cannot be taken and would lock up the core, so
  // the long memory read is not tried there.
  if (exception == cm::kNmi || exception == cm::kHardFault) {
    PW_LOG_ERROR("Coredump won't be saved to avoid MCU lockup!");
    return;
  }
  if (!platform::IsPsramEnabled()) {
    PW_LOG_ERROR("Coredump could not be saved! Psram not enabled!");
    return;
  }
  PW_LOG_INFO("Starting coredump");
  const pw::Status status = hardware::ambiq::apollo5::Coredump::Instance().DoCoredump(&state);
  if (!status.ok()) PW_LOG_ERROR("Coredump failed: %s", status.str());
  PW_LOG_INFO("Finished coredump");
}

// Only the message goes into the record; file and line are not passed on.
void HandleAssertFailure(const char* message, const char* file, int line) {
  DropBox::Instance().Crash(message);
}

#if !defined(VEK_MCU)
// A count of 0 or less becomes 1, and a null end restores the default, which exits the process.
void SetHostEmergencyLoopEnd(int records, void (*end)()) {
  hardware::fault::g_host_records = records > 0 ? records : 1;
  hardware::fault::g_host_end = end != nullptr ? end : &hardware::fault::HostDefaultEnd;
}
#endif

}  // namespace vek::crash

namespace vek::crash::dropbox::internal {

void HandleExceptionString(const pw_cpu_exception_State& state, const char* format, va_list args) {
  // Holds the formatted text, cut to fit. It can live on the stack because the handler copies it
  // into the record and does not return.
  char reason[hardware::fault::kReasonSize];
  std::vsnprintf(reason, sizeof(reason), format, args);
  DropBox::Instance().HandleExceptionAndDie(state, reason);
}

}  // namespace vek::crash::dropbox::internal

void pw_cpu_exception_cortex_m_Crash(const pw_cpu_exception_State& state, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vek::crash::dropbox::internal::HandleExceptionString(state, format, args);
}

// Returning resumes the interrupted code, which repeats the access that failed. That is done only
// when the address lies in sleeping PSRAM; any other fault goes on to the crash analysis.
extern "C" void pw_cpu_exception_DefaultHandler(pw_cpu_exception_State* state) {
  namespace cm = pw::cpu_exception::cortex_m;
  // An access to the PSRAM while its interface sleeps: wake it and retry.
  const uint32_t cfsr = state->extended.cfsr;
  std::optional<uint32_t> address;
  if ((cfsr & cm::kCfsrDaccviol) && (cfsr & cm::kCfsrMmarvalid)) address = state->extended.mmfar;
  // A failed instruction fetch has its address in the program counter, and this takes precedence
  // if a data address was found too.
  if (cfsr & cm::kCfsrIaccviol) address = state->base.pc;
  if (address.has_value() && vek::crash::platform::IsPsramAsleepAt(*address)) {
    vek::crash::platform::PsramExitSleep();
    if (SCB->HFSR & cm::kHfsrForced) SCB->HFSR = cm::kHfsrForced;  // write one to clear
    // These bits are also cleared by writing ones. Left set, they would be read as part of the
    // next fault.
    SCB->CFSR = cm::kCfsrMemFaultMask;
    return;
  }
  cm::AnalyzeCpuStateAndCrash(*state, vek::crash::GetCrashThreadNameFromExceptionHandler(*state));
}

#if !defined(VEK_MCU)
// The fault vectors' entry on the simulated core (the vector table installs
// it as the handler of the watchdog interrupt and external interrupt 133):
// the state of the vector being taken, into the firmware's handler.
extern "C" void pw_cpu_exception_Entry(void) {
  // The IPSR holds the number of the exception being taken. For the watchdog interrupt that is 17,
  // which becomes fault source 2.
  pw_cpu_exception_State state = vek::crash::SimulatedFaultState({.exception = __get_IPSR()});
  pw_cpu_exception_DefaultHandler(&state);
}
#endif
