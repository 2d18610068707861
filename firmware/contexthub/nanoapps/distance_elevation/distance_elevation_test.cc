// Distance-elevation messages: responses around one data item, defaults of
// a start request, and the calibration-model check.

#include <vector>

#include "distance_elevation.pb.h"
#include "distance_elevation/calibration.h"
#include "distance_elevation/response.h"
#include "gtest/gtest.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/host_sink.h"

namespace {

// Field numbers in encoding order, read back with nanopb's field walker.
std::vector<uint32_t> TopLevelFields(const std::vector<uint8_t>& bytes) {
  std::vector<uint32_t> fields;
  pb_istream_t stream = pb_istream_from_buffer(bytes.data(), bytes.size());
  pb_wire_type_t type;
  uint32_t tag;
  bool eof = false;
  // The loop ends when no further tag can be read, at the end of the bytes or on malformed input.
  // A repeated field is listed once per occurrence.
  while (pb_decode_tag(&stream, &type, &tag, &eof)) {
    fields.push_back(tag);
    // Skipping the payload by its wire type keeps tags inside nested messages out of the list.
    if (!pb_skip_field(&stream, type)) break;
  }
  return fields;
}

TEST(DistanceElevationTest, AResponseCarriesExactlyOneDataItem) {
  distance_elevation_Response_TimestampedData item =
      distance_elevation_Response_TimestampedData_init_zero;
  // nanopb leaves an optional field out of the encoding unless its has_ flag is set, whatever its
  // value.
  item.has_timestamp = true;
  item.timestamp = 123456789;
  item.which_data = distance_elevation_Response_TimestampedData_auto_pause_data_tag;
  item.data.auto_pause_data.has_auto_pause_event = true;
  item.data.auto_pause_data.auto_pause_event =
      distance_elevation_Response_AutoPauseData_AutoPauseEvent_AUTO_PAUSE_EVENT_PAUSE;

  size_t size = 0;
  // The size is asked for with the same arguments as the encoding below, the two null pointers
  // standing for the omitted optional parts. The buffer is then exactly that long, so a size too
  // small fails the encoding and one too large shows in bytes_written.
  ASSERT_TRUE(chre::GetEncodedTimestampedDataResponseSize(
      7, nullptr, nullptr, distance_elevation_CounterType_COUNTER_TYPE_UNSPECIFIED, item, &size));
  std::vector<uint8_t> bytes(size);
  pb_ostream_t out = pb_ostream_from_buffer(bytes.data(), bytes.size());
  ASSERT_TRUE(chre::EncodeTimestampedDataResponse(
      &out, 7, distance_elevation_CounterType_COUNTER_TYPE_UNSPECIFIED, item));
  EXPECT_EQ(out.bytes_written, size);
  EXPECT_EQ(TopLevelFields(bytes), (std::vector<uint32_t>{1, 3, 4}));  // counter type 0 written

  // The host reads the item back.
  static distance_elevation_Response response;
  response = distance_elevation_Response_init_zero;
  pb_istream_t in = pb_istream_from_buffer(bytes.data(), bytes.size());
  ASSERT_TRUE(pb_decode(&in, distance_elevation_Response_fields, &response));
  EXPECT_EQ(response.request_id, 7u);
  // The item is a repeated field of the response, so a single encoded item reads back as a count
  // of 1.
  ASSERT_EQ(response.timestamped_data_count, 1u);
  const distance_elevation_Response_TimestampedData& got = response.timestamped_data[0];
  EXPECT_EQ(got.timestamp, 123456789u);
  EXPECT_EQ(got.data.auto_pause_data.auto_pause_event,
            distance_elevation_Response_AutoPauseData_AutoPauseEvent_AUTO_PAUSE_EVENT_PAUSE);

  // With the optional parts given they are written too.
  distance_elevation_ElevationConfiguration elevation =
      distance_elevation_ElevationConfiguration_init_zero;
  elevation.has_pressure_bias = true;
  elevation.pressure_bias = 1.5f;
  // The model has no field set, yet its tag is still expected below: passing a pointer is what
  // makes the part appear, not its content.
  distance_elevation_CalibrationModel model = distance_elevation_CalibrationModel_init_zero;
  std::vector<uint8_t> full(512);
  out = pb_ostream_from_buffer(full.data(), full.size());
  ASSERT_TRUE(chre::EncodeTimestampedDataResponse(
      &out, 8, &model, &elevation, distance_elevation_CounterType_COUNTER_TYPE_UNSPECIFIED, item));
  // Cuts the 512-byte buffer to what was written, so that the field walker does not run into the
  // zero padding.
  full.resize(out.bytes_written);
  // Fields 2 and 5 are the two optional parts; 1, 3 and 4 also appear in the short form above.
  EXPECT_EQ(TopLevelFields(full), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

TEST(DistanceElevationTest, AStartWithoutFlagsReadsThemTrue) {
  // Request { request_id: 1, start_workout { workout_mode: OUTDOOR_PEDESTRIAN } }.
  const uint8_t bytes[] = {0x08, 0x01, 0x22, 0x02, 0x08, 0x01};
  distance_elevation_Request request = distance_elevation_Request_init_default;
  pb_istream_t in = pb_istream_from_buffer(bytes, sizeof(bytes));
  // On the wire, 0x22 is 4 * 8 + 2: field 4, length-delimited, here with 2 bytes holding only
  // workout_mode = 1. The flags and GNSS numbers checked below therefore come from the schema's
  // defaults.
  ASSERT_TRUE(pb_decode(&in, distance_elevation_Request_fields, &request));
  // The request is a union, so start_workout may be read only once the tag confirms that it is the
  // member in use.
  ASSERT_EQ(request.which_request, distance_elevation_Request_start_workout_tag);
  const auto& start = request.request.start_workout;
  EXPECT_EQ(start.workout_mode, distance_elevation_Request_WorkoutMode_OUTDOOR_PEDESTRIAN);
  EXPECT_TRUE(start.is_new_workout);
  EXPECT_TRUE(start.enable_gps_control);
  EXPECT_EQ(start.gnss_configuration.value_1, 1000);
  EXPECT_EQ(start.gnss_configuration.value_4, 20000u);
}

// Builds a model that passes all four shape checks. The literals repeat the checker's constants,
// so changing a constant there means changing it here too.
distance_elevation_CalibrationModel UsableModel() {
  distance_elevation_CalibrationModel model = distance_elevation_CalibrationModel_init_zero;
  model.has_min_freq_hz = model.has_bucket_size_hz = true;
  model.has_num_buckets = model.has_entries_per_bucket = true;
  model.min_freq_hz = 0.3f;
  model.bucket_size_hz = 0.2f;
  model.num_buckets = 18;
  model.entries_per_bucket = 4;
  // nanopb encodes only the first buckets_count buckets; the round trip below needs all 18 to
  // reach index 17.
  model.buckets_count = 18;
  return model;
}

TEST(DistanceElevationTest, CalibrationModelsOfAnotherShapeAreDiscarded) {
  pw::log_host::ScopedCapture logs;
  EXPECT_TRUE(chre::distance_elevation::IsCalibrationModelUsable(UsableModel()));
  struct Case {
    void (*change)(distance_elevation_CalibrationModel&);
    const char* log;
  };
  // Each case spoils one field and leaves the others usable, so only the check for that field can
  // reject the model. Clearing has_num_buckets leaves num_buckets at 18 but is logged as 0, which
  // shows that the flag decides.
  const Case cases[] = {
      {[](auto& m) { m.num_buckets = 17; }, "discard | # buckets 17 != 18"},
      {[](auto& m) { m.has_num_buckets = false; }, "discard | # buckets 0 != 18"},
      {[](auto& m) { m.min_freq_hz = 0.5f; }, "discard | min step frequency Hz 0.50 != 0.30"},
      {[](auto& m) { m.bucket_size_hz = 0.25f; }, "discard | bucket size Hz 0.25 != 0.20"},
      {[](auto& m) { m.entries_per_bucket = 5; }, "discard | # entries per bucket 5 != 4"},
  };
  for (const Case& c : cases) {
    distance_elevation_CalibrationModel model = UsableModel();
    c.change(model);
    EXPECT_FALSE(chre::distance_elevation::IsCalibrationModelUsable(model)) << c.log;
    // The capture spans all cases without being cleared; the expected texts differ, so a line
    // logged by an earlier case cannot satisfy a later one.
    EXPECT_TRUE(logs.Contains(c.log)) << c.log;
  }

  // A full model survives the trip through the wire.
  distance_elevation_CalibrationModel model = UsableModel();
  // Fills the last slot of the last bucket, the far corner of both arrays. The count must be 4 for
  // entries[3] to be encoded at all.
  model.buckets[17].entries_count = 4;
  model.buckets[17].entries[3] = {true, 99, true, 1.0f};
  // The generated _size constant is the largest encoding the message can have, so a full model
  // fits.
  std::vector<uint8_t> bytes(distance_elevation_CalibrationModel_size);
  pb_ostream_t out = pb_ostream_from_buffer(bytes.data(), bytes.size());
  ASSERT_TRUE(pb_encode(&out, distance_elevation_CalibrationModel_fields, &model));
  distance_elevation_CalibrationModel back = distance_elevation_CalibrationModel_init_zero;
  pb_istream_t in = pb_istream_from_buffer(bytes.data(), out.bytes_written);
  ASSERT_TRUE(pb_decode(&in, distance_elevation_CalibrationModel_fields, &back));
  EXPECT_EQ(back.buckets[17].entries[3].timestamp, 99u);
  EXPECT_EQ(back.buckets[17].entries[3].step_length_m, 1.0f);
  // The shape check compares floats exactly, so this also shows that 0.3f and 0.2f come back from
  // the wire unchanged.
  EXPECT_TRUE(chre::distance_elevation::IsCalibrationModelUsable(back));
}

}  // namespace
