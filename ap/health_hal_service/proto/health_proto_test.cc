// The health nanoapp schemas as both sides compile them: the service's
// protobuf-lite classes and the nanoapps' nanopb structs write the same bytes
// for every message below and read each other's.

#include <pb_decode.h>
#include <pb_encode.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"

// Both generators name their headers <schema>.pb.h: lite/ holds the
// service's, nanopb/ the nanoapps'.
#include "lite/distance_elevation.pb.h"
#include "lite/exercise_type.pb.h"
#include "lite/hsvq_hal_ar.pb.h"
#include "lite/hsvq_hal_oem_ceda.pb.h"
#include "lite/hsvq_hal_oem_heart_rate_zones.pb.h"
#include "lite/hsvq_hal_oem_location.pb.h"
#include "lite/hsvq_hal_oem_move_score.pb.h"
#include "lite/hsvq_hal_oem_nighttime_spo2.pb.h"
#include "lite/hsvq_hal_oem_skin_temp.pb.h"
#include "lite/hsvq_hal_oem_threshold.pb.h"
#include "lite/hsvq_hal_oem_trajectory.pb.h"
#include "lite/hsvq_hal_oem_udpa.pb.h"
#include "lite/hsvq_hal_rts.pb.h"
#include "lite/hsvq_hal_tarvix.pb.h"
#include "lite/hsvq_hal_water_detection_exercise_type.pb.h"
#include "lite/nanoapp_calibrations.pb.h"

#include "nanopb/distance_elevation.pb.h"
#include "nanopb/hsvq_hal_ar.pb.h"
#include "nanopb/hsvq_hal_oem_ceda.pb.h"
#include "nanopb/hsvq_hal_oem_heart_rate_zones.pb.h"
#include "nanopb/hsvq_hal_oem_location.pb.h"
#include "nanopb/hsvq_hal_oem_move_score.pb.h"
#include "nanopb/hsvq_hal_oem_nighttime_spo2.pb.h"
#include "nanopb/hsvq_hal_oem_skin_temp.pb.h"
#include "nanopb/hsvq_hal_oem_trajectory.pb.h"
#include "nanopb/hsvq_hal_oem_udpa.pb.h"
#include "nanopb/hsvq_hal_rts.pb.h"
#include "nanopb/hsvq_hal_water_detection_exercise_type.pb.h"

namespace {

// Checks that the lite classes and the nanopb structs agree on the wire format, and pins some
// behaviour of the schemas. GoldenTable holds messages with their expected bytes and four
// functions per row: two build the message, two decode given bytes and encode the result. The
// first test crosses them, feeding nanopb output to lite and lite output to nanopb; the second,
// built when HEALTH_PROTOC is defined, gives the same bytes to protoc. The remaining tests check
// enum values, defaults and array capacities. Bytes appends one char per value, so zero bytes are
// kept.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

// Gives each byte as two hex digits and a space, so a mismatch is readable in the test output: the
// bytes 08 00 become "08 00 " with a trailing space.
std::string Hex(const std::string& s) {
  std::string out;
  // Two digits, a space and the terminator fill the four chars exactly. The loop variable is
  // unsigned char so that 0xFF prints as FF and is not sign-extended.
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof(buf), "%02X ", c);
    out += buf;
  }
  return out;
}

// Encodes a nanopb struct into a string. pb_encode takes the struct as an untyped pointer, so the
// compiler does not notice a descriptor that belongs to another type; the caller must pass the
// _fields of T.
template <typename T>
std::string NanoEncode(const pb_msgdesc_t* fields, const T& msg) {
  // A message that encodes to more than 1024 bytes makes pb_encode fail; enlarge this before
  // adding such a row.
  uint8_t buf[1024];
  pb_ostream_t os = pb_ostream_from_buffer(buf, sizeof(buf));
  // The function returns a value, so it cannot use ASSERT_TRUE. After a failed encode it goes on
  // and returns the bytes written so far, and the test is already marked as failed.
  EXPECT_TRUE(pb_encode(&os, fields, &msg)) << PB_GET_ERROR(&os);
  // The length comes from the stream, since the encoded bytes may contain zeros, as in the
  // LocationData row.
  return std::string(reinterpret_cast<char*>(buf), os.bytes_written);
}

// Returns the decoder's verdict and sets no expectation of its own, because the capacity test
// needs decodes that fail. As in NanoEncode, fields must describe T.
template <typename T>
bool NanoDecode(const pb_msgdesc_t* fields, const std::string& bytes, T* msg) {
  pb_istream_t is = pb_istream_from_buffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return pb_decode(&is, fields, msg);
}

// One golden message: how each side builds it and how each side reads the
// bytes back (a decode, then an encode of what was read).
struct Golden {
  // Shown by SCOPED_TRACE on a failure, and compared with the row of the same position in the
  // protoc test, so a renamed row has to be renamed there as well.
  const char* name;
  // The expected encoding, written by hand in the table and not computed by either library.
  std::string bytes;
  // Builds the message with the service's class and serializes it.
  std::function<std::string()> lite;
  // Builds the same message as a nanopb struct and encodes it.
  std::function<std::string()> nano;
  // Takes bytes instead of building a message, so that a test can pass in what the other library
  // wrote.
  std::function<std::string(const std::string&)> lite_round_trip;
  std::function<std::string(const std::string&)> nano_round_trip;
};

// Hides the message type M behind a plain function on strings, which lets rows of different types
// share one vector.
template <typename M>
std::function<std::string(const std::string&)> LiteRoundTrip() {
  return [](const std::string& bytes) {
    M m;
    // Protobuf keeps fields it does not know and writes them back, so on this side equal bytes
    // alone do not show that a field was recognised. The nanopb round trip is stricter: nanopb
    // skips unknown fields, and they would be missing from its output.
    EXPECT_TRUE(m.ParseFromString(bytes));
    return m.SerializeAsString();
  };
}

// The nanopb counterpart of LiteRoundTrip. A nanopb struct does not lead to its descriptor by
// itself, so the descriptor is passed in and the pointer is copied into the lambda; it refers to
// static data and outlives the table.
template <typename T>
std::function<std::string(const std::string&)> NanoRoundTrip(const pb_msgdesc_t* fields) {
  return [fields](const std::string& bytes) {
    // Value-initialised, so the has_ flags and counts start at zero even if the decode stops
    // early.
    T m{};
    EXPECT_TRUE(NanoDecode(fields, bytes, &m));
    return NanoEncode(fields, m);
  };
}

// Builds the whole table anew on each call. The protoc test lists its rows in the same order, so a
// row added, moved or removed here needs the same change there.
std::vector<Golden> GoldenTable() {
  std::vector<Golden> t;
  // Tag 10 is field 2 as a varint and B4 01 is 180 (0x34 + 1 * 128); tag 18 is field 3 and 64 is
  // 100. The lite side sets the lower limit first, yet the upper one comes first on the wire,
  // because fields are written by number and not in the order of the setters.
  t.push_back({"CustomHeartRateZoneConfig {180, 100}", Bytes({0x10, 0xB4, 0x01, 0x18, 0x64}),
               [] {
                 hsvq_hal::oem::heart_rate_zones::CustomHeartRateZoneConfig m;
                 m.set_lower_bpm(100);
                 m.set_upper_bpm(180);
                 return m.SerializeAsString();
               },
               [] {
                 hsvq_hal_oem_heart_rate_zones_CustomHeartRateZoneConfig m =
                     hsvq_hal_oem_heart_rate_zones_CustomHeartRateZoneConfig_init_zero;
                 // In nanopb an optional field is written only if its has_ flag is set. Assigning
                 // the value alone would leave it out of the bytes.
                 m.has_upper_bpm = true;
                 m.upper_bpm = 180;
                 m.has_lower_bpm = true;
                 m.lower_bpm = 100;
                 return NanoEncode(hsvq_hal_oem_heart_rate_zones_CustomHeartRateZoneConfig_fields, m);
               },
               LiteRoundTrip<hsvq_hal::oem::heart_rate_zones::CustomHeartRateZoneConfig>(),
               NanoRoundTrip<hsvq_hal_oem_heart_rate_zones_CustomHeartRateZoneConfig>(
                   hsvq_hal_oem_heart_rate_zones_CustomHeartRateZoneConfig_fields)});
  // The list is packed: one tag 0A, a length of 3, then 01 for 1 and AC 02 for 300 (0x2C + 2 *
  // 128). An unpacked list would repeat the tag for each element.
  t.push_back({"NanoappPersistentData [1, 300]", Bytes({0x0A, 0x03, 0x01, 0xAC, 0x02}),
               [] {
                 hsvq_hal::oem::move_score::NanoappPersistentData m;
                 m.add_list_1(1);
                 m.add_list_1(300);
                 return m.SerializeAsString();
               },
               [] {
                 hsvq_hal_oem_move_score_NanoappPersistentData m =
                     hsvq_hal_oem_move_score_NanoappPersistentData_init_zero;
                 // The array has a fixed size, and the count tells the encoder how many of its
                 // elements are in use.
                 m.list_1_count = 2;
                 m.list_1[0] = 1;
                 m.list_1[1] = 300;
                 return NanoEncode(hsvq_hal_oem_move_score_NanoappPersistentData_fields, m);
               },
               LiteRoundTrip<hsvq_hal::oem::move_score::NanoappPersistentData>(),
               NanoRoundTrip<hsvq_hal_oem_move_score_NanoappPersistentData>(
                   hsvq_hal_oem_move_score_NanoappPersistentData_fields)});
  // init_zero leaves the count at 0. A packed list without elements is left out entirely, with
  // neither a tag nor a length.
  t.push_back({"NanoappPersistentData []", "",
               [] { return hsvq_hal::oem::move_score::NanoappPersistentData().SerializeAsString(); },
               [] {
                 hsvq_hal_oem_move_score_NanoappPersistentData m =
                     hsvq_hal_oem_move_score_NanoappPersistentData_init_zero;
                 return NanoEncode(hsvq_hal_oem_move_score_NanoappPersistentData_fields, m);
               },
               LiteRoundTrip<hsvq_hal::oem::move_score::NanoappPersistentData>(),
               NanoRoundTrip<hsvq_hal_oem_move_score_NanoappPersistentData>(
                   hsvq_hal_oem_move_score_NanoappPersistentData_fields)});
  // Latitude is zigzag coded, which maps -1 to 1, so it takes a single byte after tag 08. Tag 1D
  // is field 3 as a four-byte float; the accuracy of 0.0 was set explicitly and is written
  // although it is zero.
  t.push_back({"LocationData latitude -1, accuracy 0.0", Bytes({0x08, 0x01, 0x1D, 0x00, 0x00, 0x00, 0x00}),
               [] {
                 hsvq_hal::oem::location::LocationData m;
                 m.set_latitude_deg_e7(-1);
                 m.set_horizontal_accuracy_m(0.0f);
                 return m.SerializeAsString();
               },
               [] {
                 hsvq_hal_oem_location_LocationData m = hsvq_hal_oem_location_LocationData_init_zero;
                 m.has_latitude_deg_e7 = true;
                 m.latitude_deg_e7 = -1;
                 m.has_horizontal_accuracy_m = true;
                 m.horizontal_accuracy_m = 0.0f;
                 return NanoEncode(hsvq_hal_oem_location_LocationData_fields, m);
               },
               LiteRoundTrip<hsvq_hal::oem::location::LocationData>(),
               NanoRoundTrip<hsvq_hal_oem_location_LocationData>(hsvq_hal_oem_location_LocationData_fields)});
  // This field is a plain varint, not zigzag: -1 is extended to 64 bits and takes ten bytes, nine
  // FF and a final 01. Together with the latitude row it shows that the two signed encodings are
  // not interchangeable.
  t.push_back({"CEdaMinuteRecord value_2 -1", Bytes({0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
               [] {
                 hsvq_hal::oem::ceda::CEdaMinuteRecord m;
                 m.set_value_2(-1);
                 return m.SerializeAsString();
               },
               [] {
                 hsvq_hal_oem_ceda_CEdaMinuteRecord m = hsvq_hal_oem_ceda_CEdaMinuteRecord_init_zero;
                 m.has_value_2 = true;
                 m.value_2 = -1;
                 return NanoEncode(hsvq_hal_oem_ceda_CEdaMinuteRecord_fields, m);
               },
               LiteRoundTrip<hsvq_hal::oem::ceda::CEdaMinuteRecord>(),
               NanoRoundTrip<hsvq_hal_oem_ceda_CEdaMinuteRecord>(hsvq_hal_oem_ceda_CEdaMinuteRecord_fields)});
  // Only field 2 appears. The message also has fields with nonzero defaults, such as value_1 with
  // 1000, and an unset field is not written just because it has a default.
  t.push_back({"GnssConfiguration {gnss_enabled}", Bytes({0x10, 0x01}),
               [] {
                 distance_elevation::Request::StartWorkout::GnssConfiguration m;
                 m.set_gnss_enabled(true);
                 return m.SerializeAsString();
               },
               [] {
                 distance_elevation_Request_StartWorkout_GnssConfiguration m =
                     distance_elevation_Request_StartWorkout_GnssConfiguration_init_zero;
                 m.has_gnss_enabled = true;
                 m.gnss_enabled = true;
                 return NanoEncode(distance_elevation_Request_StartWorkout_GnssConfiguration_fields, m);
               },
               LiteRoundTrip<distance_elevation::Request::StartWorkout::GnssConfiguration>(),
               NanoRoundTrip<distance_elevation_Request_StartWorkout_GnssConfiguration>(
                   distance_elevation_Request_StartWorkout_GnssConfiguration_fields)});
  // 08 02 is the counter type, 10 03 the delivery type, and 1A 02 opens field 3 with a two-byte
  // submessage, 08 05. Batching is 3 in this schema's own enum, while the shared
  // DATA_DELIVERY_TYPE_BATCHING in the trajectory row is 2, so the two enums must not be mixed.
  t.push_back({"RequestData workout batching 5 s", Bytes({0x08, 0x02, 0x10, 0x03, 0x1A, 0x02, 0x08, 0x05}),
               [] {
                 distance_elevation::Request::RequestData m;
                 m.set_counter_type(distance_elevation::COUNTER_TYPE_WORKOUT);
                 m.set_data_delivery_type(distance_elevation::Request::DATA_DELIVERY_BATCHING);
                 m.mutable_batching_configuration()->set_batch_period_s(5);
                 return m.SerializeAsString();
               },
               [] {
                 distance_elevation_Request_RequestData m = distance_elevation_Request_RequestData_init_zero;
                 m.has_counter_type = true;
                 m.counter_type = distance_elevation_CounterType_COUNTER_TYPE_WORKOUT;
                 m.has_data_delivery_type = true;
                 m.data_delivery_type = distance_elevation_Request_DataDeliveryType_DATA_DELIVERY_BATCHING;
                 // Presence is set at each level: one flag for the submessage and one for the
                 // field inside it. Without the outer flag the whole submessage would be left out.
                 m.has_batching_configuration = true;
                 m.batching_configuration.has_batch_period_s = true;
                 m.batching_configuration.batch_period_s = 5;
                 return NanoEncode(distance_elevation_Request_RequestData_fields, m);
               },
               LiteRoundTrip<distance_elevation::Request::RequestData>(),
               NanoRoundTrip<distance_elevation_Request_RequestData>(distance_elevation_Request_RequestData_fields)});
  // A false that was set is written as 08 00, which a reader can tell apart from a field that is
  // absent.
  t.push_back({"StopWorkout {is_pause false}", Bytes({0x08, 0x00}),
               [] {
                 distance_elevation::Request::StopWorkout m;
                 m.set_is_pause(false);
                 return m.SerializeAsString();
               },
               [] {
                 distance_elevation_Request_StopWorkout m = distance_elevation_Request_StopWorkout_init_zero;
                 // Only the flag is set; the value false comes from init_zero.
                 m.has_is_pause = true;
                 return NanoEncode(distance_elevation_Request_StopWorkout_fields, m);
               },
               LiteRoundTrip<distance_elevation::Request::StopWorkout>(),
               NanoRoundTrip<distance_elevation_Request_StopWorkout>(distance_elevation_Request_StopWorkout_fields)});
  // Tag 22 is field 4 with a length of zero: the choice of start_workout is itself the content of
  // the request.
  t.push_back({"SpO2 id 1, start workout", Bytes({0x08, 0x01, 0x22, 0x00}),
               [] {
                 hsvq_hal::oem::nighttime_spo2::Request m;
                 m.set_request_id(1);
                 m.mutable_start_workout();
                 return m.SerializeAsString();
               },
               [] {
                 hsvq_hal_oem_nighttime_spo2_Request m = hsvq_hal_oem_nighttime_spo2_Request_init_zero;
                 m.has_request_id = true;
                 m.request_id = 1;
                 // which_request holds the tag of the chosen oneof member and takes the place of a
                 // has_ flag. Left at zero, no member would be written.
                 m.which_request = hsvq_hal_oem_nighttime_spo2_Request_start_workout_tag;
                 return NanoEncode(hsvq_hal_oem_nighttime_spo2_Request_fields, m);
               },
               LiteRoundTrip<hsvq_hal::oem::nighttime_spo2::Request>(),
               NanoRoundTrip<hsvq_hal_oem_nighttime_spo2_Request>(hsvq_hal_oem_nighttime_spo2_Request_fields)});
  // 12 02 opens field 2 with two bytes, and 08 03 inside it is the flush value of the shared
  // delivery enum.
  t.push_back({"SpO2 id 2, flush", Bytes({0x08, 0x02, 0x12, 0x02, 0x08, 0x03}),
               [] {
                 hsvq_hal::oem::nighttime_spo2::Request m;
                 m.set_request_id(2);
                 m.mutable_request_data()->set_delivery_type(hsvq_hal::DATA_DELIVERY_TYPE_FLUSH);
                 return m.SerializeAsString();
               },
               [] {
                 hsvq_hal_oem_nighttime_spo2_Request m = hsvq_hal_oem_nighttime_spo2_Request_init_zero;
                 m.has_request_id = true;
                 m.request_id = 2;
                 m.which_request = hsvq_hal_oem_nighttime_spo2_Request_request_data_tag;
                 // The oneof members live in the union m.request, so the member filled here has to
                 // be the one that which_request names.
                 m.request.request_data.has_delivery_type = true;
                 m.request.request_data.delivery_type = hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_FLUSH;
                 return NanoEncode(hsvq_hal_oem_nighttime_spo2_Request_fields, m);
               },
               LiteRoundTrip<hsvq_hal::oem::nighttime_spo2::Request>(),
               NanoRoundTrip<hsvq_hal_oem_nighttime_spo2_Request>(hsvq_hal_oem_nighttime_spo2_Request_fields)});
  // The same layout as the flush request above, with 4 for stop in place of 3.
  t.push_back({"skin temperature id 4, stop", Bytes({0x08, 0x04, 0x12, 0x02, 0x08, 0x04}),
               [] {
                 hsvq_hal::oem::skin_temp::Request m;
                 m.set_request_id(4);
                 m.mutable_request_data()->set_delivery_type(hsvq_hal::DATA_DELIVERY_TYPE_STOP);
                 return m.SerializeAsString();
               },
               [] {
                 hsvq_hal_oem_skin_temp_Request m = hsvq_hal_oem_skin_temp_Request_init_zero;
                 m.has_request_id = true;
                 m.request_id = 4;
                 m.which_request = hsvq_hal_oem_skin_temp_Request_request_data_tag;
                 m.request.request_data.has_delivery_type = true;
                 m.request.request_data.delivery_type = hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_STOP;
                 return NanoEncode(hsvq_hal_oem_skin_temp_Request_fields, m);
               },
               LiteRoundTrip<hsvq_hal::oem::skin_temp::Request>(),
               NanoRoundTrip<hsvq_hal_oem_skin_temp_Request>(hsvq_hal_oem_skin_temp_Request_fields)});
  // 12 06 opens a six-byte request_data: 08 02 for batching, then 12 02 10 05 for the nested
  // configuration. The period is field 2 here (tag 10) but field 1 in the distance_elevation row
  // (tag 08), so the two batching messages are not the same on the wire.
  t.push_back({"trajectory id 1, batching at 5000 ms",
               Bytes({0x08, 0x01, 0x12, 0x06, 0x08, 0x02, 0x12, 0x02, 0x10, 0x05}),
               [] {
                 hsvq_hal::oem::trajectory::Request m;
                 m.set_request_id(1);
                 auto* d = m.mutable_request_data();
                 d->set_delivery_type(hsvq_hal::DATA_DELIVERY_TYPE_BATCHING);
                 // The period travels in seconds: 5000 ms divided by 1000 gives 5. The division is
                 // on integers and would drop a remainder.
                 d->mutable_batching_configuration()->set_batch_period_s(5000 / 1000);
                 return m.SerializeAsString();
               },
               [] {
                 hsvq_hal_oem_trajectory_Request m = hsvq_hal_oem_trajectory_Request_init_zero;
                 m.has_request_id = true;
                 m.request_id = 1;
                 // In this schema request_data has its own has_ flag and there is no
                 // which_request, unlike the SpO2 and skin temperature requests.
                 m.has_request_data = true;
                 m.request_data.has_delivery_type = true;
                 m.request_data.delivery_type = hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING;
                 m.request_data.has_batching_configuration = true;
                 m.request_data.batching_configuration.has_batch_period_s = true;
                 m.request_data.batching_configuration.batch_period_s = 5;
                 return NanoEncode(hsvq_hal_oem_trajectory_Request_fields, m);
               },
               LiteRoundTrip<hsvq_hal::oem::trajectory::Request>(),
               NanoRoundTrip<hsvq_hal_oem_trajectory_Request>(hsvq_hal_oem_trajectory_Request_fields)});
  // Batching without a batching configuration: request_data holds just the delivery type, 08 02.
  t.push_back({"UDPA id 7, enable", Bytes({0x08, 0x07, 0x12, 0x02, 0x08, 0x02}),
               [] {
                 hsvq_hal::oem::udpa::Request m;
                 m.set_request_id(7);
                 m.mutable_request_data()->set_delivery_type(hsvq_hal::DATA_DELIVERY_TYPE_BATCHING);
                 return m.SerializeAsString();
               },
               [] {
                 hsvq_hal_oem_udpa_Request m = hsvq_hal_oem_udpa_Request_init_zero;
                 m.has_request_id = true;
                 m.request_id = 7;
                 m.which_request = hsvq_hal_oem_udpa_Request_request_data_tag;
                 m.request.request_data.has_delivery_type = true;
                 m.request.request_data.delivery_type = hsvq_hal_DataDeliveryType_DATA_DELIVERY_TYPE_BATCHING;
                 return NanoEncode(hsvq_hal_oem_udpa_Request_fields, m);
               },
               LiteRoundTrip<hsvq_hal::oem::udpa::Request>(),
               NanoRoundTrip<hsvq_hal_oem_udpa_Request>(hsvq_hal_oem_udpa_Request_fields)});
  // 0A 02 is field 1 with a two-byte submessage, and 08 05 is the timestamp in it.
  t.push_back({"UdpaData heartbeat at 5", Bytes({0x0A, 0x02, 0x08, 0x05}),
               [] {
                 hsvq_hal::oem::udpa::UdpaData m;
                 m.mutable_heart_beat()->set_timestamp(5);
                 return m.SerializeAsString();
               },
               [] {
                 hsvq_hal_oem_udpa_UdpaData m = hsvq_hal_oem_udpa_UdpaData_init_zero;
                 m.has_heart_beat = true;
                 m.heart_beat.has_timestamp = true;
                 m.heart_beat.timestamp = 5;
                 return NanoEncode(hsvq_hal_oem_udpa_UdpaData_fields, m);
               },
               LiteRoundTrip<hsvq_hal::oem::udpa::UdpaData>(),
               NanoRoundTrip<hsvq_hal_oem_udpa_UdpaData>(hsvq_hal_oem_udpa_UdpaData_fields)});
  // No request id and an empty member, so the request is two bytes. The row after this one differs
  // just in the tag, 0A for start and 12 for stop.
  t.push_back({"start streaming", Bytes({0x0A, 0x00}),
               [] {
                 hsvq_hal::rts::Request m;
                 m.mutable_start_streaming();
                 return m.SerializeAsString();
               },
               [] {
                 hsvq_hal_rts_Request m = hsvq_hal_rts_Request_init_zero;
                 m.which_request = hsvq_hal_rts_Request_start_streaming_tag;
                 return NanoEncode(hsvq_hal_rts_Request_fields, m);
               },
               LiteRoundTrip<hsvq_hal::rts::Request>(),
               NanoRoundTrip<hsvq_hal_rts_Request>(hsvq_hal_rts_Request_fields)});
  t.push_back({"stop streaming", Bytes({0x12, 0x00}),
               [] {
                 hsvq_hal::rts::Request m;
                 m.mutable_stop_streaming();
                 return m.SerializeAsString();
               },
               [] {
                 hsvq_hal_rts_Request m = hsvq_hal_rts_Request_init_zero;
                 m.which_request = hsvq_hal_rts_Request_stop_streaming_tag;
                 return NanoEncode(hsvq_hal_rts_Request_fields, m);
               },
               LiteRoundTrip<hsvq_hal::rts::Request>(),
               NanoRoundTrip<hsvq_hal_rts_Request>(hsvq_hal_rts_Request_fields)});
  // 5F is 95, the number of PREPARING.
  t.push_back({"water detection id 3, start type 95", Bytes({0x08, 0x03, 0x12, 0x02, 0x08, 0x5F}),
               [] {
                 hsvq_hal::water_detection_exercise_type::Request m;
                 m.set_request_id(3);
                 m.mutable_start_workout()->set_exercise_type(exercise_type::PREPARING);
                 return m.SerializeAsString();
               },
               [] {
                 hsvq_hal_water_detection_exercise_type_Request m =
                     hsvq_hal_water_detection_exercise_type_Request_init_zero;
                 m.has_request_id = true;
                 m.request_id = 3;
                 m.which_request = hsvq_hal_water_detection_exercise_type_Request_start_workout_tag;
                 m.request.start_workout.has_exercise_type = true;
                 m.request.start_workout.exercise_type = exercise_type_ExerciseType_PREPARING;
                 return NanoEncode(hsvq_hal_water_detection_exercise_type_Request_fields, m);
               },
               LiteRoundTrip<hsvq_hal::water_detection_exercise_type::Request>(),
               NanoRoundTrip<hsvq_hal_water_detection_exercise_type_Request>(
                   hsvq_hal_water_detection_exercise_type_Request_fields)});
  // Another explicit false, here in field 3 (tag 18). As with StopWorkout, the nanopb side sets
  // the flag alone.
  t.push_back({"AutoStartConfiguration {disable_auto_start false}", Bytes({0x18, 0x00}),
               [] {
                 hsvq_hal::ar::Request::PushConfiguration::AutoStartConfiguration m;
                 m.set_disable_auto_start(false);
                 return m.SerializeAsString();
               },
               [] {
                 hsvq_hal_ar_Request_PushConfiguration_AutoStartConfiguration m =
                     hsvq_hal_ar_Request_PushConfiguration_AutoStartConfiguration_init_zero;
                 m.has_disable_auto_start = true;
                 return NanoEncode(hsvq_hal_ar_Request_PushConfiguration_AutoStartConfiguration_fields, m);
               },
               LiteRoundTrip<hsvq_hal::ar::Request::PushConfiguration::AutoStartConfiguration>(),
               NanoRoundTrip<hsvq_hal_ar_Request_PushConfiguration_AutoStartConfiguration>(
                   hsvq_hal_ar_Request_PushConfiguration_AutoStartConfiguration_fields)});
  return t;
}

// Makes four comparisons per row against the bytes in the table. They are EXPECTs, so one mismatch
// does not hide the others, and the trace names the row.
TEST(HealthProtoTest, GoldenBytesOnBothSides) {
  for (const Golden& g : GoldenTable()) {
    SCOPED_TRACE(g.name);
    // Each encoding is made once and used twice: compared directly, then handed to the other
    // library's decoder.
    const std::string lite = g.lite();
    const std::string nano = g.nano();
    EXPECT_EQ(Hex(lite), Hex(g.bytes)) << "service";
    EXPECT_EQ(Hex(nano), Hex(g.bytes)) << "nanoapp";
    // Each side reads what the other wrote and writes it again unchanged.
    EXPECT_EQ(Hex(g.lite_round_trip(nano)), Hex(g.bytes));
    // If nanopb did not know a field that lite wrote, it would skip it, and the bytes coming out
    // here would be shorter.
    EXPECT_EQ(Hex(g.nano_round_trip(lite)), Hex(g.bytes));
  }
}

#ifdef HEALTH_PROTOC
// protoc's own decoder, run on every golden row with the checked-in schema,
// names the fields the row was meant to carry.
TEST(HealthProtoTest, ProtocDecodesEveryGoldenRow) {
  // What protoc needs for one golden row and the text it should print for it.
  struct Row {
    const char* golden;
    // Full message name with its package, as --decode expects it; nested messages are joined with
    // dots.
    const char* type;
    // Schema file that defines the type, looked up below HEALTH_PROTO_DIR.
    const char* file;
    // Compared as exact text, so the two-space indents and the final newline count. Unset fields
    // are not printed, even those that have a default.
    const char* expected;
  };
  const Row rows[] = {
      {"CustomHeartRateZoneConfig {180, 100}", "hsvq_hal.oem.heart_rate_zones.CustomHeartRateZoneConfig",
       "hsvq_hal_oem_heart_rate_zones.proto", "upper_bpm: 180\nlower_bpm: 100\n"},
      {"NanoappPersistentData [1, 300]", "hsvq_hal.oem.move_score.NanoappPersistentData",
       "hsvq_hal_oem_move_score.proto", "list_1: 1\nlist_1: 300\n"},
      {"NanoappPersistentData []", "hsvq_hal.oem.move_score.NanoappPersistentData", "hsvq_hal_oem_move_score.proto",
       ""},
      {"LocationData latitude -1, accuracy 0.0", "hsvq_hal.oem.location.LocationData", "hsvq_hal_oem_location.proto",
       "latitude_deg_e7: -1\nhorizontal_accuracy_m: 0\n"},
      {"CEdaMinuteRecord value_2 -1", "hsvq_hal.oem.ceda.CEdaMinuteRecord", "hsvq_hal_oem_ceda.proto", "value_2: -1\n"},
      {"GnssConfiguration {gnss_enabled}", "distance_elevation.Request.StartWorkout.GnssConfiguration",
       "distance_elevation.proto", "gnss_enabled: true\n"},
      {"RequestData workout batching 5 s", "distance_elevation.Request.RequestData", "distance_elevation.proto",
       "counter_type: COUNTER_TYPE_WORKOUT\ndata_delivery_type: DATA_DELIVERY_BATCHING\n"
       "batching_configuration {\n  batch_period_s: 5\n}\n"},
      {"StopWorkout {is_pause false}", "distance_elevation.Request.StopWorkout", "distance_elevation.proto",
       "is_pause: false\n"},
      {"SpO2 id 1, start workout", "hsvq_hal.oem.nighttime_spo2.Request", "hsvq_hal_oem_nighttime_spo2.proto",
       "request_id: 1\nstart_workout {\n}\n"},
      {"SpO2 id 2, flush", "hsvq_hal.oem.nighttime_spo2.Request", "hsvq_hal_oem_nighttime_spo2.proto",
       "request_id: 2\nrequest_data {\n  delivery_type: DATA_DELIVERY_TYPE_FLUSH\n}\n"},
      {"skin temperature id 4, stop", "hsvq_hal.oem.skin_temp.Request", "hsvq_hal_oem_skin_temp.proto",
       "request_id: 4\nrequest_data {\n  delivery_type: DATA_DELIVERY_TYPE_STOP\n}\n"},
      {"trajectory id 1, batching at 5000 ms", "hsvq_hal.oem.trajectory.Request", "hsvq_hal_oem_trajectory.proto",
       "request_id: 1\nrequest_data {\n  delivery_type: DATA_DELIVERY_TYPE_BATCHING\n"
       "  batching_configuration {\n    batch_period_s: 5\n  }\n}\n"},
      {"UDPA id 7, enable", "hsvq_hal.oem.udpa.Request", "hsvq_hal_oem_udpa.proto",
       "request_id: 7\nrequest_data {\n  delivery_type: DATA_DELIVERY_TYPE_BATCHING\n}\n"},
      {"UdpaData heartbeat at 5", "hsvq_hal.oem.udpa.UdpaData", "hsvq_hal_oem_udpa.proto",
       "heart_beat {\n  timestamp: 5\n}\n"},
      {"start streaming", "hsvq_hal.rts.Request", "hsvq_hal_rts.proto", "start_streaming {\n}\n"},
      {"stop streaming", "hsvq_hal.rts.Request", "hsvq_hal_rts.proto", "stop_streaming {\n}\n"},
      {"water detection id 3, start type 95", "hsvq_hal.water_detection_exercise_type.Request",
       "hsvq_hal_water_detection_exercise_type.proto",
       "request_id: 3\nstart_workout {\n  exercise_type: PREPARING\n}\n"},
      {"AutoStartConfiguration {disable_auto_start false}",
       "hsvq_hal.ar.Request.PushConfiguration.AutoStartConfiguration", "hsvq_hal_ar.proto",
       "disable_auto_start: false\n"},
  };
  const std::vector<Golden> table = GoldenTable();
  // Has to stop the test, because the loop indexes rows by the table's size. It also catches a
  // golden row that was added without its counterpart here.
  ASSERT_EQ(std::size(rows), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    const Golden& g = table[i];
    const Row& r = rows[i];
    SCOPED_TRACE(g.name);
    // The two lists are matched by position. Without this check, a swapped pair would decode one
    // row's bytes with another row's type.
    ASSERT_STREQ(r.golden, g.name);
    // One file name serves each row in turn; opening it with "wb" empties it, so no bytes of a
    // longer earlier row remain.
    const std::string in = ::testing::TempDir() + "/health_proto_row.bin";
    FILE* f = std::fopen(in.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(g.bytes.data(), 1, g.bytes.size(), f);
    // Closing flushes the buffered bytes to the file, so it has to happen before protoc starts to
    // read it.
    std::fclose(f);
    // HEALTH_PROTO_DIR is joined to its neighbours by the preprocessor and must therefore be a
    // string literal. The command runs in a shell, which does the redirection from the file.
    const std::string cmd =
        std::string(HEALTH_PROTOC) + " -I" HEALTH_PROTO_DIR " --decode=" + r.type + " " + r.file + " < " + in;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    // Output is gathered in pieces of up to 256 bytes until fread returns 0, so longer text is not
    // cut off. It is read to the end before pclose waits for protoc.
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    // pclose returns the exit status of the command, so a missing tool or a failed decode is
    // reported here, with the command line to repeat it.
    EXPECT_EQ(pclose(p), 0) << cmd;
    EXPECT_EQ(out, r.expected);
  }
}
#endif

// Pins the numbers of some exercise types and shows what happens to a number outside the enum,
// both by cast and from the wire.
TEST(HealthProtoTest, ExerciseTypeNamesAndTheClosedRange) {
  EXPECT_EQ(exercise_type::ExerciseType_Name(exercise_type::PREPARING), "PREPARING");
  EXPECT_EQ(exercise_type::ExerciseType_Name(static_cast<exercise_type::ExerciseType>(44)), "GYMNASTICS");
  // 96 is the number after PREPARING, which is 95, and -1 lies below zero; neither has a name.
  EXPECT_EQ(exercise_type::ExerciseType_Name(static_cast<exercise_type::ExerciseType>(96)), "");
  EXPECT_EQ(exercise_type::ExerciseType_Name(static_cast<exercise_type::ExerciseType>(-1)), "");

  // 96 on the wire is not an exercise type: the field stays absent and the
  // value is kept with the unknown fields.
  hsvq_hal::ar::Request::StartWorkout start;
  // 08 is field 1 as a varint and 60 is 96. The parse still succeeds: an unknown enum value is not
  // a malformed message.
  ASSERT_TRUE(start.ParseFromString(Bytes({0x08, 0x60})));
  EXPECT_FALSE(start.has_exercise_type());
  // The 96 goes back out unchanged, so passing a message through this class does not lose a value
  // it does not know.
  EXPECT_EQ(Hex(start.SerializeAsString()), Hex(Bytes({0x08, 0x60})));
  // The water detection request has a StartWorkout of its own with the same kind of field, and
  // treats 96 the same way.
  hsvq_hal::water_detection_exercise_type::Request::StartWorkout water;
  ASSERT_TRUE(water.ParseFromString(Bytes({0x08, 0x60})));
  EXPECT_FALSE(water.has_exercise_type());
}

// Goes through enum fields of several schemas with numbers that are not in them. The parse
// succeeds, the field reads as absent, and where the message is serialized again the raw value is
// still there.
TEST(HealthProtoTest, ClosedEnumsKeepUnknownValuesAsRawData) {
  // A debounce entry for sensor type 47 (not one) keeps the 47 after the
  // defined fields.
  hsvq_hal::oem::threshold::ThresholdConfig::DebounceParams p;
  // 08 2F is sensor type 47 and 10 05 is a debounce time of 5 ms. The valid field after the
  // unknown value is still read.
  ASSERT_TRUE(p.ParseFromString(Bytes({0x08, 0x2F, 0x10, 0x05})));
  EXPECT_FALSE(p.has_sensor_type());
  EXPECT_EQ(p.gte_debounce_ms(), 5u);
  // The order changes: known fields are written first and unknown ones after them, so 10 05 now
  // comes before 08 2F. Byte equality with the input is not to be expected in such a case.
  EXPECT_EQ(Hex(p.SerializeAsString()), Hex(Bytes({0x10, 0x05, 0x08, 0x2F})));

  // Streaming data types: 4 is not in the set, 0x1000 is.
  hsvq_hal::rts::Request::StartStreaming s;
  ASSERT_TRUE(s.ParseFromString(Bytes({0x08, 0x04})));
  // In a repeated field the unknown element is not added to the list, so its size can be smaller
  // than the number of elements sent.
  EXPECT_EQ(s.data_types_size(), 0);
  EXPECT_EQ(Hex(s.SerializeAsString()), Hex(Bytes({0x08, 0x04})));
  // ParseFromString clears the message first, so the 4 kept from the parse above is gone. 80 20 is
  // 0x20 * 128, which is 0x1000.
  ASSERT_TRUE(s.ParseFromString(Bytes({0x08, 0x80, 0x20})));
  ASSERT_EQ(s.data_types_size(), 1);
  EXPECT_EQ(s.data_types(0), 0x1000);

  struct Case {
    const char* name;
    // True when the bytes parse and the field is absent. A rejected parse gives false too, so the
    // case cannot pass because the input was refused.
    std::function<bool()> absent;
  };
  // Each input is tag 08, field 1, with a number that its enum does not define.
  const Case cases[] = {
      {"tarvix exercise type 7",
       [] {
         hsvq_hal::tarvix::Request::StartWorkout m;
         return m.ParseFromString(Bytes({0x08, 0x07})) && !m.has_tarvix_exercise_type();
       }},
      {"delivery type 6",
       [] {
         hsvq_hal::oem::nighttime_spo2::Request::RequestData m;
         return m.ParseFromString(Bytes({0x08, 0x06})) && !m.has_delivery_type();
       }},
      {"algolib command 14",
       [] {
         distance_elevation::TarvixAlgolibNanoappMessage m;
         return m.ParseFromString(Bytes({0x08, 0x0E})) && !m.has_command();
       }},
      {"auto-start state 4",
       [] {
         hsvq_hal::ar::ArEvent::AutoStartEvent m;
         return m.ParseFromString(Bytes({0x08, 0x04})) && !m.has_state();
       }},
  };
  // The name is printed with a failure, and the loop goes on to the next case.
  for (const Case& c : cases) EXPECT_TRUE(c.absent()) << c.name;

  distance_elevation::TarvixAlgolibNanoappMessage command;
  // 15 is defined although 14, tested above, is not: the command numbers have a gap, so a check
  // against the highest number would not be enough.
  ASSERT_TRUE(command.ParseFromString(Bytes({0x08, 0x0F})));
  EXPECT_EQ(command.command(), distance_elevation::TarvixAlgolibNanoappMessage::COMMAND_START_APP_LOGGING);

  // An ArEvent carrying field number 1 keeps it as raw data; the oneof is
  // empty.
  hsvq_hal::ar::ArEvent event;
  // 0A 00 is field 1 with a length of zero, which ArEvent does not define, so no member of the
  // oneof is selected.
  ASSERT_TRUE(event.ParseFromString(Bytes({0x0A, 0x00})));
  EXPECT_EQ(event.event_case(), hsvq_hal::ar::ArEvent::EVENT_NOT_SET);
  EXPECT_EQ(Hex(event.SerializeAsString()), Hex(Bytes({0x0A, 0x00})));
}

// Tells a default apart from a set value: a getter may return a nonzero value while its has_
// function says the field is absent.
TEST(HealthProtoTest, DefaultsAndPresence) {
  distance_elevation::Request::StartWorkout start;
  // Both lines belong together: the field is absent, and the getter still answers true from the
  // schema's default.
  EXPECT_FALSE(start.has_is_new_workout());
  EXPECT_TRUE(start.is_new_workout());
  EXPECT_TRUE(start.enable_gps_control());
  // Both are set to false so that Clear has something to undo. It must bring back the default true
  // and not a plain zero.
  start.set_is_new_workout(false);
  start.set_enable_gps_control(false);
  start.Clear();
  EXPECT_TRUE(start.is_new_workout());
  EXPECT_TRUE(start.enable_gps_control());

  distance_elevation::Request::StartWorkout::GnssConfiguration gnss;
  // Sets gnss_enabled alone, so value_1 and value_4 below are read from their defaults, 1000 and
  // 20000.
  ASSERT_TRUE(gnss.ParseFromString(Bytes({0x10, 0x01})));
  EXPECT_EQ(gnss.value_1(), 1000);
  EXPECT_EQ(gnss.value_4(), 20000u);
  EXPECT_FALSE(gnss.has_value_1());

  hsvq_hal::oem::trajectory::Request::RequestData::BatchingConfiguration batching;
  ASSERT_TRUE(batching.ParseFromString(""));
  EXPECT_EQ(batching.value_1(), 1000);
  EXPECT_EQ(batching.batch_period_s(), 0u);
  EXPECT_EQ(batching.value_3(), 20000u);
  // One expectation for three fields: it fails if one of them became present during the parse.
  EXPECT_FALSE(batching.has_value_1() || batching.has_batch_period_s() || batching.has_value_3());

  // Nothing is set on this profile, so a user without data reads as 30 years, 170 cm and 73 kg.
  // Code that needs real values has to ask the has_ functions.
  hsvq_hal::UserProfile profile;
  EXPECT_EQ(profile.sex(), hsvq_hal::UserProfile::SEX_VALUE_3);
  EXPECT_EQ(profile.age_years(), 30u);
  EXPECT_FLOAT_EQ(profile.height_cm(), 170.0f);
  EXPECT_FLOAT_EQ(profile.weight_kg(), 73.0f);

  // The two alert parameters share one type and stay apart.
  hsvq_hal::NanoappCalibrations cal;
  // The four numbers differ from each other, so a mix-up of the two submessages or of their fields
  // would show in the checks below.
  cal.mutable_low_heart_rate_alert_parameters()->set_duration(10);
  cal.mutable_low_heart_rate_alert_parameters()->set_threshold_bpm(40);
  cal.mutable_elevated_heart_rate_alert_parameters()->set_duration(20);
  cal.mutable_elevated_heart_rate_alert_parameters()->set_threshold_bpm(120);
  hsvq_hal::NanoappCalibrations back;
  ASSERT_TRUE(back.ParseFromString(cal.SerializeAsString()));
  EXPECT_EQ(back.low_heart_rate_alert_parameters().threshold_bpm(), 40u);
  EXPECT_EQ(back.low_heart_rate_alert_parameters().duration(), 10u);
  EXPECT_EQ(back.elevated_heart_rate_alert_parameters().threshold_bpm(), 120u);
  EXPECT_EQ(back.elevated_heart_rate_alert_parameters().duration(), 20u);
  // Serializing the copy gives the same bytes, so the parse neither lost nor added a field.
  EXPECT_EQ(back.SerializeAsString(), cal.SerializeAsString());
}

// nanopb stores these repeated fields in arrays of fixed size and fails the decode when an element
// has no room, while the lite class takes more. A sender therefore has to keep to the nanoapp's
// limits itself.
TEST(HealthProtoTest, NanoappDecodersHoldTheirCapacities) {
  // Ten automatic-start entries decode on the nanoapp; eleven do not.
  hsvq_hal::ar::Request::PushConfiguration push;
  for (int i = 0; i < 10; ++i) push.add_auto_start_configurations()->set_exercise_type(exercise_type::RUNNING);
  hsvq_hal_ar_Request_PushConfiguration n = hsvq_hal_ar_Request_PushConfiguration_init_zero;
  EXPECT_TRUE(NanoDecode(hsvq_hal_ar_Request_PushConfiguration_fields, push.SerializeAsString(), &n));
  EXPECT_EQ(n.auto_start_configurations_count, 10u);
  // The eleventh entry has no fields set but still appears on the wire as a tag and a zero length,
  // and it needs a slot like the others.
  push.add_auto_start_configurations();
  // Starts from an empty struct again, so the ten entries of the first decode play no part in the
  // result.
  n = hsvq_hal_ar_Request_PushConfiguration_init_zero;
  EXPECT_FALSE(NanoDecode(hsvq_hal_ar_Request_PushConfiguration_fields, push.SerializeAsString(), &n));

  distance_elevation::Request::PushConfiguration counters;
  // Five counter states are one or more too many for the nanoapp. They are empty, so it is their
  // number and not their content that makes the decode fail.
  for (int i = 0; i < 5; ++i) counters.add_counter_states();
  distance_elevation_Request_PushConfiguration c = distance_elevation_Request_PushConfiguration_init_zero;
  EXPECT_FALSE(NanoDecode(distance_elevation_Request_PushConfiguration_fields, counters.SerializeAsString(), &c));
}

}  // namespace
