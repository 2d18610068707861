// The info-record nanoapps whose managers are doubles (skin temperature's
// real manager has tests of its own): each starts through
// its routine on the runtime, answers with what its manager's set-up gave
// (IMU calibration: always true), builds its manager once, and hands every
// event to it unchanged.

#include "info_records/info_record_apps.h"

#include <cstdint>
#include <functional>
#include <string>

#include "gtest/gtest.h"
#include "nanoapp_test/harness.h"

namespace {

namespace wc = vek::mf_services::wear_comms_offload;
using info_record_doubles::ManagerCalls;
using nanoapp_test::Harness;

// Runs three info-record nanoapps on a test harness and checks, through the static call records of
// their manager doubles, how each starts and passes on events. Cases() pairs a nanoapp with its
// record and manager getter so that one loop covers them all. Nanoapps and records live for the
// whole process, so counts are compared with earlier values and set-up results are stored before
// each start. The wear-comms service used here accepts registrations and answers sends with
// Unavailable.
class NullWearComms final : public wc::WearCommsOffloadApiInterface {
 public:
  pw::Status RegisterLocalEndpointClient(const wc::ChreLocalEndpoint&) override {
    return pw::OkStatus();
  }
  pw::Status UnregisterLocalEndpointClient(const char*) override { return pw::OkStatus(); }
  pw::Status RegisterRemoteEndpointListener(const wc::RemoteEndpoint&) override {
    return pw::OkStatus();
  }
  pw::Status UnregisterRemoteEndpointListener(uint32_t) override { return pw::OkStatus(); }
  pw::Status SendMessage(uint32_t, const char*, pw::ConstByteSpan) override {
    return pw::Status::Unavailable();
  }
};

NullWearComms gService;
info_records::TirrakApp gTirrak;
info_records::ImuCalibrationApp gImuCal;
info_records::WearCommsOffloadTestNanoapp gWcommsTest(gService);

struct Case {
  std::string name;
  vek::chre::StaticNanoapp& app;
  ManagerCalls& calls;
  // A function rather than a pointer, because the manager does not exist until the nanoapp first
  // starts.
  std::function<const void*()> manager;
  // False for IMU calibration, whose start succeeds even when the manager's set-up fails.
  bool start_follows_initialize;
};

std::vector<Case> Cases() {
  return {
      {"tirrak", gTirrak, tirrak::AppManager::calls,
       [] { return static_cast<const void*>(info_records::TirrakApp::manager()); }, true},
      {"imu calibration", gImuCal, online_calibration::ImuCalWrapper::calls,
       [] { return static_cast<const void*>(info_records::ImuCalibrationApp::manager()); }, false},
      {"wear-comms offload test", gWcommsTest,
       chre::wcomms_offload::test::WearCommsOffloadTestApp::calls,
       [] {
         return static_cast<const void*>(info_records::WearCommsOffloadTestNanoapp::manager());
       },
       true},
  };
}

TEST(InfoRecordAppsTest, EachStartsThroughItsRoutineAndForwardsEventsUnchanged) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    for (bool initialize_result : {true, false}) {
      ManagerCalls& calls = c.calls;
      const int constructed = calls.constructed;
      const int initialized = calls.initialized;
      calls.initialize_result = initialize_result;
      {
        Harness harness;
        const uint16_t instance = harness.Start(c.app);
        // With a false set-up result, tirrak gives false || false, so instance 0 is expected; IMU
        // calibration gives true || false and must stay loaded.
        const bool kept = !c.start_follows_initialize || initialize_result;
        EXPECT_EQ(instance != 0, kept);
        EXPECT_EQ(calls.initialized, initialized + 1);
      }
      // One manager for the life of the system, however often it starts.
      EXPECT_LE(calls.constructed, 1);
      EXPECT_GE(calls.constructed, constructed);
      // The harness is gone by now, yet the manager must still exist for the events handed
      // straight to the nanoapp below, even after a start that returned false.
      ASSERT_NE(c.manager(), nullptr);

      // Drops events counted during the start or the previous pass, so the two below land in slots
      // 0 and 1.
      calls.event_count = 0;
      const uint8_t payload[3] = {1, 2, 3};
      c.app.DoHandleEvent(42, 0x8013, payload);
      c.app.DoHandleEvent(0, 0x0002, nullptr);
      ASSERT_EQ(calls.event_count, 2);
      EXPECT_EQ(calls.events[0].sender, 42u);
      EXPECT_EQ(calls.events[0].type, 0x8013);
      // Pointer equality shows that the payload was passed on, not copied.
      EXPECT_EQ(calls.events[0].data, payload);
      EXPECT_EQ(calls.events[1].sender, 0u);
      EXPECT_EQ(calls.events[1].type, 0x0002);
      EXPECT_EQ(calls.events[1].data, nullptr);
    }
  }
}

TEST(InfoRecordAppsTest, ManagersGetWhatTheirRoutinesGive) {
  // The test above leaves these results at false, which would make the tirrak and wear-comms
  // starts fail.
  for (const Case& c : Cases()) c.calls.initialize_result = true;
  {
    Harness harness;
    harness.Start(gTirrak);
  }
  // Holds also when the test above ran in the same process, because later starts reuse the
  // adapter.
  EXPECT_EQ(tirrak::TekovaPpgPlatformUtils::constructed, 1);

  {
    Harness harness;
    harness.Start(gWcommsTest);
  }
  ASSERT_NE(info_records::WearCommsOffloadTestNanoapp::manager(), nullptr);
  EXPECT_EQ(&info_records::WearCommsOffloadTestNanoapp::manager()->service(), &gService);
}

}  // namespace
