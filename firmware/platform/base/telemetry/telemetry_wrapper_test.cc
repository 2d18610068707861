#include "morvel/sensors/telemetry_wrapper.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vek/stats/recording_atom_sink.h"

namespace morvel::sensors {
namespace {

using Bytes = std::vector<uint8_t>;

class TelemetryWrapperTest : public ::testing::Test {
 protected:
  TelemetryWrapperTest() { vek::stats::SetAtomOutlet(&outlet_); }
  ~TelemetryWrapperTest() override { vek::stats::SetAtomOutlet(nullptr); }

  // The header of the only record sent: id, then the type letters.
  static std::string Header(const Bytes& record, uint32_t* id) {
    std::memcpy(id, record.data(), 4);
    return std::string(reinterpret_cast<const char*>(&record[5]), record[4]);
  }

  vek::stats::testing::RecordingAtomSink outlet_;
};

TEST_F(TelemetryWrapperTest, EachAtomCarriesItsIdAndFieldTypes) {
  struct Case {
    void (*log)();
    uint32_t id;
    const char* types;
  };
  const Case cases[] = {
      {[] { TelemetryWrapper::LogFallDetected(1, 2, 3, 4, 0.5f, 0.25f); }, 100054, "LLLIIIIIFF"},
      {[] { TelemetryWrapper::LogFallDetectionConfigured(1, 2, 0.5f, -1.0f, 0.1f, 4, 5, 0); },
       100103, "LIFFFIII"},
      {[] { TelemetryWrapper::LogBarometerStatsReported(1, 2, 0, 0, 0, 7); }, 100096, "LLIIII"},
      {[] { TelemetryWrapper::LogAlsLuxLevelDistributionReported({}); }, 100250,
       "IIIIIIIIIIIIIIII"},
      {[] {
         TelemetryWrapper::LogLocationServiceStatsReported(1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, {});
       },
       100345, "IIIFIIFFFFFIIIIIII"},
      {[] { TelemetryWrapper::LogExerciseTrackingSegmentsReported({}, 1, 2, 3, 4, 5, 6); }, 100204,
       "IIIIIIIILLLIII"},
      {[] {
         TelemetryWrapper::LogAdvancedRunningOutputsCondensedReported(1, 2, 3, {}, 4, 5, {}, 6, 7,
                                                                      {}, 8, 9);
       },
       100241, "IFFIIIIIIIIIIIIFFIIIIIIIIIIIIFFIIIIIIIIIIFF"},
      {[] { TelemetryWrapper::LogBqmAlgorithmErrorEvents({}); }, 100337, "LLLLLLLLLLLLLLLLL"},
      {[] { TelemetryWrapper::LogElevationEstimationStatsReported(1, 2, {}); }, 100084,
       "LLIIIIIIIIIIII"},
      {[] { TelemetryWrapper::LogVekVersionReported("v"); }, 100331, "S"},
  };
  for (const Case& c : cases) {
    outlet_.records.clear();
    c.log();
    ASSERT_EQ(outlet_.records.size(), 1u) << c.id;
    uint32_t id = 0;
    EXPECT_EQ(Header(outlet_.records[0], &id), c.types) << c.id;
    EXPECT_EQ(id, c.id);
  }
}

TEST_F(TelemetryWrapperTest, FallAtomSendsMinusOneInItsUnusedFields) {
  TelemetryWrapper::LogFallDetected(0x0102030405, 9, 8, 7, 0.5f, 0.25f);
  ASSERT_EQ(outlet_.records.size(), 1u);
  const Bytes& r = outlet_.records[0];
  ASSERT_EQ(r.size(), 5u + 10u + 3 * 8 + 5 * 4 + 2 * 4);
  const uint8_t* values = &r[15];
  int64_t longs[3];
  int32_t ints[5];
  float floats[2];
  std::memcpy(longs, values, sizeof(longs));
  std::memcpy(ints, values + 24, sizeof(ints));
  std::memcpy(floats, values + 44, sizeof(floats));
  EXPECT_EQ(longs[0], 0x0102030405);
  EXPECT_EQ(longs[1], -1);
  EXPECT_EQ(longs[2], -1);
  EXPECT_EQ(ints[0], -1);
  EXPECT_EQ(ints[1], -1);
  EXPECT_EQ(ints[2], 9);
  EXPECT_EQ(ints[4], 7);
  EXPECT_EQ(floats[1], 0.25f);
}

TEST_F(TelemetryWrapperTest, StringFieldIsLengthAndBytesWithoutTerminator) {
  TelemetryWrapper::LogM47McuStackUsageReported("idle", 64);
  ASSERT_EQ(outlet_.records.size(), 1u);
  const Bytes expected = {0x06, 0x87, 0x01, 0x00, 2,   'S', 'I', 4, 0, 0,
                          0,    'i',  'd',  'l',  'e', 64,  0,   0, 0};
  EXPECT_EQ(outlet_.records[0], expected);
}

TEST_F(TelemetryWrapperTest, AtomsThatCannotBeSentAreCounted) {
  const uint32_t lost = TelemetryWrapper::LostAtoms();
  vek::stats::SetAtomOutlet(nullptr);
  TelemetryWrapper::LogWristStateChanged(1, 2, 3.0f, 4);
  EXPECT_EQ(TelemetryWrapper::LostAtoms(), lost + 1);
  vek::stats::SetAtomOutlet(&outlet_);
  TelemetryWrapper::LogWristStateChanged(1, 2, 3.0f, 4);
  EXPECT_EQ(TelemetryWrapper::LostAtoms(), lost + 1);
}

}  // namespace
}  // namespace morvel::sensors
