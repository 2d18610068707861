// The nighttime SpO2 nanoapp on the runtime: the health service enables it,
// the off-body sensor and the wellness nanoapp's sleep state drive it into
// Processing, waking starts the cool down and its
// end (300 s on the test's clock) returns it to Idle. The harness has no
// optical front end, so the PPG subscription itself is not driven here.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "chre.h"
#include "chre/extensions/ppg_client.h"
#include "fitness_testing/fitness_testing.h"
#include "hsvq_hal_oem_nighttime_spo2.pb.h"
#include "nanoapp_cli_util.pb.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "pb_encode.h"
#include "spo2/spo2_app.h"

namespace chre::spo2 {
namespace {

using Bytes = std::vector<uint8_t>;
using std::chrono::seconds;

// Encodes a health service request with the given delivery type. As the tests below show, 1 and 2
// enable the nanoapp, 4 disables it, and 3 leaves a disabled one disabled.
Bytes Delivery(int type) {
  hsvq_hal_oem_nighttime_spo2_Request r = hsvq_hal_oem_nighttime_spo2_Request_init_zero;
  r.which_request = hsvq_hal_oem_nighttime_spo2_Request_request_data_tag;
  r.request.request_data.has_delivery_type = true;
  r.request.request_data.delivery_type = static_cast<hsvq_hal_DataDeliveryType>(type);
  Bytes bytes(64);
  pb_ostream_t s = pb_ostream_from_buffer(bytes.data(), bytes.size());
  EXPECT_TRUE(pb_encode(&s, hsvq_hal_oem_nighttime_spo2_Request_fields, &r));
  // Trims the scratch buffer to the encoded length, as leftover zero bytes would be decoded as
  // part of the message.
  bytes.resize(s.bytes_written);
  return bytes;
}

// The command-line utility's SpO2 member: enable (1) or minute logging (2).
Bytes Utility(pb_size_t command, bool value) {
  nanoapp_cli_util_Request r = nanoapp_cli_util_Request_init_zero;
  r.which_request = nanoapp_cli_util_Request_spo2_nanoapp_request_tag;
  r.request.spo2_nanoapp_request.which_command = command;
  // The commands are a oneof, which nanopb stores as a union, so writing enable also supplies the
  // value for minute logging.
  r.request.spo2_nanoapp_request.command.enable = value;
  Bytes bytes(16);
  pb_ostream_t s = pb_ostream_from_buffer(bytes.data(), bytes.size());
  EXPECT_TRUE(pb_encode(&s, nanoapp_cli_util_Request_fields, &r));
  bytes.resize(s.bytes_written);
  return bytes;
}

// Frees the payload that Sleep allocates, once the runtime has delivered the event.
void FreeEvent(uint16_t /*type*/, void* data) { chreHeapFree(data); }

class SpO2AppTest : public ::testing::Test {
 protected:
  // InitializeApp fails if the PPG client cannot initialize, so the helper is marked ready before
  // SetUp starts the nanoapp. The helper is shared by the whole process, which is why the
  // destructor resets it for the next test.
  SpO2AppTest() {
    ::chre::extensions::sensors::ppg::PpgClientHelper::Get().MarkInitializedForTest();
  }
  ~SpO2AppTest() override {
    ::chre::extensions::sensors::ppg::PpgClientHelper::Get().ResetForTest();
  }
  void SetUp() override {
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
    wellness_instance_ = harness_.Start(wellness_);
    ASSERT_NE(wellness_instance_, 0);
    // CHRE calls act for the nanoapp that is currently running, so the handle is looked up inside
    // this one's context.
    harness_.RunIn(instance_, [&] { chreSensorFindDefault(kSensorLowLatencyOffBody, &llob_); });
  }
  SpO2AppManager& manager() { return *SpO2App::manager(); }
  void FromHealthService(const Bytes& bytes, uint32_t type = 1, uint16_t endpoint = 0x9026) {
    harness_.SendFromHost(kSpO2AppId, type, endpoint, bytes);
  }
  void OnBody(bool on) {
    harness_.PostEvent(instance_, CHRE_EVENT_SENSOR_DATA_EVENT_BASE + kSensorLowLatencyOffBody,
                       nanoapp_test::FloatBatch(1'000'000'000, llob_, 3, {{0, on ? 1.0f : 0.0f}}));
  }
  // A sleep state as `from` sends it (the wellness nanoapp or another one).
  void Sleep(uint8_t state, uint16_t from) {
    // The runtime stamps the event with the nanoapp that sends it. Running inside `from` therefore
    // sets the sender that HandleEvent checks.
    harness_.RunIn(from, [&] {
      auto* data = static_cast<chreSensorByteData*>(chreHeapAlloc(sizeof(chreSensorByteData)));
      *data = {};
      data->header.readingCount = 1;
      data->readings[0].value = state;
      ASSERT_TRUE(chreSendEvent(kEventSleepState, data, FreeEvent, instance_));
    });
  }

  nanoapp_test::Harness harness_;
  // InitializeApp returns false without the off-body sensor or the accelerometer, so both must
  // exist before SetUp. harness_ is declared first because this member uses it.
  fitness::testing::SensorPlatform sensors_{
      harness_, {kSensorLowLatencyOffBody, CHRE_SENSOR_TYPE_ACCELEROMETER, 201, 202}};
  SpO2App app_;
  nanoapp_test::RecordingNanoapp wellness_{"Wellness", kWellnessAppId};
  nanoapp_test::RecordingNanoapp other_{"Other", 0x0123456789ABCDEF};
  uint16_t instance_ = 0;
  uint16_t wellness_instance_ = 0;
  uint32_t llob_ = 0;
};

TEST_F(SpO2AppTest, NightFromEnableToCoolDownAndBack) {
  EXPECT_EQ(manager().state(), State::kDisabled);
  FromHealthService(Delivery(1));
  EXPECT_EQ(manager().state(), State::kIdle);  // off body, awake
  Sleep(3, wellness_instance_);
  // Asleep alone is not enough: Processing also needs the device on the body.
  EXPECT_EQ(manager().state(), State::kIdle);
  OnBody(true);
  EXPECT_EQ(manager().state(), State::kProcessing);

  Sleep(2, wellness_instance_);  // awake
  EXPECT_EQ(manager().state(), State::kCoolDown);
  // 150 s is inside the 300 s cool down, and the next step brings the total to 301 s, just past
  // its end.
  harness_.AdvanceBy(seconds(150));
  EXPECT_EQ(manager().state(), State::kCoolDown);
  harness_.AdvanceBy(seconds(151));
  EXPECT_EQ(manager().state(), State::kIdle);

  FromHealthService(Delivery(4));
  EXPECT_EQ(manager().state(), State::kDisabled);
}

TEST_F(SpO2AppTest, OffBodyCoolsDownAndOnBodyResumes) {
  FromHealthService(Delivery(2));
  Sleep(3, wellness_instance_);
  OnBody(true);
  ASSERT_EQ(manager().state(), State::kProcessing);
  OnBody(false);
  EXPECT_EQ(manager().state(), State::kCoolDown);
  // No new sleep state is sent here. The earlier asleep state still holds, so being on the body
  // again is enough to leave the cool down.
  OnBody(true);
  EXPECT_EQ(manager().state(), State::kProcessing);
}

TEST_F(SpO2AppTest, SleepStateOnlyFromTheWellnessNanoapp) {
  const uint16_t other = harness_.Start(other_);
  ASSERT_NE(other, 0);
  FromHealthService(Delivery(1));
  OnBody(true);
  // Enabled and on the body, the nanoapp lacks nothing but sleep, so staying Idle proves that this
  // event was ignored.
  Sleep(3, other);
  EXPECT_EQ(manager().state(), State::kIdle);
  Sleep(3, wellness_instance_);
  EXPECT_EQ(manager().state(), State::kProcessing);
}

TEST_F(SpO2AppTest, HostMessagesThatAskForNothing) {
  // The same payload with type 1 would enable the nanoapp, so the type alone causes the refusal.
  FromHealthService(Delivery(1), /*type=*/7);  // not a request
  EXPECT_EQ(manager().state(), State::kDisabled);
  // Both bytes have the varint continuation bit set, so the field tag never ends and decoding
  // fails.
  FromHealthService(Bytes{0xFF, 0xFF}, 1);  // not decodable
  EXPECT_EQ(manager().state(), State::kDisabled);
  // The unspecified endpoint is answered on broadcast.
  FromHealthService(Delivery(3), 1, 0xFFFE);
  EXPECT_EQ(manager().reply_endpoint(), 0xFFFF);
  EXPECT_EQ(manager().state(), State::kDisabled);
}

TEST_F(SpO2AppTest, TheUtilityEnablesAndDisables) {
  // Minute logging sends no signal to the state machine, so the state must stay Disabled.
  FromHealthService(Utility(nanoapp_cli_util_SpO2NanoappRequest_minute_logging_tag, true), 1,
                    kUtilityEndpoint);
  EXPECT_EQ(manager().state(), State::kDisabled);
  FromHealthService(Utility(nanoapp_cli_util_SpO2NanoappRequest_enable_tag, true), 1,
                    kUtilityEndpoint);
  EXPECT_EQ(manager().state(), State::kIdle);
  FromHealthService(Utility(nanoapp_cli_util_SpO2NanoappRequest_enable_tag, false), 1,
                    kUtilityEndpoint);
  EXPECT_EQ(manager().state(), State::kDisabled);
}

}  // namespace
}  // namespace chre::spo2
