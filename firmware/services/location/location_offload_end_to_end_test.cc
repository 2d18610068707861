// Location end to end on the virtual clock: the location service and the
// offload location service as the board builds them, the watch's receiver
// behind the DSP link's location adapter (its location channel a double),
// and the phone as a wear-comms peer over the socket double: an
// authenticated link, a workout of a supported type, a GNSS consumer. Phone
// fixes that agree with the receiver's take the stream from Local through
// Local-EvaluatingOffload to Offload (receiver off, offload source) and to
// Offload-Monitoring after three minutes; a link drop reports the offload
// streams unsubscribed and both fall back to the receiver; the
// location-service atom goes out after five minutes.

#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "testing/location_fakes.h"
#include "testing/offload_wire.h"
#include "vek/hardware/adsp/gnss_providers.h"
#include "vek/hardware/adsp/location_controller_adapter.h"
#include "vek/mf_services/event_publisher/event_publisher.h"
#include "vek/mf_services/location/location_service.h"
#include "vek/mf_services/location/offload_location_service.h"
#include "vek/mf_services/wear_comms_offload/service.h"

// The wear-comms service's test doubles and wire helpers.
#include "../wear_comms_offload/testing/doubles.h"
#include "../wear_comms_offload/testing/pools.h"
#include "../wear_comms_offload/testing/wire.h"

namespace vek::mf_services::location {
namespace {

namespace wc = wear_comms_offload;
using gnss::LocationMultiplexer;
using gnss::Subscription;
using State = LocationMultiplexer::State;
using Source = LocationMultiplexer::LocationSource;
using wc::testing::Bytes;

constexpr uint64_t kTicksPerSecond = 32768;
constexpr uint64_t kSocketId = 77;
constexpr uint64_t kSession = 0x1234;
constexpr int64_t kGpsToUtcOffsetNs = 315964782LL * 1000000000LL;
constexpr int32_t kLatitudeE7 = 473977000;
constexpr int32_t kLongitudeE7 = 85456000;

// The DSP's location channel: records what the adapter asks of it.
class LocationChannelDouble final : public hardware::adsp::LocationController {
 public:
  void RegisterHandler(Handler*) override {}
  pw::Status SendGnssOpen() override { return pw::OkStatus(); }
  pw::Status SendRegisterEvents(uint64_t mask) override {
    event_mask = mask;
    return pw::OkStatus();
  }
  pw::Status SendStartLocation(uint32_t) override {
    started = true;
    return pw::OkStatus();
  }
  pw::Status SendStopLocation() override {
    started = false;
    event_mask = 0;
    return pw::OkStatus();
  }
  pw::Status SendGnssClose() override { return pw::OkStatus(); }
  void SetEventPublisherService(EventPublisher&) override {}

  bool started = false;
  uint64_t event_mask = 0;
};

// The phone's reading of the MCU's frames: protobuf fields by hand (the
// payload of a oneof member is out of reach of nanopb's callbacks).
struct WireField {
  uint32_t number = 0;
  uint64_t value = 0;  // varints
  Bytes bytes;         // length-delimited fields
};

bool ReadVarint(const Bytes& in, size_t& at, uint64_t& value) {
  value = 0;
  for (int shift = 0; at < in.size() && shift < 64; shift += 7) {
    const uint8_t byte = in[at++];
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

std::vector<WireField> ReadFields(const Bytes& in) {
  std::vector<WireField> fields;
  size_t at = 0;
  while (at < in.size()) {
    uint64_t key = 0;
    if (!ReadVarint(in, at, key)) break;
    WireField field;
    field.number = static_cast<uint32_t>(key >> 3);
    if ((key & 7) == 0) {
      if (!ReadVarint(in, at, field.value)) break;
    } else if ((key & 7) == 2) {
      uint64_t length = 0;
      if (!ReadVarint(in, at, length) || at + length > in.size()) break;
      field.bytes.assign(in.begin() + static_cast<long>(at),
                         in.begin() + static_cast<long>(at + length));
      at += length;
    } else {
      break;
    }
    fields.push_back(std::move(field));
  }
  return fields;
}

// The payload of a request frame to `destination`, if the frame is one.
std::optional<Bytes> RequestPayload(const Bytes& frame, uint32_t destination) {
  if (frame.size() < 4) return std::nullopt;
  for (const WireField& member : ReadFields(Bytes(frame.begin() + 4, frame.end()))) {
    if (member.number != wcomms_WearCommsMessage_mailbox_request_tag) continue;
    std::optional<Bytes> payload;
    bool to_destination = false;
    for (const WireField& field : ReadFields(member.bytes)) {
      if (field.number == 2) to_destination = field.value == destination;
      if (field.number == 5) payload = field.bytes;
    }
    if (to_destination) return payload;
  }
  return std::nullopt;
}

class LocationEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ResetClock();
    host_.Take();
    for (msgframework::Service* service : services()) service->SetRouter(&router_);
    wear_comms_.Setup();
    offload_.Setup();
    location_.Setup();
    location_.location_provider().SetHandlers(
        [this](Subscription s) { consumer_status_.push_back(s); },
        [this](chreGnssLocationEvent* event) {
          delivered_.push_back(*event);
          location_.location_provider().Release(event);
        });
    location_.measurement_provider().SetHandlers([](Subscription) {},
                                                 [](gnss::ChreGnssDataEventWrapper) {});
    Run();
  }

  std::vector<msgframework::Service*> services() {
    return {&wear_comms_, &offload_, &location_, &publisher_};
  }
  // Dispatches everything queued and lets the phone read what was written.
  void Run() {
    for (int round = 0; round < 8; ++round) {
      router_.Run({&wear_comms_, &offload_, &location_, &publisher_});
      if (!PhoneReads()) return;
    }
  }
  void AdvanceSeconds(uint64_t seconds) {
    for (uint64_t i = 0; i < seconds; ++i) {
      hostsim::VirtualClock::Get().AdvanceBy(kTicksPerSecond);
      Run();
    }
  }

  void FromHost(const Bytes& control) {
    interceptor_.InterceptMessage(wc::kWearCommsNanoappId, 1, 0x0042, control.data(),
                                  static_cast<uint32_t>(control.size()), false, 0);
    Run();
  }
  void FromPhone(const Bytes& frame) {
    std::optional<pw::multibuf::MultiBuf> buffer = phone_.frames.AllocateContiguous(frame.size());
    ASSERT_TRUE(buffer.has_value());
    std::memcpy(buffer->ContiguousSpan()->data(), frame.data(), frame.size());
    wear_comms_.SocketReadReceived({kSocketId, std::move(*buffer)});
    Run();
  }
  void PhoneSends(const gnss::offload::testing::Wrapper& wrapper) {
    FromPhone(wc::testing::MessageFrame(gnss::offload::kLocalEndpointId,
                                        gnss::offload::testing::Encode(wrapper)));
  }
  // The phone's end: every write is acknowledged; requests to the location
  // endpoint are decoded, and starts and stops answered with success.
  bool PhoneReads() {
    if (read_ == sockets_.writes.size()) return false;
    while (read_ < sockets_.writes.size()) {
      const Bytes frame = sockets_.writes[read_++];
      wear_comms_.SocketWriteResponse({kSocketId, pw::OkStatus(), std::nullopt});
      if (!linked_) continue;
      const std::optional<Bytes> payload = RequestPayload(frame, gnss::offload::kRemoteEndpointId);
      if (!payload.has_value()) continue;
      gnss::offload::testing::Wrapper request =
          gnss_offload_offload_location_MessageWrapper_init_zero;
      pb_istream_t inner = pb_istream_from_buffer(payload->data(), payload->size());
      if (!pb_decode(&inner, gnss_offload_offload_location_MessageWrapper_fields, &request)) {
        continue;
      }
      const bool start =
          request.which_message == gnss_offload_offload_location_MessageWrapper_request_start_tag;
      const uint8_t data_type = static_cast<uint8_t>(
          start ? request.message.request_start.data_type : request.message.request_stop.data_type);
      const uint64_t id = start ? request.message.request_start.request_id
                                : request.message.request_stop.request_id;
      (start ? starts_ : stops_).push_back(id);
      pending_answers_.push_back(
          gnss::offload::testing::ResponseMessage(start ? 1 : 2, data_type, id, 1));
    }
    // Answers go out after the reads (the service may still be writing).
    std::vector<gnss::offload::testing::Wrapper> answers;
    answers.swap(pending_answers_);
    for (const auto& answer : answers) {
      const Bytes bytes = wc::testing::MessageFrame(gnss::offload::kLocalEndpointId,
                                                    gnss::offload::testing::Encode(answer));
      std::optional<pw::multibuf::MultiBuf> buffer = phone_.frames.AllocateContiguous(bytes.size());
      if (!buffer.has_value()) continue;
      std::memcpy(buffer->ContiguousSpan()->data(), bytes.data(), bytes.size());
      wear_comms_.SocketReadReceived({kSocketId, std::move(*buffer)});
    }
    return true;
  }

  // Authenticated link and the phone's location endpoint looked up.
  void ConnectPhone() {
    FromHost(wc::testing::InitControl());
    FromHost(wc::testing::StartControl(kSession, &challenge_, &reply_));
    wear_comms_.SocketOffloaded({kSocketId, 512, 512, socket_manager::kWearCommsEndpointId});
    Run();
    FromPhone(wc::testing::HandshakeFrame(reply_));
    ASSERT_TRUE(wear_comms_.authenticated());
    FromHost(wc::testing::LookupResponseControl(
        {{"/android/location_service", gnss::offload::kRemoteEndpointId}}));
    linked_ = true;
  }

  // One second of agreeing fixes from whichever engine runs.
  void FeedSecond() {
    const int64_t second = second_++;
    if (channel_.event_mask & hardware::adsp::kLocationEventMaskBit) {
      chreGnssLocationEvent* fix = dsp_pool_.AllocateLocationEvent();
      ASSERT_NE(fix, nullptr);
      fix->timestamp = static_cast<uint64_t>(second * 1000);
      fix->latitude_deg_e7 = kLatitudeE7;
      fix->longitude_deg_e7 = kLongitudeE7;
      fix->accuracy = 3.0f;
      fix->altitude = 420.0f;
      adapter_.HandleLocationEvent(fix);
    }
    if (channel_.event_mask & hardware::adsp::kMeasurementEventMaskBit) {
      gnss::ChreGnssDataEventWrapper data = dsp_pool_.AllocateDataEvent(4);
      ASSERT_NE(data.event, nullptr);
      data.event->measurement_count = 4;
      data.event->clock.time_ns = second * 1000000000LL - kGpsToUtcOffsetNs;
      for (int i = 0; i < 4; ++i) data.measurements[i].c_n0_dbhz = 27.0f;
      adapter_.HandleMeasurementEvent(data);
    }
    Run();
    if (linked_) {
      auto fix = gnss::offload::testing::LocationMessage(second * 1000000000LL, kLatitudeE7 + 20,
                                                         kLongitudeE7 - 20, 4.0f);
      fix.message.gnss_location.altitude_m = 421.0f;
      PhoneSends(fix);
      PhoneSends(gnss::offload::testing::Cn0Message(second * 1000000000LL, 31.0f));
    }
  }
  void FeedFor(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      FeedSecond();
      AdvanceSeconds(1);
    }
  }

  const Bytes challenge_{'a', 'b', 'c'};
  const Bytes reply_{'x', 'y', 'z'};
  wc::testing::RecordingHost& host_ = wc::testing::RecordingHost::Get();
  wc::testing::Pools pools_;
  wc::testing::Pools phone_;
  wc::TxMessageBuilder tx_builder_{pools_.tx_messages, pools_.frames};
  wc::MessageDecoder decoder_{pools_.rx_messages, pools_.frames};
  wc::ControlMessageBuilder control_builder_{pools_.control_messages};
  wc::RemoteEndpointRegistry remotes_{pools_.remote_endpoints};
  wc::TxMessageQueueRegistry queues_{pools_.tx_queues};
  wc::testing::RecordingSocketManager sockets_;
  ::chre::HostLinkInterceptor interceptor_;
  wc::testing::LoopbackRouter router_;
  wc::RequestIdCounter request_ids_;
  wc::Service wear_comms_{{tx_builder_, decoder_, control_builder_, remotes_, queues_, sockets_,
                           &interceptor_, request_ids_}};

  LocationChannelDouble channel_;
  hardware::adsp::StaticGnssEventPool<4> dsp_pool_;
  hardware::adsp::LocationControllerAdapter adapter_{channel_, dsp_pool_};
  hardware::adsp::DspLocationProvider dsp_location_{adapter_, dsp_pool_};
  hardware::adsp::DspMeasurementProvider dsp_measurement_{adapter_, dsp_pool_};

  event_publisher::Service publisher_;
  rpc_services::settings::Setting<bool> opt_out_{"E2eDynamicGnssOptOut", false};
  rpc_services::settings::Setting<long long> mode_{"E2eLocationServiceMode", 3};
  OffloadLocationService offload_{
      wear_comms_, rpc_services::settings::ReadOnlySetting<bool>(opt_out_), publisher_.publisher(),
      "0123456789abcdef0123456789abcdef01234567"};
  std::vector<gnss::LocationTelemetry::Stats> atoms_;
  LocationService location_{dsp_location_,
                            dsp_measurement_,
                            offload_.location_provider(),
                            offload_.measurement_provider(),
                            rpc_services::settings::ReadOnlySetting<long long>(mode_),
                            [this](const gnss::LocationTelemetry::Stats& stats) {
                              atoms_.push_back(stats);
                              return true;
                            }};

  size_t read_ = 0;
  bool linked_ = false;
  std::vector<gnss::offload::testing::Wrapper> pending_answers_;
  std::vector<uint64_t> starts_;
  std::vector<uint64_t> stops_;
  std::vector<Subscription> consumer_status_;
  std::vector<chreGnssLocationEvent> delivered_;
  int64_t second_ = 1700000000;
};

TEST_F(LocationEndToEnd, SmartModeSwitchesToThePhoneAndBackOnALinkDrop) {
  ConnectPhone();
  publisher_.PublishEvent(event_publisher::ExerciseTypeEvent{0, 1, 0});
  Run();
  location_.location_provider().DoUpdateSubscription(Subscription::kOn, std::chrono::seconds(1));
  Run();
  ASSERT_EQ(consumer_status_, std::vector{Subscription::kOn});
  EXPECT_EQ(location_.location_multiplexer().state(), State::kLocal);
  // Both streams asked the phone to start; ids count from 1 on this link.
  ASSERT_EQ(starts_.size(), 2u);
  EXPECT_EQ(starts_[0], 1u);
  EXPECT_EQ(offload_.location_controller().state(),
            gnss::offload::OffloadController::State::kActive);

  FeedFor(31);
  EXPECT_EQ(location_.location_multiplexer().state(), State::kLocalEvaluatingOffload);
  ASSERT_FALSE(delivered_.empty());
  EXPECT_EQ(delivered_.back().reserved[0], 1);
  EXPECT_EQ(delivered_.back().latitude_deg_e7, kLatitudeE7);

  FeedFor(1);
  EXPECT_EQ(location_.location_multiplexer().state(), State::kOffload);
  EXPECT_EQ(location_.measurement_multiplexer().state(), State::kOffload);
  EXPECT_EQ(location_.location_source(), Source::kOffload);
  EXPECT_FALSE(channel_.started);  // the receiver is off
  delivered_.clear();
  FeedFor(178);
  EXPECT_EQ(location_.location_multiplexer().state(), State::kOffload);
  ASSERT_FALSE(delivered_.empty());
  EXPECT_EQ(delivered_.back().reserved[0], 2);
  EXPECT_EQ(delivered_.back().latitude_deg_e7, kLatitudeE7 + 20);
  FeedFor(2);
  EXPECT_EQ(location_.location_multiplexer().state(), State::kOffloadMonitoring);
  EXPECT_TRUE(channel_.started);  // the receiver runs again while monitoring

  // The link drops: the offload streams report unsubscribed, both fall back.
  wear_comms_.SocketClosed({kSocketId, 0x13});
  Run();
  EXPECT_EQ(location_.location_multiplexer().state(), State::kForcedLocal);
  EXPECT_EQ(location_.measurement_multiplexer().state(), State::kForcedLocal);
  EXPECT_EQ(location_.location_source(), Source::kLocal);
  linked_ = false;
  delivered_.clear();
  FeedFor(2);
  ASSERT_FALSE(delivered_.empty());
  EXPECT_EQ(delivered_.back().reserved[0], 1);

  // Five minutes after start-up the location-service atom goes out.
  EXPECT_TRUE(atoms_.empty());
  AdvanceSeconds(300 - 214 + 1);
  ASSERT_EQ(atoms_.size(), 1u);
  EXPECT_EQ(atoms_[0].transitions_to_offload, 1);
  EXPECT_EQ(atoms_[0].transitions_to_local, 2);
  EXPECT_GT(atoms_[0].offload_time_ms, 180000);
  EXPECT_GT(atoms_[0].mean_offload_cn0, 30.0f);
  EXPECT_LT(atoms_[0].mean_horizontal_distance, 10.0f);
}

}  // namespace
}  // namespace vek::mf_services::location
