// The data entries of the image's built-in nanoapp list (the list takes
// them as they stand): the sensor compression nanoapp is one of them and
// starts, as the image starts it, over the runtime's PPG client and the
// image's stand-ins of the compression model and tokenizer; on the wrist and
// active, its accelerometer input feeds the model. The offload data
// provider's heart rate reaches the UI data service the image installs.

#include <cstring>
#include <utility>
#include <vector>

#include "chre.h"
#include "chre/extensions/chrex.h"
#include "chre/extensions/ppg_client.h"
#include "data_static/data_static_nanoapps.h"
#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "hmo/offload_update.h"
#include "nanoapp_test/harness.h"
#include "offload_data_provider/offload_data_provider_app.h"
#include "pw_log/host_sink.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "sensor_compression/sensor_compression_app.h"
#include "vek/mf_services/uidata/ui_data_service.h"
#include "vek/shared/nanoapp_ids.h"

namespace {

namespace sc = chre::sensor_compression;
using chre::extensions::sensors::ppg::PpgClientHelper;

chre::StaticNanoappInitFunction* const kDataEntries[] = {DATA_STATIC_NANOAPPS};

// The data entry whose nanoapp has `app_id`, or null.
chre::StaticNanoappInitFunction* FindEntry(uint64_t app_id) {
  for (chre::StaticNanoappInitFunction* entry : kDataEntries) {
    chre::UniquePtr<chre::Nanoapp> nanoapp = entry();
    if (!nanoapp.isNull() && nanoapp->getAppId() == app_id) return entry;
  }
  return nullptr;
}

// One off-body reading (worn or not).
std::vector<uint8_t> WristBatch(uint64_t base_ns, bool worn) {
  std::vector<uint8_t> bytes(sizeof(chreSensorDataHeader) + 8);
  chreSensorDataHeader header{};
  header.baseTimestamp = base_ns;
  header.readingCount = 1;
  std::memcpy(bytes.data(), &header, sizeof(header));
  bytes[sizeof(header) + 4] = worn ? 1 : 0;
  return bytes;
}

// Two accelerometer readings 40 ms apart.
std::vector<uint8_t> AccelBatch(uint64_t base_ns) {
  std::vector<uint8_t> bytes(sizeof(chreSensorThreeAxisData) +
                             sizeof(chreSensorThreeAxisData::chreSensorThreeAxisSampleData));
  chreSensorThreeAxisData batch{};
  batch.header.baseTimestamp = base_ns;
  batch.header.readingCount = 2;
  std::memcpy(bytes.data(), &batch, sizeof(batch));
  chreSensorThreeAxisData::chreSensorThreeAxisSampleData second{};
  second.timestampDelta = 40'000'000;
  std::memcpy(bytes.data() + sizeof(batch), &second, sizeof(second));
  return bytes;
}

class DataStaticTest : public ::testing::Test {
 protected:
  // The front end's client counts as up, as in the image (its sensor worker
  // is not part of this runtime).
  DataStaticTest() { PpgClientHelper::Get().MarkInitializedForTest(); }
  ~DataStaticTest() override { PpgClientHelper::Get().ResetForTest(); }

  nanoapp_test::Harness harness_;
  fitness::testing::SensorPlatform sensors_{
      harness_,
      {CHRE_SENSOR_TYPE_ACCELEROMETER, sc::kLowLatencyOffBodySensorType, CHREX_SENSOR_TYPE_PPG,
       CHREX_SENSOR_TYPE_PPG_CONTROLLER}};
};

TEST_F(DataStaticTest, TheSensorCompressionNanoappIsBuiltInAndStarts) {
  chre::StaticNanoappInitFunction* entry = FindEntry(sc::kAppId);
  ASSERT_NE(entry, nullptr);

  pw::log_host::ScopedCapture log;
  bool started = false;
  uint16_t instance = 0;
  harness_.runtime().RunOnLoop([&] {
    chre::UniquePtr<chre::Nanoapp> nanoapp = entry();
    started = harness_.runtime().loop().startNanoapp(nanoapp);
    harness_.runtime().loop().findNanoappInstanceIdByAppId(sc::kAppId, &instance);
  });
  ASSERT_TRUE(started) << log.Text();
  ASSERT_NE(instance, 0);
  ASSERT_NE(sc::SensorCompressionApp::manager(), nullptr);
  EXPECT_TRUE(log.Contains("Initialized successfully.")) << log.Text();
  EXPECT_TRUE(log.Contains("Compression model 10: windows of 30 samples")) << log.Text();
  EXPECT_FALSE(log.Contains("Failed to register sensor compression consumer")) << log.Text();
  EXPECT_EQ(sensors_.Configures(sc::kLowLatencyOffBodySensorType).size(), 1u);

  // Active (the utility request's enable) and worn: the accelerometer runs
  // at 25 Hz and its readings reach the model.
  const std::vector<uint8_t> enable{0xB2, 0x01, 0x02, 0x08, 0x01};
  harness_.SendFromHost(sc::kAppId, 1, sc::kUtilityHostEndpoint, enable);
  EXPECT_TRUE(sc::SensorCompressionApp::manager()->active());
  harness_.PostEvent(instance, CHRE_EVENT_SENSOR_DATA_EVENT_BASE + sc::kLowLatencyOffBodySensorType,
                     WristBatch(harness_.NowNs(), true));
  const auto accel = sensors_.Configures(CHRE_SENSOR_TYPE_ACCELEROMETER);
  ASSERT_EQ(accel.size(), 1u);
  EXPECT_EQ(accel[0].interval, sc::kAccelIntervalNs);
  const uint32_t before = data_static::CompressionSamplesReceived();
  harness_.PostEvent(instance, CHRE_EVENT_SENSOR_DATA_EVENT_BASE + CHRE_SENSOR_TYPE_ACCELEROMETER,
                     AccelBatch(1000));
  EXPECT_EQ(data_static::CompressionSamplesReceived() - before, 2u);
}

// The service's messages to itself, kept for the test to dispatch as its
// queue would.
class KeptMessages final : public vek::msgframework::VirtualRouter {
 public:
  pw::Status DoPost(vek::mf_services::ServiceId, vek::mf_services::ServiceId,
                    vek::msgframework::Message* message) override {
    kept.push_back(*message);
    return pw::OkStatus();
  }
  const char* GetServiceName(vek::mf_services::ServiceId) const override { return "UiData"; }
  pw::sync::InterruptSpinLock& lock() override { return lock_; }
  std::vector<vek::msgframework::Message> kept;

 private:
  pw::sync::InterruptSpinLock lock_;
};

std::optional<int64_t> SyncedClock() { return int64_t{5'000'000'000}; }

// A heart rate of 72 that a health-metrics consumer posts to the image's
// offload data provider (event 0x8FFF, as the sensor publisher's heart-rate
// consumer posts it) goes through the image's bridge to
// the UI data service, whose "hsvq.hr.bpm" (key 3) and last good value then
// read 72.
TEST_F(DataStaticTest, TheProvidersHeartRateReachesTheUiDataService) {
  namespace ud = vek::mf_services::uidata;
  chre::StaticNanoappInitFunction* entry = FindEntry(chre::offload_data_provider::kAppId);
  ASSERT_NE(entry, nullptr);
  KeptMessages router;
  ud::UiDataService service(&SyncedClock);
  service.SetRouter(&router);
  data_static::SetUiDataConsumer(&service);
  uint16_t instance = 0;
  harness_.runtime().RunOnLoop([&] {
    chre::UniquePtr<chre::Nanoapp> nanoapp = entry();
    ASSERT_TRUE(harness_.runtime().loop().startNanoapp(nanoapp));
    harness_.runtime().loop().findNanoappInstanceIdByAppId(chre::offload_data_provider::kAppId,
                                                           &instance);
  });
  ASSERT_NE(instance, 0);
  // The image's heart-rate consumer lives in the sensor publisher nanoapp.
  nanoapp_test::RecordingNanoapp publisher_app("publisher", vek::nanoapp_ids::kSensorPublisher);
  const uint16_t publisher = harness_.Start(publisher_app);
  ASSERT_NE(publisher, 0);

  hmo::OffloadUpdate update;
  update.canonical_type = hmo::CanonicalType::CANONICAL_TYPE_HEART_RATE;
  update.derivation = hmo::DataTypeDerivation::DATA_TYPE_DERIVATION_INSTANTANEOUS;
  update.timestamp = 4'000'000'000;
  update.float_value = 72.0f;
  update.accuracy = 3;
  const uint32_t before = data_static::UiSamplesReceived();
  harness_.RunIn(publisher, [&] { EXPECT_TRUE(hmo::PostOffloadUpdate(update)); });
  harness_.runtime().RunOnLoop([] {});
  EXPECT_EQ(data_static::UiSamplesReceived() - before, 1u);
  ASSERT_EQ(router.kept.size(), 1u);
  for (auto& message : router.kept) service.Dispatch(&message);
  data_static::SetUiDataConsumer(nullptr);

  const ud::DataBindingSnapshot snapshot = service.Snapshot();
  lumet::Property bpm;
  EXPECT_STREQ(ud::kTroveBindings[3], "hsvq.hr.bpm");
  ASSERT_TRUE(ud::BindingResolver(snapshot).getProperty(3, &bpm));
  EXPECT_EQ(bpm.value, 72u);
  ASSERT_TRUE(snapshot.records.heart_rate.has_value());
  EXPECT_EQ(snapshot.records.heart_rate->accuracy, 3);
  EXPECT_EQ(snapshot.records.last_good_heart_rate.beats_per_minute, 72);
}

// The provider's samples reach the UI data service as its own alternatives,
// scope and values kept.
TEST(UiDataBridgeTest, ProviderSamplesBecomeTheServicesSamples) {
  namespace ui = vek::ui_data;
  namespace ud = vek::mf_services::uidata;
  const auto heart = data_static::ToUiDataSample(ui::HeartRateSample{5, 3, 72});
  ASSERT_TRUE(heart.has_value());
  const auto& hr = std::get<ud::HeartRateSample>(*heart);
  EXPECT_EQ(hr.data.beats_per_minute, 72);
  EXPECT_EQ(hr.data.accuracy, 3);
  EXPECT_EQ(hr.data.timestamp_ns, 5u);

  const auto steps =
      data_static::ToUiDataSample(ui::StepCounterSample{{ui::MetricKind::kSegment, 9, 1234u}});
  const auto& st = std::get<ud::StepCounterSample>(*steps);
  EXPECT_EQ(st.scope, ud::MetricScope::kSegment);
  EXPECT_EQ(st.data.steps, 1234u);

  const auto state =
      data_static::ToUiDataSample(ui::WorkoutStateSample{{2, 1'000'000, 90'000'000'000}});
  const auto& ws = std::get<ud::WorkoutStateSample>(*state);
  EXPECT_EQ(ws.data.state, ud::kStateStop);
  EXPECT_EQ(ws.data.elapsed_ns, 90'000'000'000u);

  const auto laps =
      data_static::ToUiDataSample(ui::SwimLapCountSample{{ui::MetricKind::kWorkout, 1, 12}});
  EXPECT_EQ(laps->index(), 21u);
  EXPECT_FALSE(data_static::ToUiDataSample(ui::ReservedSample{}).has_value());
}

}  // namespace
