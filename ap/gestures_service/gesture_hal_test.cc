// The gestures service object in this process on the virtual clock, with
// the sensor service (scripted sensors) and the client (gestures_tool) as
// processes of their own, and libsensorlink's transports replaced by a
// scripted MCU registry. Samples go from the sensor service's input through
// the sensor NDK, the service's looper thread and the client's callback to
// the tool's output.
//
// ctest runs each case in a process of its own, as the service runs on the
// watch: the service manager keeps a registered object for the life of the
// process, and the objects of earlier cases run in one binary would share
// the process's looper with the case's own.

#include "gesture_hal.h"

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <android/log_capture.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "hostsim/clock.h"
#include "pw_chrono_stl/time_source.h"
#include "test_util.h"
#include "vud/sensorlink.h"

extern char** environ;

namespace aidl::vendor::norvale_hathwick::gestures {
namespace {

using namespace std::chrono_literals;

constexpr char kVelquin[] = "com.norvale.sensor.velquin";

// Real-time bound on what another process or thread is given to happen.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A program under the test root with its input and output on pipes.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string(*e).rfind("VEK_SIM_ROOT=", 0) != 0) env_strings.emplace_back(*e);
    }
    env_strings.push_back("VEK_SIM_ROOT=" + vek::binder_ndk::testing::TestRoot());
    std::vector<char*> env;
    for (std::string& s : env_strings) env.push_back(s.data());
    env.push_back(nullptr);
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~Child() { Kill(); }

  void Send(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The next line of output ("" when none came within the bound).
  std::string Line(std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
      const size_t newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd fd{out_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[512];
      const ssize_t n = ::read(out_, chunk, sizeof(chunk));
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  // Closes the input and waits for the program to end.
  void Close() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    Reap();
  }
  void Kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    Close();
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }

 private:
  void Reap() {
    if (pid_ <= 0) return;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// The MCU's registry as libsensorlink's transports reach it.
struct Registry {
  std::mutex mutex;
  int refuse_connects = 0;  // the next connects refused
  int failing_sets = 0;     // the next sets answered with an error
  int unanswered_sets = 0;  // the next sets never answered
  int connects = 0;
  int lookups = 0;
  std::vector<std::string> sets;  // "node/property=value"
  std::shared_ptr<vud::VudTransportClient> last;

  std::vector<std::string> Sets() {
    std::lock_guard lock(mutex);
    return sets;
  }
};

class FakeTransport final : public vud::VudTransportClient {
 public:
  explicit FakeTransport(Registry& registry) : registry_(registry) {}
  vud::VudErr Connect() override {
    std::lock_guard lock(registry_.mutex);
    if (registry_.refuse_connects > 0) {
      --registry_.refuse_connects;
      return vud::kErrUnavailable;
    }
    ++registry_.connects;
    return vud::kErrNone;
  }
  void Disconnect() override {}
  vud::VudErr GetServer(const vud::VudServerUuid& uuid, uint32_t* handle) override {
    std::lock_guard lock(registry_.mutex);
    if (uuid != vud::kVudRegistryServerUuid) return vud::kErrNotFound;
    ++registry_.lookups;
    *handle = 3;
    return vud::kErrNone;
  }
  vud::VudErr SendRequest(uint32_t handle, const vud::VudRegistrySetRequest& request,
                          vud::VudReqSyncCallback& callback) override {
    std::lock_guard lock(registry_.mutex);
    if (handle != 3) return vud::kErrInvalidArg;
    registry_.sets.push_back(request.path + "/" + request.key + "=" + request.value);
    if (registry_.unanswered_sets > 0) {
      --registry_.unanswered_sets;
    } else if (registry_.failing_sets > 0) {
      --registry_.failing_sets;
      callback.Complete(vud::kErrInvalidValue);
    } else {
      callback.Complete(vud::kErrNone);
    }
    return vud::kErrNone;
  }
  vud::VudErr SendRequest(uint32_t, const vud::VudEchoRequest&, vud::VudReqSyncCallback&) override {
    return vud::kErrNotSupported;
  }
  vud::VudErr AddConnectionListener(vud::VudConnectionListener, int* id) override {
    *id = 1;
    return vud::kErrNone;
  }
  void RemoveConnectionListener(int) override {}

 private:
  Registry& registry_;
};

class GestureHalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::binder_ndk::testing::TestRoot();
    ABinderProcess_startThreadPool();
    hostsim::VirtualClock::Get().Reset();
    vud::SetVudTransportFactory([this](const std::string& node, vud::VudErr* err) {
      EXPECT_EQ(node, vud::VudTransportNode(vud::kVudVendorTransportParams));
      *err = vud::kErrNone;
      auto client = std::make_shared<FakeTransport>(registry_);
      std::lock_guard lock(registry_.mutex);
      registry_.last = client;
      return std::shared_ptr<vud::VudTransportClient>(client);
    });
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const vek::android_log::Entry& entry : log_.Entries()) {
        std::printf("%d %s: %s\n", entry.priority, entry.tag.c_str(), entry.text.c_str());
      }
    }
    // The service manager keeps the object registered (one per process on
    // the device): it stops listening, so that the next test's sensor
    // service has only the next object's queue.
    if (hal_ != nullptr && hal_->initialized()) hal_->setEnabledGestures({});
    tool_.reset();
    // The service's threads may wait on the virtual clock: time moves until
    // it is gone.
    std::atomic<bool> gone{false};
    std::thread ticker([&gone] {
      while (!gone) {
        hostsim::VirtualClock::Get().AdvanceBy(hostsim::kTicksPerSecond);
        std::this_thread::sleep_for(2ms);
      }
    });
    hal_.reset();
    gone = true;
    ticker.join();
    sensors_.reset();
    vud::SetVudTransportFactory(nullptr);
  }

  void StartSensors(const std::string& sensor) {
    sensors_ = std::make_unique<Child>(std::vector<std::string>{SCRIPTED_SENSOR_SERVICE, sensor});
    ASSERT_EQ(sensors_->Line(), "serving");
  }
  void CreateHal() {
    hal_ = ndk::SharedRefBase::make<GestureHal>();
    const std::string instance = std::string(GestureHal::descriptor) + "/default";
    // (This releases the object of the test before.)
    ASSERT_EQ(AServiceManager_addService(hal_->asBinder().get(), instance.c_str()), EX_NONE);
  }
  void StartHal() {
    ASSERT_NO_FATAL_FAILURE(CreateHal());
    ASSERT_TRUE(WaitFor([&] { return hal_->initialized(); }));
  }
  // gestures_tool subscribed with `subs` ("1:0 2:1").
  void Subscribe(std::vector<std::string> subs) {
    if (tool_ != nullptr) tool_->Close();  // unsubscribes and ends
    std::vector<std::string> args = {GESTURES_TOOL, "subscribe"};
    args.insert(args.end(), subs.begin(), subs.end());
    tool_ = std::make_unique<Child>(args);
    ASSERT_EQ(tool_->Line(), "subscribed");
  }
  // Posts a sample until a queue takes it (the looper thread registers
  // after a subscription).
  void Post(int handle, int64_t timestamp, float gesture, float screen) {
    char command[128];
    std::snprintf(command, sizeof(command), "post %d %lld %.1f %.1f", handle,
                  static_cast<long long>(timestamp), gesture, screen);
    std::string answer;
    ASSERT_TRUE(WaitFor([&] {
      sensors_->Send(command);
      answer = sensors_->Line();
      return answer == "posted 1";
    })) << answer;
  }
  bool Enabled(int handle) {
    sensors_->Send("enabled " + std::to_string(handle));
    return sensors_->Line() == "enabled " + std::to_string(handle) + " 1";
  }
  std::vector<std::string> Set(const std::vector<GestureSubscription>& subs,
                               binder_exception_t expected = EX_NONE) {
    const size_t before = registry_.Sets().size();
    const ndk::ScopedAStatus status = hal_->setEnabledGestures(subs);
    EXPECT_EQ(status.getExceptionCode(), expected) << status.getDescription();
    std::vector<std::string> sets = registry_.Sets();
    return {sets.begin() + static_cast<ptrdiff_t>(before), sets.end()};
  }

  vek::android_log::ScopedCapture log_{/*mute=*/true};
  pw::chrono::stl::ScopedVirtualClock clock_;
  Registry registry_;
  std::unique_ptr<Child> sensors_;
  std::unique_ptr<Child> tool_;
  std::shared_ptr<GestureHal> hal_;
};

GestureSubscription Sub(GestureType gesture, int32_t mode) { return {gesture, mode}; }
constexpr auto kPinch = GestureType::DOUBLE_PINCH;
constexpr auto kTurn = GestureType::WRIST_TURN;
constexpr auto kPalmUp = GestureType::DOUBLE_PINCH_PALM_UP;
constexpr auto kExperimental = GestureType::EXPERIMENTAL;
const std::string kOn = "/algo/ohg/petc_enabled=1";
const std::string kOff = "/algo/ohg/petc_enabled=0";

// PETC is on exactly when every subscribed gesture is wanted only while the
// screen is on; it is sent only when it changes, and an unsupported gesture
// leaves nothing subscribed.
TEST_F(GestureHalTest, PetcFollowsTheSubscriptions) {
  ASSERT_NO_FATAL_FAILURE(StartSensors("9:" + std::string(kVelquin) + ":1"));
  ASSERT_NO_FATAL_FAILURE(StartHal());
  EXPECT_EQ(registry_.Sets(), std::vector<std::string>{kOff});  // on connecting
  std::vector<GestureType> supported;
  ASSERT_TRUE(hal_->getSupportedGestures(&supported).isOk());
  EXPECT_EQ(supported, (std::vector<GestureType>{kPinch, kTurn, kPalmUp}));
  {
    Child list({GESTURES_TOOL, "list"});
    std::vector<std::string> lines;
    for (int i = 0; i < 3; ++i) lines.push_back(list.Line());
    EXPECT_EQ(lines, (std::vector<std::string>{"1", "2", "5"}));
  }

  struct Case {
    std::vector<GestureSubscription> subs;
    binder_exception_t status;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {{Sub(kPinch, 1), Sub(kTurn, 1)}, EX_NONE, {kOn}},
      {{Sub(kPinch, 1), Sub(kTurn, 1), Sub(kPalmUp, 0)}, EX_NONE, {kOff}},
      {{Sub(kTurn, 1)}, EX_NONE, {kOn}},
      {{Sub(kTurn, 1), Sub(kTurn, 0)}, EX_NONE, {kOff}},  // the last mode counts
      {{Sub(kTurn, 1)}, EX_NONE, {kOn}},
      {{}, EX_NONE, {kOff}},
      {{Sub(kTurn, 1), Sub(kExperimental, 1)}, EX_TRANSACTION_FAILED, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.subs.size() << " subscriptions");
    EXPECT_EQ(Set(c.subs, c.status), c.sent);
  }
  EXPECT_TRUE(log_.Contains("setEnabledGestures - Gesture 3 not supported."));
  // Nothing stayed subscribed: a supported list is sent again.
  EXPECT_EQ(Set({Sub(kPinch, 1)}), std::vector<std::string>{kOn});
  EXPECT_TRUE(WaitFor([&] { return Enabled(9); }));
  // A refused list leaves nothing subscribed, so the sampling stops.
  EXPECT_EQ(Set({Sub(kPinch, 1), Sub(kExperimental, 1)}, EX_TRANSACTION_FAILED),
            std::vector<std::string>{});
  EXPECT_TRUE(WaitFor([&] { return !Enabled(9); }));
  // An empty list sends the switch off.
  EXPECT_EQ(Set({}), std::vector<std::string>{kOff});
  EXPECT_EQ(Set({Sub(kTurn, 0)}), std::vector<std::string>{});
  EXPECT_TRUE(WaitFor([&] { return Enabled(9); }));
  EXPECT_EQ(Set({}), std::vector<std::string>{});
  EXPECT_TRUE(WaitFor([&] { return !Enabled(9); }));
}

// A sensor service that comes up after the gestures service, while nothing
// is subscribed, is found by the first call: the gestures are listed and a
// subscription to one is taken.
TEST_F(GestureHalTest, ASensorServiceThatComesLaterIsFoundByTheFirstCall) {
  ASSERT_NO_FATAL_FAILURE(StartHal());
  EXPECT_TRUE(log_.Contains("Failed to get ASensorManager"));
  ASSERT_NO_FATAL_FAILURE(StartSensors("9:" + std::string(kVelquin) + ":1"));
  {
    Child list({GESTURES_TOOL, "list"});
    std::vector<std::string> lines;
    for (int i = 0; i < 3; ++i) lines.push_back(list.Line());
    EXPECT_EQ(lines, (std::vector<std::string>{"1", "2", "5"}));
  }
  ASSERT_NO_FATAL_FAILURE(Subscribe({"2:0"}));
  EXPECT_TRUE(WaitFor([&] { return Enabled(9); }));
}

// The service registers at once and answers illegal-state until the
// connection, made in the background one second apart, succeeds.
TEST_F(GestureHalTest, ConnectsInTheBackgroundAfterRefusals) {
  registry_.refuse_connects = 3;
  ASSERT_NO_FATAL_FAILURE(CreateHal());
  std::vector<GestureType> supported;
  const ndk::ScopedAStatus early = hal_->getSupportedGestures(&supported);
  EXPECT_EQ(early.getExceptionCode(), EX_ILLEGAL_STATE);
  EXPECT_EQ(std::string(AStatus_getMessage(early.get())), "HAL is not initialized.");
  EXPECT_EQ(hal_->setEnabledGestures({}).getExceptionCode(), EX_ILLEGAL_STATE);
  ASSERT_TRUE(WaitFor([&] {
    hostsim::VirtualClock::Get().AdvanceBy(hostsim::kTicksPerSecond);
    return hal_->initialized();
  }));
  EXPECT_TRUE(log_.Contains("Failed to connect to VUD on attempt 3, err 11"));
  EXPECT_TRUE(log_.Contains("Successfully connected to VUD after 3 retries."));
  EXPECT_EQ(registry_.Sets(), std::vector<std::string>{kOff});
}

// A PETC update the MCU refused is reported and sent again on the next
// call; a lost channel reconnects, looks the registry up again and sends
// the switch again.
TEST_F(GestureHalTest, FailedUpdatesAndLostChannelsSendAgain) {
  ASSERT_NO_FATAL_FAILURE(StartSensors("9:" + std::string(kVelquin) + ":1"));
  ASSERT_NO_FATAL_FAILURE(StartHal());
  registry_.failing_sets = 1;
  const ndk::ScopedAStatus failed = hal_->setEnabledGestures({Sub(kTurn, 1)});
  EXPECT_EQ(failed.getExceptionCode(), EX_TRANSACTION_FAILED);
  EXPECT_EQ(std::string(AStatus_getMessage(failed.get())), "Failed to update PETC state");
  EXPECT_TRUE(log_.Contains("Received error for petc_enabled set request, err 9"));
  EXPECT_EQ(Set({Sub(kTurn, 1)}), std::vector<std::string>{kOn});
  EXPECT_EQ(registry_.lookups, 1);

  std::shared_ptr<vud::VudTransportClient> client;
  {
    std::lock_guard lock(registry_.mutex);
    client = registry_.last;
  }
  // Told to the service's worker as libsensorlink tells a loss.
  client->GetConnectionEventType().Post({.connected = false, .connection_lost = true});
  ASSERT_TRUE(WaitFor([&] { return registry_.Sets().size() == 4; }));
  EXPECT_EQ(registry_.Sets().back(), kOn);
  EXPECT_EQ(registry_.lookups, 2);
  EXPECT_EQ(registry_.connects, 2);
  EXPECT_TRUE(log_.Contains("VUD transport disconnected. Attempting to reconnect..."));
  // A connected event changes nothing.
  {
    std::lock_guard lock(registry_.mutex);
    client = registry_.last;
  }
  client->GetConnectionEventType().Post({.connected = true});
  ASSERT_TRUE(WaitFor([&] { return log_.Contains("Unexpected VUD transport connected event"); }));
  EXPECT_EQ(registry_.connects, 2);
}

// While the MCU's answer to a PETC update is awaited (up to 5 s) the other
// calls are served; with no answer the update fails and is sent again on
// the next call.
TEST_F(GestureHalTest, AnUnansweredUpdateHoldsUpNoOtherCall) {
  ASSERT_NO_FATAL_FAILURE(StartSensors("9:" + std::string(kVelquin) + ":1"));
  ASSERT_NO_FATAL_FAILURE(StartHal());
  registry_.unanswered_sets = 1;
  std::atomic<binder_exception_t> result{EX_NONE};
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    result = hal_->setEnabledGestures({Sub(kTurn, 1)}).getExceptionCode();
    returned = true;
  });
  ASSERT_TRUE(WaitFor([&] { return registry_.Sets().size() == 2; }));
  auto other = std::async(std::launch::async, [&] {
    std::vector<GestureType> supported;
    return hal_->getSupportedGestures(&supported).isOk() && hal_->setCallback(nullptr).isOk();
  });
  ASSERT_EQ(other.wait_for(10s), std::future_status::ready) << "held up by the awaited answer";
  EXPECT_TRUE(other.get());
  EXPECT_FALSE(returned);
  ASSERT_TRUE(WaitFor([&] {
    hostsim::VirtualClock::Get().AdvanceBy(hostsim::kTicksPerSecond);
    return returned.load();
  }));
  caller.join();
  EXPECT_EQ(result, EX_TRANSACTION_FAILED);
  EXPECT_TRUE(log_.Contains("Received error for petc_enabled set request, err 16"));
  EXPECT_EQ(Set({Sub(kTurn, 1)}), std::vector<std::string>{kOn});
}

// Samples from the sensor service reach the subscribed client as gestures.
TEST_F(GestureHalTest, SamplesReachTheClientAsGestures) {
  ASSERT_NO_FATAL_FAILURE(StartSensors("9:" + std::string(kVelquin) + ":1"));
  ASSERT_NO_FATAL_FAILURE(StartHal());

  // Gesture 1 alone takes 5 as 1; with 5 subscribed too, 5 stays 5. An
  // uptime under 500 ms gives the timestamp 0.
  ASSERT_NO_FATAL_FAILURE(Subscribe({"1:0"}));
  ASSERT_NO_FATAL_FAILURE(Post(9, 1000, 5.0f, 1.0f));
  EXPECT_EQ(tool_->Line(), "gesture 1 screen on at 0 ms");
  ASSERT_NO_FATAL_FAILURE(Subscribe({"1:0", "5:0"}));
  ASSERT_NO_FATAL_FAILURE(Post(9, 1001, 5.0f, 1.0f));
  EXPECT_EQ(tool_->Line(), "gesture 5 screen on at 0 ms");

  // 3 and 4 cannot be subscribed, 6 is unknown, mode 1 drops a gesture with
  // the screen off, mode 0 delivers it: only the last arrives.
  ASSERT_NO_FATAL_FAILURE(Subscribe({"1:1", "2:0"}));
  const float dropped[][2] = {{3.0f, 1.0f}, {4.0f, 1.0f}, {6.0f, 1.0f}, {1.0f, 0.0f}};
  int64_t timestamp = 2000;
  for (const auto& sample : dropped) {
    ASSERT_NO_FATAL_FAILURE(Post(9, timestamp++, sample[0], sample[1]));
  }
  ASSERT_NO_FATAL_FAILURE(Post(9, timestamp++, 2.0f, 0.0f));
  EXPECT_EQ(tool_->Line(), "gesture 2 screen off at 0 ms");
  EXPECT_TRUE(log_.Contains("Unknown gesture value from sensor: 6"));
  EXPECT_TRUE(log_.Contains("Dropping gesture event 1 because screen is off."));

  // A repeated timestamp drops the sample, whatever it holds.
  ASSERT_NO_FATAL_FAILURE(Post(9, 3000, 2.0f, 1.0f));
  ASSERT_NO_FATAL_FAILURE(Post(9, 3000, 1.0f, 1.0f));
  ASSERT_NO_FATAL_FAILURE(Post(9, 3001, 2.0f, 0.0f));
  EXPECT_EQ(tool_->Line(), "gesture 2 screen on at 0 ms");
  EXPECT_EQ(tool_->Line(), "gesture 2 screen off at 0 ms");
  EXPECT_TRUE(log_.Contains("Received duplicate timestamp 3000, dropping."));

  // Later the timestamp is the uptime less 500 ms.
  hostsim::VirtualClock::Get().AdvanceBy(2 * hostsim::kTicksPerSecond);
  ASSERT_NO_FATAL_FAILURE(Post(9, 3002, 2.0f, 1.0f));
  EXPECT_EQ(tool_->Line(), "gesture 2 screen on at 1500 ms");
}

// The client's death drops its callback (a sample then finds none); a
// restarted sensor service with a new handle is found again without a
// client call.
TEST_F(GestureHalTest, SurvivesTheClientsDeathAndASensorServiceRestart) {
  ASSERT_NO_FATAL_FAILURE(StartSensors("9:" + std::string(kVelquin) + ":1"));
  ASSERT_NO_FATAL_FAILURE(StartHal());
  ASSERT_NO_FATAL_FAILURE(Subscribe({"2:0"}));
  log_.Clear();
  tool_->Kill();
  // Once the death is handled the queue is gone (and made again).
  ASSERT_TRUE(WaitFor([&] { return log_.Contains("Framework callback died."); }));
  ASSERT_TRUE(WaitFor([&] { return log_.Contains("Sensor resources invalidated."); }));
  ASSERT_NO_FATAL_FAILURE(Post(9, 10, 2.0f, 1.0f));
  EXPECT_TRUE(WaitFor([&] { return log_.Contains("No callback set, dropping event"); }));

  ASSERT_NO_FATAL_FAILURE(Subscribe({"2:0"}));
  sensors_->Kill();
  ASSERT_NO_FATAL_FAILURE(StartSensors("12:" + std::string(kVelquin) + ":1"));
  // The looper thread looks for the service again once a second.
  ASSERT_TRUE(WaitFor([&] {
    hostsim::VirtualClock::Get().AdvanceBy(hostsim::kTicksPerSecond);
    return Enabled(12);
  }));
  EXPECT_TRUE(log_.Contains("Found gesture sensor with new handle 12"));
  ASSERT_NO_FATAL_FAILURE(Post(12, 20, 2.0f, 1.0f));
  EXPECT_EQ(tool_->Line().rfind("gesture 2 screen on at ", 0), 0u);
}

// After a restart the old handle belongs to a sensor of the type that is no
// longer a wake-up sensor: it is passed over for the wake-up one.
TEST_F(GestureHalTest, OnlyAWakeUpSensorOfTheTypeIsTaken) {
  ASSERT_NO_FATAL_FAILURE(StartSensors("9:" + std::string(kVelquin) + ":1"));
  ASSERT_NO_FATAL_FAILURE(StartHal());
  ASSERT_NO_FATAL_FAILURE(Subscribe({"2:0"}));
  sensors_->Kill();
  sensors_ = std::make_unique<Child>(
      std::vector<std::string>{SCRIPTED_SENSOR_SERVICE, "9:" + std::string(kVelquin) + ":0",
                               "14:" + std::string(kVelquin) + ":1"});
  ASSERT_EQ(sensors_->Line(), "serving");
  ASSERT_TRUE(WaitFor([&] {
    hostsim::VirtualClock::Get().AdvanceBy(hostsim::kTicksPerSecond);
    return Enabled(14);
  }));
  EXPECT_FALSE(Enabled(9));
  EXPECT_TRUE(log_.Contains("Found gesture sensor with new handle 14"));
}

}  // namespace
}  // namespace aidl::vendor::norvale_hathwick::gestures
