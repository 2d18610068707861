// HCI Reset round trips through the whole HAL: this program is the stack,
// as bt_hci_tool is (IBluetoothHci over Binder), bt_hal_service runs on the
// UART H4 transport and the controller simulator answers on the other end
// of the pseudo-terminal; both are their own processes under a scratch path
// root. The reference is the same command and answer over a bare
// pseudo-terminal with an answering thread. The service runs twice: on the
// UART H4 transport (type 1) and on transport 101, the same UART with RTS
// voted by software. Round trips per second of each and their ratios (to
// the bare pseudo-terminal, and of 101 to type 1) are printed.
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "aidl/android/hardware/bluetooth/IBluetoothHci.h"
#include "bt_controller/vendor_files.h"
#include "vek_bench/drives.h"

// Times HCI Reset one at a time over two paths. For the service path, Watch lays out a scratch
// root, starts the simulator and then the service, and Callbacks turns the Binder callbacks into
// something the benchmark thread can wait on. For the bare path, a thread at one end of a
// pseudo-terminal answers the other end directly. Each run stores its seconds per iteration in a
// global, and main forms the ratios after all runs, skipping any whose inputs are still 0.
VEK_BENCH_DRIVES(
    "HCI Reset round trips from a stack process over Binder through bt_hal_service on the UART H4 "
    "transport (and transport 101) to the controller simulator, each its own process",
    "the same command and answer over a bare pseudo-terminal with an answering thread");

namespace {

namespace fs = std::filesystem;
using aidl::android::hardware::bluetooth::BnBluetoothHciCallbacks;
using aidl::android::hardware::bluetooth::IBluetoothHci;
using aidl::android::hardware::bluetooth::Status;
using Bytes = std::vector<uint8_t>;

constexpr int kRoundTrips = 200;
// Opcode 0x0C03 in little-endian order and a zero parameter length. The Binder interface has a
// method per packet type, so the H4 type byte 0x01 appears only in the raw form below.
const Bytes kReset{0x03, 0x0C, 0x00};
const uint8_t kResetH4[] = {0x01, 0x03, 0x0C, 0x00};
// H4 event type 0x04, Command Complete 0x0E, 4 parameter bytes: one command credit, the opcode
// again, status 0.
const uint8_t kResetComplete[] = {0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};

double g_service_seconds = 0;       // transport type 1
double g_software_rts_seconds = 0;  // transport type 101
double g_pty_seconds = 0;

// Binder threads write the state and the benchmark thread waits on it, so both fields are touched
// only under mutex_.
class Callbacks : public BnBluetoothHciCallbacks {
 public:
  ndk::ScopedAStatus aclDataReceived(const Bytes&) override { return ndk::ScopedAStatus::ok(); }
  ndk::ScopedAStatus hciEventReceived(const Bytes&) override {
    std::lock_guard lock(mutex_);
    // Events that arrive before the initialisation result are left out, so the count starts at 0
    // for the Resets.
    if (status_ >= 0) ++events_;
    changed_.notify_all();
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus initializationComplete(Status status) override {
    std::lock_guard lock(mutex_);
    status_ = static_cast<int>(status);
    changed_.notify_all();
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus isoDataReceived(const Bytes&) override { return ndk::ScopedAStatus::ok(); }
  ndk::ScopedAStatus scoDataReceived(const Bytes&) override { return ndk::ScopedAStatus::ok(); }

  // Returns -1 if no result comes within 20 seconds; the caller treats anything but 0 as failure.
  int WaitForStatus() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [this] { return status_ >= 0; });
    return status_;
  }
  // count is a running total since initialisation, not a number of new events.
  bool WaitForEvents(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return events_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int status_ = -1;
  int events_ = 0;
};

// A positive result says only that fork worked. If execv fails, the child exits with 127, through
// _exit so that it does not flush stdio buffers copied from the parent.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

void Stop(pid_t pid) {
  // kill with 0 or -1 would signal a whole process group or every process it may reach, so a child
  // that was never started must be skipped here.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  // Reaps the child and blocks until it has gone, so its files can be removed afterwards.
  waitpid(pid, &status, 0);
}

bool WaitFor(const fs::path& path) {
  // 250 tries 20 ms apart give up after about 5 seconds.
  for (int i = 0; i < 250; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The simulated watch's Bluetooth part under a scratch root.
struct Watch {
  fs::path root;
  pid_t simulator = -1;
  pid_t service = -1;

  bool Start(int transport_type) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/bt_hal_uart_bench_XXXXXX";
    root = mkdtemp(pattern);
    if (!bt_sim::LayOutVendorFiles(VEK_BT_VENDOR_DIR, root)) return false;
    // The common HAL generation, as on the watch.
    fs::create_directories(root / "dev/__properties__");
    std::ofstream(root / "dev/__properties__/persist.vendor.bluetooth.bluetooth_hal.enabled")
        << "true";
    std::ofstream(root / "vendor/etc/bluetooth/hal_config.json", std::ios::trunc)
        << R"({"uart_device_port": "/dev/ttySAC16", "transport_type_priority": [)" << transport_type
        << R"(], "low_power_mode_enabled": true, "kernel_rx_wakelock_time_ms": 500})";
    // Must precede both Spawn calls, since the children inherit the environment at fork.
    setenv("VEK_SIM_ROOT", root.c_str(), 1);
    const std::string socket = (root / "dev/bt_controller.sock").string();
    simulator = Spawn({VEK_BT_CONTROLLER_SIMD, socket, "--uart", "/dev/ttySAC16"},
                      (root / "simulator.log").string());
    // The service is started only once the simulator's socket exists.
    if (!WaitFor(socket)) return false;
    service = Spawn({VEK_BT_HAL_SERVICE}, (root / "service.log").string());
    return service > 0;
  }
  // Also cleans up after a Start that failed halfway: pids still at -1 are skipped, and so is an
  // empty root. The directory goes last, when neither process uses it, and the error_code overload
  // keeps the destructor from throwing.
  ~Watch() {
    Stop(service);
    Stop(simulator);
    std::error_code error;
    if (!root.empty()) fs::remove_all(root, error);
  }
};

// The argument is the service's transport type.
void BM_ServiceResetRoundTrip(benchmark::State& state) {
  const int transport_type = static_cast<int>(state.range(0));
  Watch watch;
  if (!watch.Start(transport_type)) {
    state.SkipWithError("the simulator or the service did not start");
    return;
  }
  // Without pool threads in this process, the service's calls to Callbacks would have no thread to
  // run on.
  ABinderProcess_startThreadPool();
  const std::string name = std::string(IBluetoothHci::descriptor) + "/default";
  // Blocks until the service has registered, which is why Start does not wait for it.
  ndk::SpAIBinder binder(AServiceManager_waitForService(name.c_str()));
  std::shared_ptr<IBluetoothHci> hci = IBluetoothHci::fromBinder(binder);
  auto callbacks = ndk::SharedRefBase::make<Callbacks>();
  // initialize returning ok means only that the call was accepted; the outcome arrives later
  // through initializationComplete.
  if (!hci || !hci->initialize(callbacks).isOk() || callbacks->WaitForStatus() != 0) {
    state.SkipWithError("the HAL did not initialise");
    return;
  }
  int events = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRoundTrips; ++i) {
      hci->sendHciCommand(kReset);
      // events is never reset, so the second iteration begins by waiting for a total of 201.
      if (!callbacks->WaitForEvents(++events)) {
        state.SkipWithError("HCI Reset was not answered");
        return;
      }
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (state.iterations() > 0) {
    (transport_type == 101 ? g_software_rts_seconds : g_service_seconds) =
        seconds / static_cast<double>(state.iterations());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRoundTrips);
  hci->close();
}
BENCHMARK(BM_ServiceResetRoundTrip)
    ->Arg(1)
    ->Arg(101)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// A read may return only part of a packet, so this loops until size bytes are in. End of file or
// an error gives false.
bool ReadAll(int fd, uint8_t* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, buffer + done, size - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void BM_RawPtyResetRoundTrip(benchmark::State& state) {
  int controller = -1;
  int host = -1;
  if (openpty(&controller, &host, nullptr, nullptr, nullptr) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  // Without raw mode the terminal would echo, hold input until a newline and treat bytes such as
  // 0x03 and 0x04 as control characters.
  for (int fd : {controller, host}) {
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
  }
  std::atomic<bool> running{true};
  std::thread answering([&] {
    uint8_t command[sizeof(kResetH4)];
    while (running && ReadAll(controller, command, sizeof(command))) {
      if (write(controller, kResetComplete, sizeof(kResetComplete)) < 0) break;
    }
  });
  double seconds = 0;
  uint8_t answer[sizeof(kResetComplete)];
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRoundTrips; ++i) {
      if (write(host, kResetH4, sizeof(kResetH4)) < 0 || !ReadAll(host, answer, sizeof(answer))) {
        state.SkipWithError("the pseudo-terminal failed");
        break;
      }
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (state.iterations() > 0) g_pty_seconds = seconds / static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRoundTrips);
  running = false;
  close(host);  // the answering thread's read ends
  answering.join();
  // Closed after the join because the answering thread uses this descriptor until it ends.
  close(controller);
}
BENCHMARK(BM_RawPtyResetRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // A write to a closed pipe or socket then fails with an error instead of ending the program. The
  // ignored signal is inherited by the spawned processes too.
  signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Dividing the times this way round gives the ratio of the rates: 0.2 s for the service and
  // 0.004 s for the bare terminal are 1000 and 50000 per second, ratio 0.020.
  if (g_service_seconds > 0 && g_pty_seconds > 0) {
    std::printf(
        "%d HCI Reset round trips: service %.0f per second, raw pseudo-terminal %.0f per second, "
        "ratio %.3f\n",
        kRoundTrips, kRoundTrips / g_service_seconds, kRoundTrips / g_pty_seconds,
        g_pty_seconds / g_service_seconds);
  }
  // Below 1 means transport 101 is slower: 0.25 s against 0.2 s gives 0.800.
  if (g_service_seconds > 0 && g_software_rts_seconds > 0) {
    std::printf(
        "%d HCI Reset round trips: transport 101 %.0f per second, type 1 %.0f per second, "
        "ratio %.3f\n",
        kRoundTrips, kRoundTrips / g_software_rts_seconds, kRoundTrips / g_service_seconds,
        g_service_seconds / g_software_rts_seconds);
  }
  return 0;
}
