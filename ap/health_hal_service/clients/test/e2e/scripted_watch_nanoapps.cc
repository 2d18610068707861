/*
 * Scripts a set of nanoapps on a shared base that logs each message and then hands it to a virtual
 * answer step. Three subclasses decode their own protocol and reply to starts and flushes; the
 * other nanoapps are plain instances of the base, which log and stay silent. Replies depend on the
 * current message alone, as the only field is the app id. Flush replies take a common path that
 * prints a line before it sends, so the output shows which nanoapp acknowledged.
 */
#include "scripted_watch_nanoapps.h"

#include <cstdio>
#include <string>

#include "health_service/hmo_client.h"
#include "health_service/nanoapp_clients.h"
#include "hmo_msg.pb.h"

namespace vek::health_e2e {
namespace {

namespace impl = ::vendor::norvale_hathwick::healthservices::implementation;
using android::chre::Bytes;
using android::chre::NanoappHost;

Bytes Encode(const google::protobuf::MessageLite& m) {
  std::string s = m.SerializeAsString();
  return Bytes(s.begin(), s.end());
}

// The parse result is dropped, so callers get no sign of failure: fields that were not read keep
// their protobuf defaults. An empty payload is valid and gives a message with every field at its
// default.
template <typename M>
M Decode(const Bytes& payload) {
  M m;
  (void)m.ParseFromArray(payload.data(), static_cast<int>(payload.size()));
  return m;
}

// OnMessage fixes the order, log line first and answer second, and subclasses change only Describe
// and Answer. The class is concrete so that an app id with no scripted reply can use it directly.
class WatchNanoapp : public android::chre::ScriptedNanoapp {
 public:
  explicit WatchNanoapp(uint64_t id) : id_(id) {}
  uint64_t app_id() const override { return id_; }
  void OnMessage(uint32_t type, uint16_t endpoint, const Bytes& payload,
                 NanoappHost& host) override {
    std::printf("nanoapp 0x%llx type %u %s\n", static_cast<unsigned long long>(id_), type,
                Describe(type, payload).c_str());
    // A test in another process waits for these lines, so each one has to leave the buffer at
    // once.
    std::fflush(stdout);
    Answer(type, endpoint, payload, host);
  }

 protected:
  virtual std::string Describe(uint32_t, const Bytes& payload) {
    return "bytes=" + std::to_string(payload.size());
  }
  // Does nothing by default, which makes a plain WatchNanoapp a pure logger.
  virtual void Answer(uint32_t, uint16_t, const Bytes&, NanoappHost&) {}
  // The line is printed and flushed before the reply is sent. A test that has already seen the
  // flush complete can therefore count on the line having been written.
  void AckFlush(uint32_t type, uint16_t endpoint, const google::protobuf::MessageLite& m,
                NanoappHost& host) {
    std::printf("ack flush 0x%llx\n", static_cast<unsigned long long>(id_));
    std::fflush(stdout);
    host.SendToHost(id_, type, endpoint, Encode(m));
  }
  uint64_t id_;
};

// Uses the base's Describe, so its log lines give only the payload size.
class HmoHeartRate : public WatchNanoapp {
 public:
  HmoHeartRate() : WatchNanoapp(kHmoHeartRateAppId) {}

 protected:
  void Answer(uint32_t type, uint16_t endpoint, const Bytes& payload, NanoappHost& host) override {
    if (type == impl::kSetHostIdMessageType) {
      hmo::msg::CanonicalTypeCapabilities capabilities;
      capabilities.set_canonical_type(hmo::msg::CANONICAL_TYPE_HEART_RATE);
      capabilities.add_exercise_types(hmo::msg::EXERCISE_TYPE_RUNNING);
      host.SendToHost(id_, 4, endpoint, Encode(capabilities));
    } else if (type == static_cast<uint32_t>(impl::ChreHostTag::kSetTracking)) {
      auto tracking = Decode<hmo::msg::SetTracking>(payload);
      // Any other command, such as a stop, is logged and gets no data.
      if (tracking.command() != hmo::msg::TRACKING_COMMAND_START) return;
      hmo::msg::DataUpdates updates;
      updates.set_canonical_type(hmo::msg::CANONICAL_TYPE_HEART_RATE);
      updates.set_elapsed_time_since_boot_base_us(2000000);
      // Gives 70 at 2 s and 71 at 3 s, from the 2000000 us base plus offsets of 0 and 1000000.
      for (int i = 0; i < 2; ++i) {
        hmo::msg::DataUpdate* u = updates.add_data_updates();
        u->set_derivation(hmo::msg::DATA_TYPE_DERIVATION_INSTANTANEOUS);
        u->set_elapsed_time_offset_us(i == 0 ? 0 : 1000000);
        u->set_float_value(70.0f + static_cast<float>(i));
        u->set_accuracy(4);
      }
      // Type 6 alone carries the whole batch here; no type 5 chunk comes before it.
      host.SendToHost(id_, 6, endpoint, Encode(updates));
    } else if (type == static_cast<uint32_t>(impl::ChreHostTag::kFlush)) {
      // The flush payload is not decoded: the completion names heart rate whatever the request
      // held.
      hmo::msg::FlushCompleted completed;
      completed.set_canonical_type(hmo::msg::CANONICAL_TYPE_HEART_RATE);
      AckFlush(10, endpoint, completed, host);
    }
  }
};

class AutoPause : public WatchNanoapp {
 public:
  AutoPause() : WatchNanoapp(impl::kAutoPauseAppId) {}

 protected:
  std::string Describe(uint32_t, const Bytes& payload) override {
    auto request = Decode<distance_elevation::Request>(payload);
    // request_case is the number of the oneof field that is set, or 0 when none is, so the log
    // tells a workout start from a data request.
    return "request_id=" + std::to_string(request.request_id()) +
           " request=" + std::to_string(request.request_case());
  }
  void Answer(uint32_t type, uint16_t endpoint, const Bytes& payload, NanoappHost& host) override {
    if (type != impl::kDistanceElevationRequestMessageType) return;
    auto request = Decode<distance_elevation::Request>(payload);
    if (request.has_start_workout()) {
      distance_elevation::Response response;
      auto* record = response.add_timestamped_data();
      // The value is above the signed 32-bit maximum of 2147483647 but still fits in an unsigned
      // 32-bit integer.
      record->set_timestamp(3000000000u);
      record->mutable_auto_pause_data()->set_auto_pause_event(
          distance_elevation::Response::AutoPauseData::AUTO_PAUSE_EVENT_PAUSE);
      host.SendToHost(id_, impl::kDistanceElevationResponseMessageType, endpoint, Encode(response));
    } else if (request.request_data().data_delivery_type() ==
               distance_elevation::Request::DATA_DELIVERY_FLUSH) {
      distance_elevation::Response ack;
      // The request's own id is echoed so that the host can match the reply to its flush; no
      // record is added to the reply.
      ack.set_request_id(request.request_id());
      AckFlush(impl::kDistanceElevationResponseMessageType, endpoint, ack, host);
    }
  }
};

class Trajectory : public WatchNanoapp {
 public:
  Trajectory() : WatchNanoapp(impl::kTrajectoryAppId) {}

 protected:
  std::string Describe(uint32_t, const Bytes& payload) override {
    auto request = Decode<hsvq_hal::oem::trajectory::Request>(payload);
    // Delivery is printed as its enum number; the end-to-end test looks for "request_id=1
    // delivery=1" on this nanoapp's line.
    return "request_id=" + std::to_string(request.request_id()) +
           " delivery=" + std::to_string(request.request_data().delivery_type());
  }
  void Answer(uint32_t type, uint16_t endpoint, const Bytes& payload, NanoappHost& host) override {
    if (type != impl::kPbRequestMessageType) return;
    auto request = Decode<hsvq_hal::oem::trajectory::Request>(payload);
    hsvq_hal::DataDeliveryType delivery = request.request_data().delivery_type();
    // Both delivery types get the same single fix at once; batching is not simulated by a delay.
    if (delivery == hsvq_hal::DATA_DELIVERY_TYPE_STREAMING ||
        delivery == hsvq_hal::DATA_DELIVERY_TYPE_BATCHING) {
      hsvq_hal::oem::trajectory::Response response;
      auto* fix = response.add_locations();
      fix->set_utc_time_ns(1);
      // This is 4 s in nanoseconds.
      fix->set_host_time_ns(4000000000);
      fix->set_latitude_deg_e7(kFixLatitudeE7);
      fix->set_longitude_deg_e7(kFixLongitudeE7);
      fix->set_horizontal_accuracy_m(4.0f);
      fix->set_bearing_deg(90.0f);
      fix->set_altitude_m(12.0f);
      host.SendToHost(id_, impl::kPbResponseMessageType, endpoint, Encode(response));
    } else if (delivery == hsvq_hal::DATA_DELIVERY_TYPE_FLUSH) {
      hsvq_hal::oem::trajectory::Response ack;
      ack.set_request_id(request.request_id());
      AckFlush(impl::kPbResponseMessageType, endpoint, ack, host);
    }
  }
};

}  // namespace

// Builds a new set on each call and hands ownership to the caller. The three answering nanoapps
// come first, then one logger for each remaining id.
std::vector<std::unique_ptr<android::chre::ScriptedNanoapp>> MakeWatchNanoapps() {
  std::vector<std::unique_ptr<android::chre::ScriptedNanoapp>> all;
  all.push_back(std::make_unique<HmoHeartRate>());
  all.push_back(std::make_unique<AutoPause>());
  all.push_back(std::make_unique<Trajectory>());
  for (uint64_t id : {impl::kActivityRecognitionAppId, impl::kHeartRateAppId, impl::kTarvixAppId,
                      impl::kNighttimeSpo2AppId, impl::kSkinTempAppId, impl::kUdpaAppId,
                      impl::kOffloadingAppId, impl::kWaterDetectionAppId}) {
    all.push_back(std::make_unique<WatchNanoapp>(id));
  }
  return all;
}

}  // namespace vek::health_e2e
