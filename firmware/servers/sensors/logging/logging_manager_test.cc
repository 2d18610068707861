/*
 * Runs the manager against a real registry node and log stream, with loggers that count or record
 * client requests instead of starting clients. Most tests set properties, call Apply to run one
 * service pass directly, and then look at the recorded configs, the counters and the parsed
 * stream. One test leaves Apply out so that changes must come through the registry listener,
 * another relies on Init alone, and the last drives a single logger without the manager.
 */
#include "vek/sensors/logging/logging_manager.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vek/sensors/logging/loggers.h"
#include "vek/sensors/rdl/recording_debug_log.h"
#include "vek/sensors/rdl/stream_reader.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_server.h"

namespace vek::sensors::logging {
namespace {

using Tag = mf_services::debug_log::DebugLogServiceInterface::LogTag;

// Records what is asked of the clients instead of starting them.
template <typename Base>
class Recording : public Base {
 public:
  using Base::Base;
  // Calls SensorLogger::Init directly, so whatever Base does in its own Init is skipped.
  vud::VudErr Init(vud::VudWorker* worker) override { return SensorLogger::Init(worker); }
  std::vector<ClientDefaultConfig> starts;
  int stops = 0;

 protected:
  // Returning success lets the logger carry on as if the client were running, so the later stop
  // requests can be counted as well.
  vud::VudErr StartClient(ClientCore&, const ClientDefaultConfig& config) override {
    starts.push_back(config);
    return vud::kErrNone;
  }
  vud::VudErr StopClient(ClientCore&) override {
    ++stops;
    return vud::kErrNone;
  }
};

// Counts at two levels: calls goes up for every config received, while starts, stops and resets
// show what SensorLogger::OnRegEvent made of it.
class FakeLogger : public SensorLogger {
 public:
  FakeLogger(rdl::LogStream& stream, const char* name) : SensorLogger(stream, name) {}
  vud::VudErr StartClients() override {
    ++starts;
    return vud::kErrNone;
  }
  vud::VudErr StopClients() override {
    ++stops;
    return vud::kErrNone;
  }
  void Reset() override { ++resets; }
  void OnRegEvent(const LoggingConfig& config) override {
    ++calls;
    SensorLogger::OnRegEvent(config);
  }
  int starts = 0, stops = 0, resets = 0, calls = 0;
};

class ManagerTest : public vud::testing::VudTestEnv {
 protected:
  void SetUp() override {
    VudTestEnv::SetUp();
    ASSERT_EQ(vud::VudServerMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudRegistryMgr::AddNodeWithPath("/logging", &node_), vud::kErrNone);
    // The property has to exist before Init, which fails if it cannot read enabled. At 0 it also
    // keeps Init from opening a session.
    Set("enabled", 0);
    worker_ = NewWorker("algo");
  }
  // The manager goes first, while the registry and worker still exist, and the node and worker
  // references are dropped before the registry and server shut down.
  void TearDown() override {
    manager_.Deinit();
    Settle();
    node_ = nullptr;
    worker_ = nullptr;
    vud::VudRegistryMgr::Deinit();
    vud::VudServerMgr::Deinit();
    VudTestEnv::TearDown();
  }
  void Set(const char* name, int value) {
    // The last argument is false here, and the tests then call Apply themselves. The listener test
    // passes true to have the change delivered.
    ASSERT_EQ(node_->SetProp(name, value, false), vud::kErrNone);
  }
  void Apply() { manager_.ServiceRegistryCallbacks(node_.get()); }
  rdl::reader::ParsedStream Read() {
    const std::vector<uint8_t> bytes = dls_.Stream();
    return rdl::reader::Parse(bytes.data(), bytes.size());
  }
  // Picks out the events that carry the name:value strings of a config update.
  std::vector<std::string> EventStrings() {
    std::vector<std::string> out;
    for (const auto& e : Read().events) {
      if (e.type == 2) out.push_back(e.text);
    }
    return out;
  }

  // Declaration order matters: the stream refers to dls_, the loggers to the stream, and the
  // manager to both the loggers and the stream, so they are built in this order and destroyed in
  // reverse.
  rdl::testing::RecordingDebugLog dls_;
  rdl::LogStreamImpl stream_{dls_};
  Recording<ApUptimeLogger> uptime_{stream_};
  Recording<PpgSensorLogger> ppg_{stream_, 0};
  Recording<AccelSensorLogger> accel_{stream_};
  Recording<PpgControllerLogger> ppg_control_{stream_, 0};
  FakeLogger gyro_{stream_, "gyro"};
  // The expected event strings follow this order. Two of the loggers share the name "ppg".
  SensorLogger* const loggers_[5] = {&uptime_, &ppg_, &accel_, &ppg_control_, &gyro_};
  LoggingManager manager_{loggers_, stream_};
  refcount::reffed_ptr<vud::VudRegistryNode> node_;
  refcount::reffed_ptr<vud::VudThreadWorker> worker_;
};

TEST_F(ManagerTest, EnablingStartsTheSessionAndTheChosenLoggers) {
  ASSERT_EQ(manager_.Init(worker_), vud::kErrNone);
  EXPECT_FALSE(manager_.session_active());
  Set("accel", 50);
  Set("enabled", 1);
  Apply();
  EXPECT_TRUE(manager_.session_active());
  ASSERT_EQ(accel_.starts.size(), 1u);
  // 50 per second is 1000000 / 50 = 20000 us, or 20 ms. The latency below equals 20 such periods.
  EXPECT_EQ(accel_.starts[0].sampling_period_ns, 20'000'000);
  EXPECT_EQ(accel_.starts[0].max_latency_ns, 400'000'000);
  EXPECT_TRUE(accel_.starts[0].src);
  EXPECT_EQ(accel_.starts[0].reporting_mode, 1);
  EXPECT_EQ(gyro_.starts, 0);
  // The config event is logged after the flush at session start, so it needs another flush before
  // it can be read back.
  ASSERT_EQ(stream_.Flush(), vud::kErrNone);
  const std::vector<std::string> strings = EventStrings();
  // The first string comes from the uptime logger, which is registered under "enabled" and so
  // follows the main switch. The ppg and gyro properties were never set, yet they are listed with
  // 0.
  EXPECT_EQ(strings,
            (std::vector<std::string>{"enabled:1", "ppg:0", "accel:50", "ppg:0", "gyro:0"}));
  const auto parsed = Read();
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  ASSERT_EQ(parsed.starts.size(), 1u);
  EXPECT_TRUE(parsed.starts[0].crc_ok);
  ASSERT_EQ(parsed.RecordsOf("version").size(), 1u);
  ASSERT_FALSE(dls_.entries.empty());
  EXPECT_EQ(dls_.entries[0].tag, Tag::kSensorDataLogSessionStart);
}

TEST_F(ManagerTest, RatesAndPeriods) {
  ASSERT_EQ(manager_.Init(worker_), vud::kErrNone);
  struct Case {
    int value;
    int treat_as_periods;
    int64_t period_ns;
  };
  // The first case selects the logger's default, which for accel is 10 ms. The second is a period
  // of 5000 us. The third is a rate whose period is cut to 333333 us, hence the three trailing
  // zeros in nanoseconds.
  for (const Case& c :
       {Case{1, 0, 10'000'000}, Case{5000, 1, 5'000'000}, Case{3, 0, 333'333'000}}) {
    Set("accel", c.value);
    Set("treat_as_periods", c.treat_as_periods);
    Set("enabled", 1);
    Apply();
    ASSERT_FALSE(accel_.starts.empty());
    EXPECT_EQ(accel_.starts.back().sampling_period_ns, c.period_ns) << c.value;
    // Ends the session so that the next case starts from a stopped logger. The starts list keeps
    // growing, which is why the check looks at its last element.
    Set("enabled", 0);
    Apply();
  }
}

TEST_F(ManagerTest, DisablingStopsEveryLoggerOnce) {
  ASSERT_EQ(manager_.Init(worker_), vud::kErrNone);
  Set("enabled", 1);
  Set("gyro", 1);
  Set("ppg", 1);
  Apply();
  EXPECT_EQ(gyro_.starts, 1);
  EXPECT_EQ(gyro_.resets, 1);
  // Both PPG loggers follow "ppg".
  EXPECT_EQ(ppg_.starts.size(), 2u);
  EXPECT_EQ(ppg_control_.starts.size(), 2u);
  const size_t markers_before = dls_.entries.size();
  Set("enabled", 0);
  // The gyro and ppg properties are still 1 here, so the stops show that the main switch overrides
  // them.
  Apply();
  EXPECT_FALSE(manager_.session_active());
  EXPECT_EQ(gyro_.stops, 1);
  EXPECT_EQ(ppg_.stops, 2);
  EXPECT_EQ(ppg_control_.stops, 2);
  EXPECT_EQ(uptime_.stops, 0);  // its timer is not a client
  EXPECT_FALSE(uptime_.running());
  // Stop marker, then the last packet with the stop event.
  ASSERT_GE(dls_.entries.size(), markers_before + 2);
  EXPECT_EQ(dls_.entries[dls_.entries.size() - 2].tag, Tag::kSensorDataLogSessionEnd);
  const auto parsed = Read();
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  ASSERT_FALSE(parsed.events.empty());
  EXPECT_EQ(parsed.events.back().type, 1);

  // A second pass with logging already off must change nothing: no session is active and enabled
  // is 0, so every entry is skipped and no event is written.
  const int calls = gyro_.calls;
  const size_t entries = dls_.entries.size();
  Apply();
  EXPECT_EQ(gyro_.calls, calls);
  EXPECT_EQ(dls_.entries.size(), entries);
}

TEST_F(ManagerTest, OnlyChangesOfLoggingItselfAreServed) {
  ASSERT_EQ(manager_.Init(worker_), vud::kErrNone);
  refcount::reffed_ptr<vud::VudRegistryNode> child;
  ASSERT_EQ(vud::VudRegistryMgr::AddNodeWithPath("/logging/sub", &child), vud::kErrNone);
  // Same property name and value as the real switch, but on a child path, so the path comparison
  // alone has to reject it.
  ASSERT_EQ(child->SetProp("enabled", 1, true), vud::kErrNone);
  Settle();
  EXPECT_FALSE(manager_.session_active());
  ASSERT_EQ(node_->SetProp("enabled", 1, true), vud::kErrNone);
  Settle();
  EXPECT_TRUE(manager_.session_active());
}

// No Apply and no change event after Init, so the session can only come from the check at the end
// of Init.
TEST_F(ManagerTest, InitStartsASessionThatIsAlreadyEnabled) {
  Set("enabled", 1);
  Set("gyro", 1);
  ASSERT_EQ(manager_.Init(worker_), vud::kErrNone);
  EXPECT_TRUE(manager_.session_active());
  EXPECT_EQ(gyro_.starts, 1);
}

// The OBD logger's blob is on while its client starts and off if it fails.
class FailingObd : public ObdLogger {
 public:
  using ObdLogger::ObdLogger;
  vud::VudErr Init(vud::VudWorker* worker) override { return SensorLogger::Init(worker); }
  bool blob_on_at_start = false;

 protected:
  vud::VudErr StartClient(ClientCore&, const ClientDefaultConfig&) override {
    // Samples the blob state at the moment of the start request, then fails, so the test can
    // compare it with the state after the failure.
    blob_on_at_start = blob().enabled();
    return vud::kErrNotFound;
  }
};

TEST_F(ManagerTest, ObdBlobIsOnlyOnWhileItsClientStarts) {
  FailingObd obd(stream_);
  ASSERT_EQ(obd.Init(worker_.get()), vud::kErrNone);
  // Mode 1 asks for the default config, which is enough to make the logger try to start its
  // client.
  obd.OnRegEvent({1, 0});
  EXPECT_TRUE(obd.blob_on_at_start);
  EXPECT_FALSE(obd.blob().enabled());
  EXPECT_FALSE(obd.running());
}

}  // namespace
}  // namespace vek::sensors::logging
