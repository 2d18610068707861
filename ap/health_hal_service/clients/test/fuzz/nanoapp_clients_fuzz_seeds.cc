// Seeds of health_nanoapp_clients_fuzz: one valid response for each client
// that reads its nanoapp (see nanoapp_clients_fuzz_target.h).
//   health_nanoapp_clients_fuzz_seeds ap/health_hal_service/clients/test/fuzz/clients_corpus

#include <string>

#include "fuzz_testing/seed_writer.h"
#include "nanoapp_clients_fuzz_target.h"

namespace {

using vek::fuzz::Seed;
using namespace vek::health_fuzz;

// Appends one record and leaves what the seed already holds, so several calls on one seed make a
// stream of records, possibly for different clients. The length goes out low byte first: a payload
// of 300 bytes writes 0x2c, then 0x01. Two bytes hold the length, so a payload must stay below
// 65536 bytes for it to match what follows.
void Record(Seed& seed, FuzzClient client, uint8_t type, const google::protobuf::MessageLite& m) {
  std::string payload = m.SerializeAsString();
  seed.push_back(static_cast<uint8_t>(client));
  seed.push_back(type);
  seed.push_back(static_cast<uint8_t>(payload.size() & 0xff));
  seed.push_back(static_cast<uint8_t>(payload.size() >> 8));
  seed.insert(seed.end(), payload.begin(), payload.end());
}

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  // Without a usable output argument the program ends with 2 before it builds a seed; otherwise
  // the exit status is what Finish returns.
  if (!writer.Open(argc, argv)) return 2;

  Seed ar;
  hsvq_hal::ar::Response start;
  start.mutable_timestamped_data()->set_timestamp(5);
  auto* event = start.mutable_timestamped_data()->mutable_ar_event()->mutable_auto_start_event();
  event->set_state(hsvq_hal::ar::ArEvent::AutoStartEvent::DETECTED);
  event->set_exercise_type(static_cast<exercise_type::ExerciseType>(2));
  Record(ar, FuzzClient::kActivityRecognition, 2, start);
  writer.Add("activity_recognition", ar);

  Seed pause;
  distance_elevation::Response paused;
  auto* record = paused.add_timestamped_data();
  record->set_timestamp(7);
  record->mutable_auto_pause_data()->set_auto_pause_event(
      distance_elevation::Response::AutoPauseData::AUTO_PAUSE_EVENT_PAUSE);
  Record(pause, FuzzClient::kAutoPause, 5, paused);
  writer.Add("auto_pause", pause);

  // This seed holds four records: the body response for its own client, then one wellness response
  // sent to three clients in turn.
  Seed tarvix;
  hsvq_hal::tarvix::Response body;
  body.set_provider_id(hsvq_hal::tarvix::PROVIDER_ID_BODY_RESPONSE);
  // The added minute record has no fields set, yet it is serialized as a present, empty element,
  // so the list has length one.
  body.add_timestamped_data()->mutable_body_response_data()->add_msa_minute_records();
  auto* window = body.add_timestamped_data();
  window->mutable_body_response_data()->add_msa_window_records();
  Record(tarvix, FuzzClient::kBodyResponse, 2, body);
  // Its three updates carry opaque site data, a sleep change and a heart-rate notification. Each
  // of the three clients therefore also meets the updates meant for the other two.
  hsvq_hal::tarvix::Response wellness;
  wellness.set_provider_id(hsvq_hal::tarvix::PROVIDER_ID_DEFAULT);
  auto* site = wellness.add_timestamped_data();
  site->mutable_opaque_data()->set_data("site");
  auto* sleep = wellness.add_timestamped_data()->mutable_sleep_classifier_data();
  sleep->set_previous_state(hsvq_hal::tarvix::Response::SleepClassifierData::STATE_VALUE_1);
  sleep->set_new_state(hsvq_hal::tarvix::Response::SleepClassifierData::STATE_VALUE_2);
  auto* hr = wellness.add_timestamped_data()->mutable_heart_rate_notification_data();
  hr->set_notification_type(
      hsvq_hal::tarvix::Response::HeartRateNotificationData::NOTIFICATION_TYPE_VALUE_2);
  auto* point = hr->add_data_points();
  point->set_timestamp(3);
  point->mutable_heart_rate_data()->set_bpm(130.0f);
  point->mutable_heart_rate_data()->set_accuracy(hsvq_hal::hr::HeartRateData::ACCURACY_VALUE_3);
  for (FuzzClient c :
       {FuzzClient::kSiteData, FuzzClient::kSleep, FuzzClient::kHeartRateNotification}) {
    Record(tarvix, c, 2, wellness);
  }
  writer.Add("wellness_library", tarvix);

  // Three records for three clients, one after the other in the same seed.
  Seed opaque;
  hsvq_hal::oem::nighttime_spo2::Response spo2;
  spo2.set_request_id(1);
  spo2.add_timestamped_data()->mutable_data()->set_data("spo2");
  Record(opaque, FuzzClient::kNighttimeSpo2, 2, spo2);
  hsvq_hal::oem::skin_temp::Response skin;
  skin.add_timestamped_data()->mutable_data()->set_data("skin");
  Record(opaque, FuzzClient::kSkinTemp, 2, skin);
  hsvq_hal::oem::udpa::Response udpa;
  udpa.add_timestamped_data()->mutable_udpa_data()->mutable_heart_beat()->set_timestamp(4);
  Record(opaque, FuzzClient::kUdpa, 2, udpa);
  writer.Add("always_on", opaque);

  Seed trajectory;
  hsvq_hal::oem::trajectory::Response fixes;
  // Both fixes share the UTC time 1, while the host time goes from 2 to 3 and the latitude from 0
  // to 1000, which is 0.0001 degrees in units of 1e-7.
  for (int i = 0; i < 2; ++i) {
    auto* fix = fixes.add_locations();
    fix->set_utc_time_ns(1);
    fix->set_host_time_ns(2 + i);
    fix->set_latitude_deg_e7(1000 * i);
    fix->set_longitude_deg_e7(0);
    fix->set_horizontal_accuracy_m(3.0f);
    fix->set_bearing_deg(45.0f);
    fix->set_altitude_m(80.0f);
  }
  Record(trajectory, FuzzClient::kTrajectory, 2, fixes);
  hsvq_hal::oem::trajectory::Response loss;
  // Calling the mutable accessor is enough to mark the submessage as present; it is serialized
  // with length zero.
  loss.mutable_gnss_loss();
  Record(trajectory, FuzzClient::kTrajectory, 2, loss);
  writer.Add("trajectory", trajectory);
  return writer.Finish();
}
