// Seeds of health_proto_fuzz: one or more valid messages of every schema the
// target reads, each behind its schema's index byte.
//   health_proto_fuzz_seeds ap/health_hal_service/proto/fuzz/corpus
#include <string>

#include "fuzz_testing/seed_writer.h"
#include "health_proto_schemas.h"

namespace {

// Builds messages with hand-picked field values and gives each one to the seed writer as an index
// byte followed by the serialized message. main fills the messages block by block, Add serializes
// them, and IndexOf finds the row of Schemas() whose prototype has the same descriptor. A
// generated class has one descriptor object, so comparing pointers is enough. A type outside the
// table gets index 0, the row of hsvq_hal::ar::Request, so a schema needs its row in Schemas()
// before a seed of it is added here. The writer is opened before the first Add and finished after
// the last.
size_t IndexOf(const google::protobuf::Message& m) {
  for (size_t i = 0; i < health_proto_fuzz::kSchemaCount; ++i) {
    if (health_proto_fuzz::Schemas()[i].prototype->GetDescriptor() == m.GetDescriptor()) return i;
  }
  return 0;
}

// Puts the index byte in front of the protobuf bytes. The spo2_start message below serializes to
// 08 01 22 00 and its type is row 6, so its seed is 06 08 01 22 00.
void Add(vek::fuzz::SeedWriter& writer, const std::string& name, const google::protobuf::Message& m) {
  vek::fuzz::Seed seed;
  // One byte can hold the index while kSchemaCount is 256 or less; it is 17.
  seed.push_back(static_cast<uint8_t>(IndexOf(m)));
  const std::string bytes = m.SerializeAsString();
  seed.insert(seed.end(), bytes.begin(), bytes.end());
  writer.Add(name, seed);
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  // If the writer cannot be opened, the program ends with status 2 before it builds a message.
  if (!writer.Open(argc, argv)) return 2;

  {
    hsvq_hal::ar::Request m;
    m.set_request_id(1);
    auto* push = m.mutable_push_configuration();
    for (int i = 0; i < 3; ++i) {
      auto* c = push->add_auto_start_configurations();
      // i runs from 0 to 2, so the entries carry exercise types 1, 2 and 3 and only the last one
      // disables auto start. The two false values are written too, because a field that was set is
      // present whatever its value.
      c->set_exercise_type(static_cast<exercise_type::ExerciseType>(1 + i));
      c->set_notification_latency_ms(60000);
      c->set_disable_auto_start(i == 2);
    }
    push->mutable_user_parameters()->set_age_years(30);
    push->mutable_user_parameters()->set_resting_heart_rate_bpm(60);
    Add(writer, "ar_push", m);
    // The same object serves the next seed. Clear drops the push configuration, so ar_start holds
    // just its id and start_workout.
    m.Clear();
    m.set_request_id(2);
    m.mutable_start_workout()->set_exercise_type(exercise_type::RUNNING);
    Add(writer, "ar_start", m);
  }
  {
    hsvq_hal::ar::Response m;
    m.set_request_id(2);
    auto* d = m.mutable_timestamped_data();
    d->set_timestamp(123456789);
    // Repeated mutable_ calls return the same nested message, so the state and the exercise type
    // land in one event.
    d->mutable_ar_event()->mutable_auto_start_event()->set_state(hsvq_hal::ar::ArEvent::AutoStartEvent::CONFIRMED);
    d->mutable_ar_event()->mutable_auto_start_event()->set_exercise_type(exercise_type::RUNNING);
    Add(writer, "ar_event", m);
  }
  {
    distance_elevation::Request m;
    m.set_request_id(3);
    auto* start = m.mutable_start_workout();
    start->set_workout_mode(distance_elevation::Request::OUTDOOR_PEDESTRIAN);
    // The getter returns true for an unset field as well; setting it puts the field on the wire.
    start->set_is_new_workout(true);
    start->mutable_gnss_configuration()->set_gnss_enabled(true);
    start->set_exercise_type(exercise_type::RUNNING);
    Add(writer, "de_start", m);
    m.Clear();
    m.set_request_id(4);
    auto* data = m.mutable_request_data();
    data->set_counter_type(distance_elevation::COUNTER_TYPE_WORKOUT);
    data->set_data_delivery_type(distance_elevation::Request::DATA_DELIVERY_BATCHING);
    data->mutable_batching_configuration()->set_batch_period_s(5);
    Add(writer, "de_batching", m);
    m.Clear();
    m.set_request_id(5);
    auto* cal = m.mutable_push_configuration()->mutable_calibration_model();
    cal->set_min_freq_hz(1.0f);
    cal->set_bucket_size_hz(0.1f);
    cal->set_num_buckets(2);
    cal->set_entries_per_bucket(2);
    for (int b = 0; b < 2; ++b) {
      auto* e = cal->add_buckets()->add_entries();
      // The first bucket's entry gets timestamp 1000 and step length 0.7, the second's 1001 and
      // 0.8.
      e->set_timestamp(1000 + b);
      e->set_step_length_m(0.7f + 0.1f * b);
    }
    m.mutable_push_configuration()->mutable_auto_pause_configuration()->set_is_auto_paused(true);
    Add(writer, "de_push", m);
  }
  {
    distance_elevation::Response m;
    m.set_request_id(6);
    auto* d = m.add_timestamped_data();
    d->set_timestamp(5000);
    d->mutable_auto_pause_data()->set_auto_pause_event(
        distance_elevation::Response::AutoPauseData::AUTO_PAUSE_EVENT_PAUSE);
    auto* loc = m.add_batch_locations();
    loc->set_latitude_deg_e7(-1);
    loc->set_longitude_deg_e7(1);
    loc->set_bearing_deg(90.0f);
    // Calling the mutable_ accessor is enough to make gnss_loss present, though no field in it is
    // set.
    m.mutable_single_event()->mutable_gnss_loss();
    Add(writer, "de_response", m);
  }
  {
    hsvq_hal::tarvix::Request m;
    m.set_request_id(7);
    m.set_provider_id(hsvq_hal::tarvix::PROVIDER_ID_BODY_RESPONSE);
    auto* msa = m.mutable_push_configuration()->mutable_msa_configuration();
    auto* item = msa->add_norm_items();
    item->set_index(hsvq_hal::oem::msa::MsaConfiguration::HRV_PNN30);
    item->set_zscore_mean(1.5f);
    item->set_zscore_stdev(0.5f);
    Add(writer, "tarvix_push", m);
    m.Clear();
    m.set_request_id(8);
    m.set_provider_id(hsvq_hal::tarvix::PROVIDER_ID_DEFAULT);
    m.mutable_request_data()->set_data_delivery_type(hsvq_hal::DATA_DELIVERY_TYPE_FLUSH);
    Add(writer, "tarvix_flush", m);
  }
  {
    hsvq_hal::tarvix::Response m;
    m.set_request_id(8);
    m.set_provider_id(hsvq_hal::tarvix::PROVIDER_ID_DEFAULT);
    auto* d = m.add_timestamped_data();
    d->set_timestamp(42);
    auto* hr = d->mutable_heart_rate_notification_data();
    hr->set_notification_type(hsvq_hal::tarvix::Response::HeartRateNotificationData::NOTIFICATION_TYPE_VALUE_1);
    auto* point = hr->add_data_points();
    point->set_timestamp(41);
    point->mutable_heart_rate_data()->set_bpm(130.0f);
    point->mutable_heart_rate_data()->set_accuracy(hsvq_hal::hr::HeartRateData::ACCURACY_VALUE_3);
    // This second list entry has no timestamp. The seed so has one entry with heart rate data and
    // one with body response data.
    auto* br = m.add_timestamped_data()->mutable_body_response_data();
    br->add_msa_window_records()->set_start_time(10);
    br->add_ceda_minute_records()->set_value_2(-1);
    Add(writer, "tarvix_response", m);
  }
  {
    hsvq_hal::oem::nighttime_spo2::Request m;
    m.set_request_id(1);
    // Selects start_workout without setting a field in it; on the wire that is 22 00, a tag and a
    // length of zero.
    m.mutable_start_workout();
    Add(writer, "spo2_start", m);
    hsvq_hal::oem::nighttime_spo2::Response r;
    r.set_request_id(1);
    auto* d = r.add_timestamped_data();
    d->set_timestamp(1700000000000000000ull);
    d->mutable_data()->set_data(std::string("\x01\x02\x03", 3));
    Add(writer, "spo2_response", r);
  }
  {
    hsvq_hal::oem::trajectory::Request m;
    m.set_request_id(1);
    m.mutable_request_data()->set_delivery_type(hsvq_hal::DATA_DELIVERY_TYPE_BATCHING);
    m.mutable_request_data()->mutable_batching_configuration()->set_batch_period_s(5);
    Add(writer, "trajectory_start", m);
    hsvq_hal::oem::trajectory::Response r;
    auto* fix = r.add_locations();
    fix->set_utc_time_ns(1700000000000000000ll);
    fix->set_host_time_ns(5000000000ll);
    // The coordinates are degrees times ten million: -338688000 is -33.8688 and 1512093000 is
    // 151.2093, which still fits a signed 32-bit integer.
    fix->set_latitude_deg_e7(-338688000);
    fix->set_longitude_deg_e7(1512093000);
    fix->set_horizontal_accuracy_m(4.5f);
    fix->set_bearing_deg(180.0f);
    fix->set_altitude_m(35.0f);
    fix->set_fix_class(hsvq_hal::oem::trajectory::Response::GnssLocation::FIX_CLASS_VALUE_1);
    r.mutable_gnss_loss();
    Add(writer, "trajectory_fixes", r);
  }
  {
    hsvq_hal::oem::udpa::Request m;
    m.set_request_id(7);
    m.mutable_request_data()->set_delivery_type(hsvq_hal::DATA_DELIVERY_TYPE_BATCHING);
    Add(writer, "udpa_enable", m);
    hsvq_hal::oem::udpa::Response r;
    r.set_request_id(7);
    auto* d = r.add_timestamped_data();
    d->set_timestamp(99);
    d->mutable_udpa_data()->mutable_heart_beat()->set_timestamp(5);
    // The entry before this one carries a heartbeat; this one carries a detection event with
    // accelerometer and PPG segments.
    auto* event = r.add_timestamped_data()->mutable_udpa_data();
    event->mutable_detection_event()->set_detection_time_ns(123);
    event->mutable_detection_event()->set_value_2(0.0f);
    auto* seg = event->add_accelerometer_segments();
    seg->set_timestamp(1);
    seg->set_x(0.1f);
    event->add_ppg_segments()->set_value(2.5f);
    Add(writer, "udpa_response", r);
  }
  {
    hsvq_hal::rts::Request m;
    // 0x1000 is 4096, which takes a two-byte varint, 80 20.
    m.mutable_start_streaming()->add_data_types(hsvq_hal::rts::Request::StartStreaming::DATA_TYPE_0x1000);
    m.mutable_start_streaming()->add_oem_metric_types(hsvq_hal::oem::OEM_METRIC_DATA_TYPE_LOCATION);
    Add(writer, "rts_start", m);
    m.Clear();
    // An empty stop_streaming is the whole request: 12 00, behind index byte 0C.
    m.mutable_stop_streaming();
    Add(writer, "rts_stop", m);
  }
  {
    hsvq_hal::water_detection_exercise_type::Request m;
    m.set_request_id(3);
    m.mutable_start_workout()->set_exercise_type(exercise_type::PREPARING);
    Add(writer, "water_start", m);
  }
  {
    hsvq_hal::oem::skin_temp::Request m;
    m.set_request_id(4);
    m.mutable_push_configuration()->set_host_boot_timestamp_ns(1700000000000000000ull);
    Add(writer, "skin_temp_push", m);
    hsvq_hal::oem::skin_temp::Response r;
    r.set_request_id(4);
    r.add_timestamped_data()->mutable_data()->set_data("t");
    Add(writer, "skin_temp_response", r);
  }
  {
    // Sets one field in each of several submessages, so a single seed reaches many parts of the
    // calibrations.
    hsvq_hal::NanoappCalibrations m;
    m.mutable_low_heart_rate_alert_parameters()->set_threshold_bpm(40);
    m.mutable_elevated_heart_rate_alert_parameters()->set_threshold_bpm(120);
    m.mutable_calories_user_parameters()->set_height_cm(170);
    m.mutable_custom_heart_rate_zone()->set_upper_bpm(180);
    m.mutable_move_score_persistent_data()->add_list_1(300);
    m.mutable_threshold_debounce_parameters()->add_debounce_params()->set_sensor_type(
        hsvq_hal::threshold::SWIM_LAP_COUNT);
    m.mutable_elevation_configuration()->set_pressure_bias(1.25f);
    Add(writer, "calibrations", m);
  }
  // The writer's result becomes the exit status.
  return writer.Finish();
}
