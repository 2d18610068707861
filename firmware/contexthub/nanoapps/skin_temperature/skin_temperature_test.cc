// The skin-temperature nanoapp on the runtime: the health service starts
// it, the fused skin and ambient sensors feed it every 2 s, and finished
// temperature records reach the host as a SiteData section (format 292,
// record type 13) inside the nanoapp's response message.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "fitness_testing/fitness_testing.h"
#include "hsvq_hal_oem_skin_temp.pb.h"
#include "info_records/info_record_apps.h"
#include "nanoapp_test/harness.h"
#include "pb_encode.h"

namespace chre::skin_temperature {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kSecondNs = 1'000'000'000;

// The fields of one protobuf message: varints by number, and the
// length-delimited ones in order.
struct Fields {
  // A repeated varint field keeps its last value, while blobs keeps every occurrence, in order of
  // arrival for the same number.
  std::map<uint32_t, uint64_t> varints;
  std::multimap<uint32_t, Bytes> blobs;
};

// Reads seven bits per byte, lowest group first, until a byte without the top bit: AC 02 gives 44
// + (2 << 7) = 300. Returns false when the input ends too early or ten bytes pass without a final
// one.
bool ReadVarint(const Bytes& b, size_t* i, uint64_t* v) {
  *v = 0;
  for (int shift = 0; *i < b.size() && shift < 64; shift += 7) {
    const uint8_t byte = b[(*i)++];
    *v |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

Fields Parse(const Bytes& b) {
  Fields f;
  size_t i = 0;
  while (i < b.size()) {
    uint64_t key = 0, v = 0;
    // The second varint is the value itself for wire type 0 and the length for wire type 2. Key
    // 0x08 is field 1 with a value, key 0x12 is field 2 with a length.
    if (!ReadVarint(b, &i, &key) || !ReadVarint(b, &i, &v)) break;
    const auto field = static_cast<uint32_t>(key >> 3);
    if ((key & 7) == 0) {
      f.varints[field] = v;
    } else if ((key & 7) == 2 && i + v <= b.size()) {
      f.blobs.emplace(field, Bytes(b.begin() + static_cast<ptrdiff_t>(i),
                                   b.begin() + static_cast<ptrdiff_t>(i + v)));
      i += v;
    } else {
      // Parsing ends at any other wire type, and the fields read so far are still returned.
      break;
    }
  }
  return f;
}

struct Section {
  uint64_t format_code, record_type, record_size, record_count;
  // The records' bytes laid end to end, record_size bytes for each.
  Bytes payload;
};

// The SiteData sections of a response message.
std::vector<Section> Sections(const Bytes& response) {
  std::vector<Section> out;
  const Fields r = Parse(response);
  for (auto [it, end] = r.blobs.equal_range(2); it != end; ++it) {
    const Fields data = Parse(it->second);
    EXPECT_TRUE(data.varints.count(1));  // host time
    const auto opaque = data.blobs.find(2);
    // A missing layer is skipped, so a malformed response shows up as a wrong section count in the
    // test that called this.
    if (opaque == data.blobs.end()) continue;
    const Fields o = Parse(opaque->second);
    const auto site = o.blobs.find(1);
    if (site == o.blobs.end()) continue;
    const Fields s = Parse(site->second);
    for (auto [si, se] = s.blobs.equal_range(1); si != se; ++si) {
      // Not const, because operator[] below inserts a 0 for an absent number; the test's
      // comparison then fails on that 0.
      Fields sec = Parse(si->second);
      out.push_back({sec.varints[1], sec.varints[2], sec.varints[3], sec.varints[4],
                     sec.blobs.count(6) ? sec.blobs.find(6)->second : Bytes{}});
    }
  }
  return out;
}

Bytes Encode(const hsvq_hal_oem_skin_temp_Request& r) {
  Bytes bytes(128);
  pb_ostream_t s = pb_ostream_from_buffer(bytes.data(), bytes.size());
  EXPECT_TRUE(pb_encode(&s, hsvq_hal_oem_skin_temp_Request_fields, &r));
  bytes.resize(s.bytes_written);
  return bytes;
}

Bytes Delivery(hsvq_hal_DataDeliveryType type) {
  hsvq_hal_oem_skin_temp_Request r = hsvq_hal_oem_skin_temp_Request_init_zero;
  r.which_request = hsvq_hal_oem_skin_temp_Request_request_data_tag;
  r.request.request_data.has_delivery_type = true;
  r.request.request_data.delivery_type = type;
  return Encode(r);
}

// Starts the nanoapp on the harness and plays both the host and the sensors. Requests go in as
// encoded messages, readings as posted events, and the checks read the manager's state or the
// messages the harness collected.
class SkinTemperatureAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
    // The CHRE sensor lookup acts for the nanoapp that is currently running, so it is made inside
    // the instance, not from the test body.
    Run([&] {
      chreSensorFindDefault(kSensorFusedSkinTemperature, &skin_);
      chreSensorFindDefault(kSensorAmbientTemperature, &ambient_);
    });
  }
  SkinTemperatureAppManager& manager() { return *info_records::SkinTemperatureApp::manager(); }
  void Run(std::function<void()> fn) { harness_.RunIn(instance_, std::move(fn)); }
  // The default type 1 is the one the manager accepts from the health service; a test passes
  // another to have the message refused.
  void FromHealthService(const Bytes& bytes, uint32_t type = 1) {
    harness_.SendFromHost(info_records::kSkinTemperatureAppId, type, kHealthServiceEndpoint, bytes);
  }
  void FromUtility(uint32_t type) {
    harness_.SendFromHost(info_records::kSkinTemperatureAppId, type, kCliUtilityEndpoint, {});
  }
  // `seconds` of both sensors every 2 s, from `start_s` on.
  void Feed(uint64_t start_s, uint64_t seconds, float skin_c, float ambient_c,
            uint8_t accuracy = 3) {
    // Sixty seconds make 30 batches per sensor, just enough for one minute's mean. The default
    // accuracy of 3 passes the manager's limit of 2.
    for (uint64_t t = start_s; t < start_s + seconds; t += 2) {
      harness_.PostEvent(instance_, CHRE_EVENT_SENSOR_DATA_EVENT_BASE + kSensorFusedSkinTemperature,
                         nanoapp_test::FloatBatch(t * kSecondNs, skin_, accuracy, {{0, skin_c}}));
      harness_.PostEvent(
          instance_, CHRE_EVENT_SENSOR_DATA_EVENT_BASE + kSensorAmbientTemperature,
          nanoapp_test::FloatBatch(t * kSecondNs, ambient_, accuracy, {{0, ambient_c}}));
    }
  }
  std::vector<Section> SentSections() {
    std::vector<Section> out;
    for (const auto& m : harness_.host_messages()) {
      EXPECT_EQ(m.message_type, kResponseMessageType);
      for (Section& s : Sections(m.bytes)) out.push_back(std::move(s));
    }
    return out;
  }

  // Members are destroyed in reverse order, so the app outlives the harness it was started on, and
  // the harness outlives the sensor platform built on it.
  info_records::SkinTemperatureApp app_;
  nanoapp_test::Harness harness_;
  fitness::testing::SensorPlatform sensors_{
      harness_, {kSensorFusedSkinTemperature, kSensorAmbientTemperature}};
  uint16_t instance_ = 0;
  uint32_t skin_ = 0;
  uint32_t ambient_ = 0;
};

// Follows records from sampling to the host. 900 s of batches give 15 means per sensor, which
// fills one record each.
TEST_F(SkinTemperatureAppTest, RecordsReachTheHostInOneSiteDataSection) {
  FromHealthService(Delivery(hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING));
  ASSERT_TRUE(manager().enabled());
  for (uint8_t type : {kSensorFusedSkinTemperature, kSensorAmbientTemperature}) {
    const auto configures = sensors_.Configures(type);
    ASSERT_FALSE(configures.empty());
    EXPECT_EQ(configures.back().interval, 2 * kSecondNs);
  }
  // Fifteen minutes finish both records; the section holds them until the
  // host wakes.
  Feed(0, 15 * 60, 33.1234f, 21.57f);
  EXPECT_TRUE(harness_.host_messages().empty());
  EXPECT_EQ(manager().section().BufferUsed(), 2 * kTemperatureRecordSize);
  harness_.PostEvent(instance_, CHRE_EVENT_HOST_AWAKE, {});

  const auto sections = SentSections();
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].format_code, kTemperatureFormatCode);
  EXPECT_EQ(sections[0].record_type, kTemperatureRecordType);
  EXPECT_EQ(sections[0].record_size, kTemperatureRecordSize);
  ASSERT_EQ(sections[0].record_count, 2u);
  ASSERT_EQ(sections[0].payload.size(), 2 * kTemperatureRecordSize);
  std::map<uint8_t, uint16_t> first;
  // The first values are stored by the sensor type in byte 4, so this test does not depend on the
  // order of the two records. Constant input makes all 14 differences 0.
  for (size_t r = 0; r < 2; ++r) {
    const uint8_t* rec = sections[0].payload.data() + r * kTemperatureRecordSize;
    first[rec[4]] = static_cast<uint16_t>(rec[5] | (rec[6] << 8));
    for (size_t i = 7; i < kTemperatureRecordSize; ++i) EXPECT_EQ(rec[i], 0) << i;
  }
  // 33.1234 degC is cut to 3312 hundredths, or 6624 units of 0.005 degC.
  EXPECT_EQ(first[1], 6624);
  // 21.57 degC in units of 0.1 degC is 215 after truncation; rounding would give 216.
  EXPECT_EQ(first[0], 215);
  EXPECT_EQ(harness_.host_messages()[0].host_endpoint, kHealthServiceEndpoint);
}

TEST_F(SkinTemperatureAppTest, StoppingPublishesPartialRecordsAndEndsTheSensors) {
  FromUtility(2);
  ASSERT_TRUE(manager().enabled());
  // Three minutes give three values per sensor, so both records are still open when the stop
  // arrives.
  Feed(0, 3 * 60, 30.0f, -5.0f);
  FromUtility(1);
  EXPECT_FALSE(manager().enabled());
  EXPECT_EQ(sensors_.Configures(kSensorFusedSkinTemperature).back().mode,
            static_cast<uint8_t>(chre::SensorMode::Off));
  const auto sections = SentSections();
  // No host wake is posted here: the stop request itself flushes, with both records in one
  // section.
  ASSERT_EQ(sections.size(), 1u);
  ASSERT_EQ(sections[0].record_count, 2u);
  // Ambient first; three minutes held, the rest missing; -5 degC clamped.
  const uint8_t* ambient = sections[0].payload.data();
  EXPECT_EQ(ambient[4], 0);
  EXPECT_EQ(ambient[5] | (ambient[6] << 8), 0);
  // Bytes 7 and 8 are the differences of the second and third minute. The twelve slots from byte 9
  // on had no value.
  EXPECT_EQ(ambient[7], 0);
  EXPECT_EQ(ambient[8], 0);
  for (size_t i = 9; i < kTemperatureRecordSize; ++i) EXPECT_EQ(ambient[i], kMissingDelta);
  // Each of the three freezing minutes was clamped.
  EXPECT_EQ(manager().processor().clamped_values(), 3u);
  // The utility sent the stop, so the final records are addressed to it.
  EXPECT_EQ(harness_.host_messages()[0].host_endpoint, kCliUtilityEndpoint);
}

// Sends a wrong message type, an unknown endpoint and an undecodable body in turn; each must leave
// processing off. The second half shows that low accuracy keeps readings out of the mean.
TEST_F(SkinTemperatureAppTest, LowAccuracyAndStrangersChangeNothing) {
  FromHealthService(Delivery(hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING), 3);
  EXPECT_FALSE(manager().enabled());
  harness_.SendFromHost(info_records::kSkinTemperatureAppId, 1, 0x1234,
                        Delivery(hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING));
  EXPECT_FALSE(manager().enabled());
  // Each of these bytes announces another one, so the first field key never ends and decoding
  // fails.
  FromHealthService({0xFF, 0xFF, 0xFF});
  EXPECT_FALSE(manager().enabled());

  FromHealthService(Delivery(hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING));
  Feed(0, 60, 33.0f, 20.0f, /*accuracy=*/1);
  // Had the 30 batches of accuracy 1 been counted, a mean would have closed and the count would be
  // 1.
  EXPECT_EQ(manager().processor().record(ThermalSensorType::kSkin).count(), 0u);
  // Thirty good batches close exactly one mean, so nothing of the dropped minute was carried over.
  Feed(60, 60, 33.0f, 20.0f);
  EXPECT_EQ(manager().processor().record(ThermalSensorType::kSkin).count(), 1u);
}

TEST_F(SkinTemperatureAppTest, TheWallClockOffsetStampsLaterRecords) {
  hsvq_hal_oem_skin_temp_Request r = hsvq_hal_oem_skin_temp_Request_init_zero;
  r.which_request = hsvq_hal_oem_skin_temp_Request_push_configuration_tag;
  r.request.push_configuration.has_host_boot_timestamp_ns = true;
  r.request.push_configuration.host_boot_timestamp_ns = 1'700'000'000 * kSecondNs;
  // The offset is sent before processing is enabled, which shows that it is kept while the nanoapp
  // is off and survives the clearing on enable.
  FromHealthService(Encode(r));
  EXPECT_EQ(manager().wall_clock_offset_ns(), 1'700'000'000 * kSecondNs);
  FromHealthService(Delivery(hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING));
  // Batches run from 100 s to 158 s and the mean takes the last one's time, so the stamp is
  // 1'700'000'158 plus the estimated host offset. The range below leaves room for that offset.
  Feed(100, 60, 33.0f, 20.0f);
  const uint32_t stamp = manager().processor().record(ThermalSensorType::kSkin).wall_clock_s();
  EXPECT_GE(stamp, 1'700'000'100u);
  EXPECT_LE(stamp, 1'700'000'200u);
}

}  // namespace
}  // namespace chre::skin_temperature
