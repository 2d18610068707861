#include "vek/sensors/logging/blobs.h"

#include <cmath>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vek/sensors/rdl/recording_debug_log.h"
#include "vek/sensors/rdl/stream_reader.h"

namespace vek::sensors::logging {
namespace {

class BlobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stream_.Reset();
    stream_.enabled_ = 1;
    ASSERT_EQ(stream_.LogStartSession(1), vud::kErrNone);
  }
  rdl::reader::ParsedStream Read() {
    EXPECT_EQ(stream_.Flush(), vud::kErrNone);
    const std::vector<uint8_t> bytes = dls_.Stream();
    return rdl::reader::Parse(bytes.data(), bytes.size());
  }

  rdl::testing::RecordingDebugLog dls_;
  rdl::LogStreamImpl stream_{dls_};
};

TEST_F(BlobTest, DisabledBlobWritesNothing) {
  AccelBlob blob(stream_);
  const float xyz[3] = {1, 2, 3};
  const size_t before = stream_.buffered();
  EXPECT_EQ(blob.Push(5, xyz, 3), vud::kErrNone);
  EXPECT_EQ(stream_.buffered(), before);
  EXPECT_FALSE(blob.defined());
}

TEST_F(BlobTest, FirstPushAfterResetDescribesTheTypeAtTheRecordTime) {
  AccelBlob blob(stream_);
  blob.Enable(true);
  const float xyz[3] = {1, 2, 3};
  ASSERT_EQ(blob.Push(0x700000001ull, xyz, 3), vud::kErrNone);
  ASSERT_EQ(blob.Push(0x700000002ull, xyz, 3), vud::kErrNone);
  blob.Reset();
  ASSERT_EQ(blob.Push(0x700000003ull, xyz, 3), vud::kErrNone);
  const auto parsed = Read();
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  // Described twice, both times under its id of this session.
  ASSERT_EQ(parsed.types.size(), 2u);
  EXPECT_EQ(parsed.types[0].name, "accel");
  EXPECT_EQ(parsed.types[1].id, 2);
  ASSERT_EQ(parsed.records.size(), 3u);
  EXPECT_EQ(parsed.records[0].time_ns, 0x700000001ull);
  EXPECT_EQ(parsed.records[2].fields[2].numbers[0], 3.0);
  // The definition records carry the record's time.
  const std::vector<uint8_t> bytes = dls_.Stream();
  size_t defs_at_time = 0;
  for (size_t i = 0; i + 6 <= bytes.size(); ++i) {
    if (bytes[i] == 0x5A && (bytes[i + 1] == 0xF3 || bytes[i + 1] == 0xF4) &&
        bytes[i + 2] == 0x03 && bytes[i + 3] == 0 && bytes[i + 4] == 0 && bytes[i + 5] == 0) {
      ++defs_at_time;
    }
  }
  EXPECT_EQ(defs_at_time, 4u);
}

TEST_F(BlobTest, EcgFieldsTheConfigurationLacksAreNaN) {
  EcgBlob blob(stream_, 0);
  blob.Enable(true);
  blob.InitDataIds(0b00101);  // fields 0 and 2
  ASSERT_EQ(blob.enabled_count(), 2u);
  const float values[2] = {10.5f, 7.0f};
  ASSERT_EQ(blob.Push(9, values, 2), vud::kErrNone);
  const auto parsed = Read();
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  ASSERT_EQ(parsed.records.size(), 1u);
  const auto& f = parsed.records[0].fields;
  EXPECT_EQ(f[0].numbers[0], 10.5);
  EXPECT_EQ(f[2].numbers[0], 7.0);
  for (int k : {1, 3, 4}) EXPECT_TRUE(std::isnan(f[k].numbers[0])) << k;
}

TEST_F(BlobTest, PriorityNamesTheType) {
  GsrBlob plain(stream_, 0);
  GsrBlob second(stream_, 2);
  EXPECT_STREQ(plain.type().name, "gsr");
  EXPECT_STREQ(second.type().name, "gsr_2");
}

TEST(BlobDeathTest, PriorityNameTooLongIsFatal) {
  rdl::testing::RecordingDebugLog dls;
  rdl::LogStreamImpl stream(dls);
  static constexpr rdl::CustomTypeDefine kLong = {"a_rather_long_type_name", nullptr, 0};
  EXPECT_DEATH(PriorityCustomRdlBlob(stream, kLong, 7), "needs a larger buffer");
}

TEST_F(BlobTest, PpgRecordsMatchTheirSchemas) {
  afe::ti::PpgConfig config;
  config.phase_count = 2;
  config.led_count = 1;
  config.fifo_samples_per_frame = 100;
  config.op.id = 0x0203;
  static constexpr afe::ti::ops::ChannelContext kChannels[] = {{1, 0x3, {2, -1}, 0, 1, 0x2}};
  config.op.channel_contexts = pw::span<const afe::ti::ops::ChannelContext>(kChannels);
  PpgConfigBlob cfg(stream_, 0);
  PpgPhaseConfigBlob phase(stream_, 0);
  PpgPhaseTiaBlob tia(stream_, 0);
  PpgLedConfigBlob led(stream_, 0);
  PpgChannelInfoBlob channel(stream_, 0);
  PpgFifoBlob fifo(stream_, 0);
  PpgFifoExtraDataBlob extra(stream_, 0);
  PpgControlBlob control(stream_, 0);
  for (CustomRdlBlob* b : std::initializer_list<CustomRdlBlob*>{&cfg, &phase, &tia, &led, &channel,
                                                                &fifo, &extra, &control}) {
    b->Enable(true);
  }
  ASSERT_EQ(cfg.Push(10, config), vud::kErrNone);
  ASSERT_EQ(phase.Push(10, 0, config.phases[0], nullptr), vud::kErrNone);
  ASSERT_EQ(tia.Push(10, 0, 0, config.phases[0].tia[0]), vud::kErrNone);
  ASSERT_EQ(led.Push(10, 0, config.leds[0]), vud::kErrNone);
  ASSERT_EQ(channel.Push(10, 0, kChannels[0]), vud::kErrNone);
  std::vector<float> samples(100);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i) - 50.7f;
  ASSERT_EQ(fifo.Push(10, samples.data(), samples.size()), vud::kErrNone);
  ASSERT_EQ(extra.Push(10, samples.data(), samples.size()), vud::kErrNone);
  ASSERT_EQ(control.Push(10, 0, config.phases[0]), vud::kErrNone);
  const auto parsed = Read();
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  const auto phases = parsed.RecordsOf("ppg_phase_config");
  ASSERT_EQ(phases.size(), 1u);
  EXPECT_EQ(phases[0]->data.size(), 35u);
  for (int k : {8, 9, 10, 11}) EXPECT_EQ(phases[0]->fields[k].numbers[0], -1.0);
  EXPECT_EQ(parsed.RecordsOf("ppg_config")[0]->data.size(), 35u);
  EXPECT_EQ(parsed.RecordsOf("ppg_config")[0]->fields[19].numbers[0], 0x0203);
  EXPECT_EQ(parsed.RecordsOf("ppg_phase_tia")[0]->data.size(), 27u);
  EXPECT_EQ(parsed.RecordsOf("ppg_led_config")[0]->data.size(), 7u);
  EXPECT_EQ(parsed.RecordsOf("ppg_channel_info")[0]->data.size(), 11u);
  EXPECT_EQ(parsed.RecordsOf("ppg_control")[0]->data.size(), 18u);
  // 100 values: 63 + 37 in two records, truncated toward zero.
  const auto fifos = parsed.RecordsOf("ppg_fifo");
  ASSERT_EQ(fifos.size(), 2u);
  EXPECT_EQ(fifos[0]->fields[1].numbers.size(), 63u);
  EXPECT_EQ(fifos[1]->fields[1].numbers.size(), 37u);
  EXPECT_EQ(fifos[0]->fields[1].numbers[0], -50.0);
  EXPECT_EQ(parsed.RecordsOf("ppg_fifo_extra_data").size(), 1u);
}

TEST_F(BlobTest, VersionStringsShareTheBuffer) {
  VersionBlob blob(stream_);
  blob.Enable(true);
  const std::string long_name(300, 'd');
  ASSERT_EQ(blob.Push(3, long_name.c_str(), "hw", "v1"), vud::kErrNone);
  const auto parsed = Read();
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  ASSERT_EQ(parsed.records.size(), 1u);
  EXPECT_EQ(parsed.records[0].fields[0].text.size(), 197u);
  EXPECT_EQ(parsed.records[0].fields[1].text, "");
  EXPECT_EQ(parsed.records[0].data.size(), 200u);
}

}  // namespace
}  // namespace vek::sensors::logging
