// The bring-up protocol's low-power half: step 7 (the sleep-mode command),
// the host's wake line before writes, the idle check and the UART clock
// vote, and the controller's host-wake signal.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "android/log.h"
#include "bluetooth_hal/legacy/common/alarm_timer.h"
#include "bluetooth_hal/legacy/common/debug_central.h"
#include "bluetooth_hal/legacy/common/file_utils.h"
#include "bluetooth_hal/legacy/common/wakelock.h"
#include "bluetooth_hal/legacy/hci/bt_bcm_protocol.h"
#include "bluetooth_hal/legacy/hci/shim.h"
#include "bluetooth_hal/legacy/uart/bt_activities_logger.h"
#include "pw_chrono/system_clock.h"

namespace android::hardware::bluetooth {
namespace {

using os::Format;
using os::log_message_timestamp;
using V1_1::btlinux::activity::BtActivitiesLogger;
using V1_1::btlinux::activity::veder_wakelock_stat_t;
using V1_1::btlinux::debug::DebugCentral;

constexpr char kTag[] = "veder.bcmproto";
constexpr uint16_t kSleepModeOpcode = 0xFC27;
constexpr auto kIdlePeriod = std::chrono::milliseconds(800);
constexpr auto kClockOffDelay = std::chrono::milliseconds(900);
constexpr uint32_t kStatThresholdMs = 3000;
constexpr size_t kRing = 10;

void Record(int kind, const std::string& text) {
  DebugCentral::Get().UpdateRecord(static_cast<AnchorType>(kind), text);
}

struct LpmState {
  std::recursive_mutex lock;
  bool awake = false;
  bool activity = false;
  bool host_wake_asserted = false;
  uint32_t wake_count = 0;
  pw::chrono::SystemClock::time_point wake_start;
  std::unique_ptr<AlarmTimer> wake_timer;
  std::unique_ptr<AlarmTimer> clock_off_timer;
  // Timers of an earlier set-up: a tear-down may run on a timer's own
  // thread, which its destructor would wait for; they go at the next set-up.
  std::unique_ptr<AlarmTimer> retired_wake_timer;
  std::unique_ptr<AlarmTimer> retired_clock_off_timer;
  veder_wakelock_stat_t stat;
  // Whether the UserialVoted tag is held by this half.
  bool voted = false;
};

void Vote(LpmState& l, bool on) {
  if (l.voted == on) return;
  l.voted = on;
  if (on) {
    Wakelock::Get().AcquireImpl(Wakelock::WakelockTag::kUserialVoted);
  } else {
    Wakelock::Get().ReleaseImpl(Wakelock::WakelockTag::kUserialVoted);
  }
}

LpmState& L() {
  static auto* state = new LpmState();
  return *state;
}

// What the signal handler may touch: the ring, its indices and the pipe's
// write end (all async-signal-safe).
struct HostWakeTasks {
  std::array<std::atomic<int>, kRing> ring{};
  std::atomic<uint32_t> write_index{0};
  std::atomic<uint32_t> read_index{0};
  int pipe_read = -1;
  int pipe_write = -1;
  // The registering thread waits here until tear-down.
  std::mutex stop_mutex;
  std::condition_variable stop_cv;
  bool stop = false;
  std::thread registering;
  std::thread handler;
  struct sigaction previous {};
  bool installed = false;
};

HostWakeTasks& H() {
  static auto* tasks = new HostWakeTasks();
  return *tasks;
}

void Post(int value) {
  HostWakeTasks& h = H();
  const uint32_t index = h.write_index.fetch_add(1);
  h.ring[index % kRing].store(value);
  if (h.pipe_write >= 0) {
    const char byte = 1;
    (void)!write(h.pipe_write, &byte, 1);
  }
}

void ArmClockOff(LpmState& l) {
  if (!l.clock_off_timer) return;
  l.clock_off_timer->Disarm();
  l.clock_off_timer->ArmOnce(kClockOffDelay);
}

// Ends the host-wake threads and puts back the signal disposition found at
// set-up.
void StopHostWake() {
  HostWakeTasks& h = H();
  if (!h.registering.joinable() && !h.handler.joinable()) return;
  __android_log_print(ANDROID_LOG_INFO, kTag, "lpm_teardown: remove host_wake signal handler");
  // The handler goes before the threads: a later SIGIO finds the
  // disposition that was there before set-up, not a ring nobody reads.
  if (h.installed) {
    sigaction(SIGIO, &h.previous, nullptr);
    h.installed = false;
  }
  Post(BtBcmProtocol::kHostWakeStop);
  {
    std::lock_guard lock(h.stop_mutex);
    h.stop = true;
  }
  h.stop_cv.notify_all();
  const auto self = std::this_thread::get_id();
  for (std::thread* thread : {&h.registering, &h.handler}) {
    if (!thread->joinable()) continue;
    if (thread->get_id() == self) {
      thread->detach();
    } else {
      thread->join();
    }
  }
  // A tear-down right after the set-up can come before the registering
  // thread installed the handler: once it has ended, the disposition found
  // at set-up goes back whatever the order was.
  if (h.installed) {
    sigaction(SIGIO, &h.previous, nullptr);
    h.installed = false;
  }
}

}  // namespace

std::array<uint8_t, 12> BtBcmProtocol::SleepModeParameters(bool serial_uart) {
  if (serial_uart) return {0x01, 0x18, 0x18, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
  return {0x01, 0x01, 0x05, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
}

bool BtBcmProtocol::lpm_setup() {
  __android_log_print(ANDROID_LOG_INFO, kTag, "lpm_setup");
  if (!hci::shim::LpmSupported()) return true;
  if (!hci::shim::LpmSetup()) return false;
  const bool serial = hci::shim::IsSerialUartPort();
  if (serial) {
    LpmState& l = L();
    {
      std::lock_guard lock(l.lock);
      l.stat = {};
      l.retired_wake_timer.reset();
      l.retired_clock_off_timer.reset();
      l.wake_timer = std::make_unique<AlarmTimer>([this] { LpmWakeUpTimeout(); });
      if (!l.wake_timer->created()) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "lpm_setup: cannot create lpm_wake_timer");
        Record(67, Format("%s: cannot create lpm_wake_timer", "lpm_setup"));
        l.wake_timer.reset();
      }
    }
    if (!L().wake_timer) {
      lpm_teardown();
      return false;
    }
    // A set-up again without a tear-down between: the earlier threads end.
    StopHostWake();
    HostWakeTasks& h = H();
    if (h.pipe_read < 0) {
      int fds[2];
      if (pipe2(fds, O_CLOEXEC) == 0) {
        h.pipe_read = fds[0];
        h.pipe_write = fds[1];
        fcntl(h.pipe_write, F_SETFL, O_NONBLOCK);
      }
    }
    {
      std::lock_guard lock(h.stop_mutex);
      h.stop = false;
    }
    h.read_index = h.write_index.load();
    h.registering = std::thread([this] { HostWakeSignalThread(); });
    std::lock_guard lock(l.lock);
    l.clock_off_timer = std::make_unique<AlarmTimer>([this] { UserialSetClockOffTimeout(); });
    if (!l.clock_off_timer->created()) {
      __android_log_print(ANDROID_LOG_INFO, kTag, "lpm_setup: userial clk timer creation failed");
      l.clock_off_timer.reset();
      return false;
    }
  }
  const auto params = SleepModeParameters(serial);
  const uint8_t status =
      btbcm_send_command_wait_complete(kSleepModeOpcode, params.size(), params.data());
  if (status == 0) {
    __android_log_print(ANDROID_LOG_INFO, kTag, "lpm_setup: LPM Enabled");
    return true;
  }
  __android_log_print(ANDROID_LOG_ERROR, kTag,
                      "lpm_setup: Unable to enable LPM controller: status:%c", status);
  Record(79, Format("%s: Unable to enable LPM controller: status: %d", "lpm_setup", status));
  lpm_teardown();
  return false;
}

bool BtBcmProtocol::LpmWakeUp() {
  if (!hci::shim::IsLpmRunning()) return true;
  LpmState& l = L();
  std::unique_lock lock(l.lock);
  l.activity = true;
  ++l.wake_count;
  if (l.awake) return true;
  Record(76, "LpmWakeUp");
  Vote(l, true);
  if (l.clock_off_timer) l.clock_off_timer->Disarm();
  hci::shim::UserialSetClockOn(true);
  if (!hci::shim::LpmWakeUp()) {
    // Outside the lock: the tear-down waits for the host-wake threads.
    lock.unlock();
    lpm_teardown();
    return false;
  }
  l.awake = true;
  l.stat.start_timestamp = log_message_timestamp();
  l.wake_start = pw::chrono::SystemClock::now();
  if (l.wake_timer && !l.wake_timer->ArmOnce(kIdlePeriod)) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "LpmWakeUp: cannot arm lpm_wake_timer");
    Record(67, Format("%s: cannot arm lpm_wake_timer", "LpmWakeUp"));
  }
  return true;
}

void BtBcmProtocol::LpmWakeUpTimeout() {
  LpmState& l = L();
  std::unique_lock lock(l.lock);
  if (!l.awake) return;
  if (l.activity) {
    // Traffic in the last period keeps the controller awake; the timer runs
    // every 800 ms while awake.
    l.activity = false;
    if (l.wake_timer) l.wake_timer->ArmOnce(kIdlePeriod);
    return;
  }
  Record(78, "LpmWakeUpTimeout");
  if (!hci::shim::LpmSuspend()) {
    lock.unlock();
    lpm_teardown();
    return;
  }
  l.awake = false;
  if (!l.host_wake_asserted) ArmClockOff(l);
  l.stat.end_timestamp = log_message_timestamp();
  l.stat.duration_ms = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 pw::chrono::SystemClock::now() - l.wake_start)
                                                 .count());
  l.stat.tx_packet_count = l.wake_count;
  l.stat.total_tx_packet_count += l.wake_count;
  if (l.stat.duration_ms > kStatThresholdMs) {
    BtActivitiesLogger::GetInstance().UpdateVederWakelockStat(l.stat);
  }
  l.wake_count = 0;
  if (l.wake_timer) l.wake_timer->Disarm();
  Vote(l, false);
  l.activity = false;
}

void BtBcmProtocol::UserialSetClockOffTimeout() {
  LpmState& l = L();
  std::lock_guard lock(l.lock);
  __android_log_print(ANDROID_LOG_INFO, kTag, "UserialSetClockOffTimeout");
  if (!l.awake && !l.host_wake_asserted) hci::shim::UserialSetClockOn(false);
}

void BtBcmProtocol::UserialHandleHostWakeSignal(int, siginfo_t* info, void*) {
  Post(info != nullptr ? info->si_value.sival_int : 0);
}

void BtBcmProtocol::HostWakeSignalThread() {
  __android_log_print(ANDROID_LOG_INFO, kTag, "host wake signal thread start:%s", "lpm_setup");
  SetupHostWakeSignalHandler();
  HostWakeTasks& h = H();
  std::unique_lock lock(h.stop_mutex);
  h.stop_cv.wait(lock, [&h] { return h.stop; });
  __android_log_print(ANDROID_LOG_INFO, kTag, "exiting host wake signal thread");
}

void BtBcmProtocol::SetupHostWakeSignalHandler() {
  __android_log_print(ANDROID_LOG_INFO, kTag,
                      "SetupHostWakeSignalHandler Creating thread to handle HOST wake signal");
  HostWakeTasks& h = H();
  h.handler = std::thread([this] { HostWakeSignalHandlerThread(); });
  __android_log_print(ANDROID_LOG_INFO, kTag,
                      "SetupHostWakeSignalHandler Update Thread Id to handle HOST_WAKE signal");
  hci::shim::UpdateHostWakeThreadId();
  __android_log_print(ANDROID_LOG_INFO, kTag,
                      "SetupHostWakeSignalHandler Registering for HOST wake signal");
  struct sigaction action {};
  action.sa_sigaction = &BtBcmProtocol::UserialHandleHostWakeSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  if (sigaction(SIGIO, &action, &previous) == 0 && !h.installed) {
    h.previous = previous;
    h.installed = true;
  }
}

void BtBcmProtocol::HostWakeSignalHandlerThread() {
  __android_log_print(ANDROID_LOG_INFO, kTag, "HostWakeSignalHandlerThread : %s", "lpm_setup");
  HostWakeTasks& h = H();
  while (true) {
    while (h.read_index.load() == h.write_index.load()) {
      char byte;
      const ssize_t n = read(h.pipe_read, &byte, 1);
      if (n < 0 && errno != EINTR) return;
    }
    const int value = h.ring[h.read_index.fetch_add(1) % kRing].load();
    if (value == kHostWakeStop) {
      __android_log_print(ANDROID_LOG_ERROR, kTag,
                          "HostWakeSignalHandlerThread: exiting host wake signal handler thread");
      return;
    }
    LpmState& l = L();
    std::lock_guard lock(l.lock);
    if (value != 0) {
      l.host_wake_asserted = true;
      if (l.clock_off_timer) l.clock_off_timer->Disarm();
      hci::shim::UserialSetClockOn(true);
    } else {
      l.host_wake_asserted = false;
      if (!l.awake) ArmClockOff(l);
    }
    // Logged once processed: the clock is on, or its clock-off timer armed.
    __android_log_print(ANDROID_LOG_INFO, kTag, "processing host_wake: %d", value);
  }
}

void BtBcmProtocol::lpm_teardown() {
  hci::shim::LpmTeardown();
  LpmState& l = L();
  bool serial = false;
  {
    std::lock_guard lock(l.lock);
    if (l.wake_timer) {
      l.wake_timer->Disarm();
      l.retired_wake_timer = std::move(l.wake_timer);
      l.stat = {};
    }
    if (l.clock_off_timer) {
      l.clock_off_timer->Disarm();
      l.retired_clock_off_timer = std::move(l.clock_off_timer);
    }
    serial = hci::shim::IsSerialUartPort();
  }
  if (serial) StopHostWake();
  std::lock_guard lock(l.lock);
  Vote(l, false);
  l.awake = false;
  l.activity = false;
  l.host_wake_asserted = false;
  l.wake_count = 0;
}

}  // namespace android::hardware::bluetooth
