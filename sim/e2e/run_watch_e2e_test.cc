// The simulated watch as sim/run-watch.sh starts it, with no step by hand:
// the sensors HAL's time sync lets the render service open its link, so a
// display session opens within 10 s of the supervisor's "running"; the
// MCU stamps what it sends on the application processor's boot clock: a
// heart rate to a sensor-framework client that asks for that clock, and a
// location to a health client (this test, over cross-process Binder);
// after "McuFault" and the restart the sync, the render link, a session and
// the heart rate come back; and the console of the whole run shows each
// MCU log line once. (The health service's tracking after an MCU restart is
// the service's restart handling, not checked here.)
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail, except the 10 s from "running" that the
// watch promises its user.

#include <aidl/vendor/norvale_hathwick/healthservices/IHealthServices.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_processes.h"
#include "recording_listener.h"
#include "sensor_stream.h"
#include "vud_tool/channel_client.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
namespace hs = ::aidl::vendor::norvale_hathwick::healthservices;
using Clock = std::chrono::steady_clock;
using vendor::norvale_hathwick::healthservices::implementation::RecordingListener;

constexpr int64_t kSecond = 1'000'000'000;
// How long before its arrival a timestamp on the boot clock may be: 1 s
// beyond the stream's own delay, the heart-rate model's 1.92 s window (its
// on-change report follows the window), the health service's 1 s batch of
// data updates. An MCU time would be the MCU's seconds since its boot,
// hundreds of seconds behind the application processor's.
constexpr int64_t kHeartRateBound = kSecond + 1'920'000'000;
constexpr int64_t kLocationBound = 2 * kSecond;

int64_t BootTimeNs() {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * kSecond + now.tv_nsec;
}

// A timestamp that reached an application-processor client and the boot
// clock when it arrived.
struct Stamp {
  int64_t sample_ns;
  int64_t received_ns;
};

// Timestamps as they arrive, waited for (bounded).
class Stamps {
 public:
  void Add(int64_t sample_ns) {
    const int64_t now = BootTimeNs();
    std::lock_guard lock(mutex_);
    stamps_.push_back({sample_ns, now});
    changed_.notify_all();
  }
  // The first after the first `seen`, within `limit`.
  std::optional<Stamp> WaitFor(size_t seen, Clock::duration limit) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return stamps_.size() > seen; })) {
      return std::nullopt;
    }
    return stamps_[seen];
  }
  size_t count() {
    std::lock_guard lock(mutex_);
    return stamps_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Stamp> stamps_;
};

// The health service's listener: the times of its location updates.
class LocationListener : public RecordingListener {
 public:
  ndk::ScopedAStatus onDataUpdates(const std::vector<hs::DataUpdate>& updates) override {
    for (const hs::DataUpdate& u : updates) {
      if (u.getTag() == hs::DataUpdate::Tag::locationData) {
        locations.Add(u.get<hs::DataUpdate::Tag::locationData>().elapsedTimeSinceBootNanos);
      }
    }
    return ndk::ScopedAStatus::ok();
  }
  Stamps locations;
};

class RunWatchTest : public RunWatchScriptTest {
 protected:
  void StartWatch() { RunWatchScriptTest::StartWatch(VEK_RUN_WATCH, VEK_BUILD_DIR); }

  std::string State() {
    return ReadFile(pathroot::Resolve("/dev/__properties__/vendor.vek.state"));
  }
  // Waits (bounded) until the supervisor reports `state`; the time it did.
  std::optional<Clock::time_point> WaitForState(const std::string& state,
                                                std::chrono::milliseconds limit) {
    if (!WaitUntil([&] { return State() == state; }, limit, 20ms)) return std::nullopt;
    return Clock::now();
  }
  // Waits until the watch's log holds `text` after `from`, until `deadline`.
  bool WaitForLog(const std::string& text, size_t from, Clock::time_point deadline) {
    const auto limit =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return WaitUntil([&] { return WatchLog().find(text, from) != std::string::npos; },
                     std::max(limit, std::chrono::milliseconds(0)), 20ms);
  }

  // display_offload_tool opens testing session `id` and sends a message.
  std::string OpenSession(int id) {
    const auto [status, output] =
        RunProgram(VEK_DISPLAY_OFFLOAD_TOOL, "100 " + std::to_string(id) + " 3");
    return status == 0 ? "" : output;
  }

  // On the wrist (the developer settings' forced on-body state), sampling
  // "HeartRate" on change with its timestamps on the application
  // processor's clock, on the framework's channel 3.
  ::testing::AssertionResult SampleHeartRate() {
    std::string error;
    heart_rate_client_.reset();
    heart_rate_client_ = vud_tool::ChannelClient::Open(vud_tool::ChannelNode(3), &error);
    if (heart_rate_client_ == nullptr) return ::testing::AssertionFailure() << error;
    const int32_t sensor = FindSensor(*heart_rate_client_, "HeartRate", "Norvale");
    if (sensor < 0) return ::testing::AssertionFailure() << "no HeartRate sensor";
    heart_rate_client_->SetSampleHandler([this](const vud_tool::SampleBatch& batch) {
      for (const vud_tool::Sample& sample : batch.samples) {
        heart_rates_.Add(static_cast<int64_t>(sample.timestamp_ns));
      }
    });
    vud_tool::SamplingRequest on_change{
        .period_ns = kSecond, .reporting_mode = 2, .android_time = true};
    uint32_t id = 0;
    if (const vud::VudErr err = heart_rate_client_->StartSampling(sensor, on_change, &id);
        err != vud::kErrNone) {
      return ::testing::AssertionFailure() << "start sampling: " << vud_tool::ErrName(err);
    }
    if (const vud::VudErr err =
            heart_rate_client_->RegistrySet("/algo/obd", {{"forced_state", "2"}});
        err != vud::kErrNone) {
      return ::testing::AssertionFailure() << "on the wrist: " << vud_tool::ErrName(err);
    }
    return ::testing::AssertionSuccess();
  }

  // The health service over Binder, once it is registered, tracking a run
  // with GPS into `listener`.
  std::shared_ptr<hs::IHealthServices> TrackARun(std::shared_ptr<LocationListener> listener) {
    const std::string name = std::string(hs::IHealthServices::descriptor) + "/default";
    std::shared_ptr<hs::IHealthServices> service;
    WaitUntil(
        [&] {
          service = hs::IHealthServices::fromBinder(
              ndk::SpAIBinder(AServiceManager_checkService(name.c_str())));
          return service != nullptr;
        },
        90s, 200ms);
    if (service == nullptr) return nullptr;
    if (!service->setDataListener(listener).isOk()) return nullptr;
    hs::TrackingConfig config;
    config.exerciseType = hs::ExerciseType::RUNNING;
    config.useGps = true;
    config.maxReportLatencyMs = 1000;
    if (!service->startTracking(config, kTracked, {}, false).isOk()) return nullptr;
    return service;
  }

  // A timestamp after the first `seen` of `stamps`: on the boot clock,
  // within `bound` before it when it arrived (an MCU time would be far
  // behind it).
  void ExpectOnTheBootClock(Stamps& stamps, size_t seen, const char* what, int64_t bound) {
    const std::optional<Stamp> stamp = stamps.WaitFor(seen, 150s);
    ASSERT_TRUE(stamp.has_value()) << "no " << what << "\n"
                                   << Lines(WatchLog(), {"HSVQ", "ealth", "eart", "ocation"});
    EXPECT_LE(stamp->sample_ns, stamp->received_ns) << what;
    EXPECT_LE(stamp->received_ns - stamp->sample_ns, bound)
        << what << ": sample " << stamp->sample_ns << " ns, boot clock " << stamp->received_ns
        << " ns";
    std::printf("%s: %.3f s before the boot clock when it arrived\n", what,
                static_cast<double>(stamp->received_ns - stamp->sample_ns) / kSecond);
  }

  inline static const std::vector<hs::DataType> kTracked = {hs::DataType::HEART_RATE_BPM,
                                                            hs::DataType::LOCATION};
  std::unique_ptr<vud_tool::ChannelClient> heart_rate_client_;
  Stamps heart_rates_;

  // The lines of `text` that hold one of `words`.
  static std::string Lines(const std::string& text, const std::vector<std::string>& words) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
      for (const std::string& word : words) {
        if (line.find(word) != std::string::npos) {
          out += line + "\n";
          break;
        }
      }
    }
    return Tail(out);
  }
};

// Each MCU log entry reaches the console once: no line of the image's own
// log is on it (in the `record` of every line the boot chain's own lines
// before the image, printed once, may look alike), and an "MCU" line is there as often as the image
// logged its text (some messages are logged many times in one millisecond).
void ExpectEachMcuLineOnce(const std::string& console, const std::string& image_log, bool record) {
  std::map<std::string, int> logged;  // "MODULE text" -> entries the image logged
  std::set<std::string> image_lines;
  std::istringstream image(image_log);
  for (std::string line; std::getline(image, line);) {
    image_lines.insert(line);
    // "INF [MODULE] text"
    const size_t open = line.find(" [");
    const size_t close = line.find("] ");
    if (open == 3 && close != std::string::npos) {
      ++logged[line.substr(open + 2, close - open - 2) + " " + line.substr(close + 2)];
    } else if (line.size() > 4) {
      ++logged[line.substr(4)];
    }
  }
  std::map<std::string, int> shown;
  std::istringstream lines(console);
  for (std::string line; std::getline(lines, line);) {
    if (!record) {
      EXPECT_EQ(image_lines.count(line), 0u) << "the image's own line: " << line;
    }
    if (line.size() > 2 && line.compare(1, 6, "/MCU: ") == 0) ++shown[line];
  }
  ASSERT_FALSE(shown.empty()) << "no MCU lines on the console";
  int repeated = 0;
  for (const auto& [line, count] : shown) {
    if (count < 2) continue;
    // An entry the supervisor could not detokenize is shown as its raw bytes,
    // which match no line of the image's log: such a line says nothing of
    // doubled printing.
    if (std::any_of(line.begin(), line.end(), [](char c) {
          return static_cast<unsigned char>(c) < 0x20 || c == 0x7F ||
                 static_cast<unsigned char>(c) >= 0x80;
        })) {
      continue;
    }
    ++repeated;
    // "<P>/MCU: <file:line> <h:mm:ss.mmm> MODULE text"
    const size_t time = line.find(' ', line.find_first_not_of(' ', line.find(' ', 7)));
    const std::string message = line.substr(line.find_first_not_of(' ', time));
    EXPECT_LE(count, logged[message]) << "on the console " << count << " times: " << line;
  }
  std::printf("console: %zu distinct MCU lines, %d of them repeated as the MCU logged them\n",
              shown.size(), repeated);
}

TEST_F(RunWatchTest, TimeSyncedAtBootAndAfterARestartWithNoStepByHand) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  // The first boot loads the whole image over the simulated UART.
  const std::optional<Clock::time_point> running = WaitForState("running", 240s);
  ASSERT_TRUE(running.has_value()) << Tail(Output());
  const Clock::time_point promised = *running + 10s;
  EXPECT_TRUE(WaitForLog("I/vek_sensors_hal: Time sync (framework ready", 0, promised))
      << Tail(Output());
  EXPECT_TRUE(WaitForLog("RENDER Data link connected", 0, promised)) << Tail(Output());
  // The TEE established the StrongBox root of trust with the secure element.
  EXPECT_TRUE(WaitForLog("xtee_host: StrongBox root of trust state 3", 0, promised))
      << Tail(WatchLog());
  EXPECT_EQ(OpenSession(4), "");
  EXPECT_LE(Clock::now(), promised) << "the session opened later than 10 s after \"running\"";
  std::printf("display session open %.1f s after \"running\"\n",
              std::chrono::duration<double>(Clock::now() - *running).count());

  // A heart rate to a sensor-framework client and a location to a health
  // client, both stamped by the MCU on the application processor's clock.
  ABinderProcess_startThreadPool();
  auto listener = ndk::SharedRefBase::make<LocationListener>();
  std::shared_ptr<hs::IHealthServices> health = TrackARun(listener);
  ASSERT_NE(health, nullptr) << Tail(WatchLog());
  ASSERT_TRUE(SampleHeartRate());
  ASSERT_NO_FATAL_FAILURE(ExpectOnTheBootClock(heart_rates_, 0, "heart rate", kHeartRateBound));
  ASSERT_NO_FATAL_FAILURE(ExpectOnTheBootClock(listener->locations, 0, "location", kLocationBound));

  // The MCU crashes; the watch starts it and the supervisor again.
  const size_t crash_at = WatchLog().size();
  RunProgram("python3", std::string(VEK_MCU_SHELL) + " --root " + root_.string() + " McuFault");
  ASSERT_TRUE(WaitForState("booting", 60s).has_value()) << Tail(WatchLog());
  const std::optional<Clock::time_point> again = WaitForState("running", 120s);
  ASSERT_TRUE(again.has_value()) << Tail(WatchLog());
  const Clock::time_point promised_again = *again + 10s;
  EXPECT_TRUE(WaitForLog("I/vek_sensors_hal: Time sync (framework ready", crash_at, promised_again))
      << Tail(WatchLog());
  EXPECT_TRUE(WaitForLog("RENDER Data link connected", crash_at, promised_again))
      << Tail(WatchLog());
  // A request written while display offload still holds the link of the
  // MCU that crashed is lost with it; the next one opens.
  std::string opened = OpenSession(5);
  if (!opened.empty()) opened = OpenSession(6);
  EXPECT_EQ(opened, "");
  // The new MCU's framework knows no sampling and no wrist yet.
  ASSERT_TRUE(SampleHeartRate());
  ASSERT_NO_FATAL_FAILURE(
      ExpectOnTheBootClock(heart_rates_, heart_rates_.count(), "heart rate", kHeartRateBound));
  health->stopTracking(kTracked);
  heart_rate_client_.reset();

  StopWatch();
  // On the console (the default level) and in the record of every line.
  const std::string image_log = ReadFile(pathroot::Resolve("/run/mcu_console.log"));
  ExpectEachMcuLineOnce(Output(), image_log, /*record=*/false);
  ExpectEachMcuLineOnce(WatchLog(), image_log, /*record=*/true);
  // The front end's driver read every operation of the built-in registry's
  // tables (the board's lines set none of them), in both boots, refusing
  // none.
  size_t loaded = 0;
  for (size_t at = image_log.find("Loaded 17 operations from /ops"); at != std::string::npos;
       at = image_log.find("Loaded 17 operations from /ops", at + 1)) {
    ++loaded;
  }
  EXPECT_GE(loaded, 2u) << Lines(image_log, {"operation", "/ops"});
  for (const char* refusal : {"Failed to load config for op", "Failed to init operation",
                              "Node '/ops/", "Failed to load 'defaults'"}) {
    EXPECT_EQ(image_log.find(refusal), std::string::npos) << refusal;
  }
}

}  // namespace
}  // namespace vek::e2e
