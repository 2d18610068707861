// The location channel, its session restore and the context hub's adapter
// against the simulated DSP's location client.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "adsp_rpc.pb.h"
#include "gtest/gtest.h"
#include "pb_encode.h"
#include "pw_log/host_sink.h"
#include "rpc_call.h"
#include "testing/adsp_fixture.h"
#include "vek/hardware/adsp/location_channel.h"
#include "vek/hardware/adsp/location_controller_adapter.h"
#include "vek/hardware/adsp/location_rpc_service.h"
#include "vek/hardware/adsp/system_channel.h"

namespace vek::hardware::adsp {
namespace {

// Drives a location channel through a simulated link: requests run inside the link's Run, messages
// from the DSP side are queued and then delivered by Pump, and the checks read back captured
// fragments, counters, logs and what the handler received. The fixture's channel, sink and event
// pool are shared by most cases, so a case that swaps the handler or the registered channel puts
// the fixture's own back before its locals go. Events come out of a small fixed pool, and whoever
// receives one has to give it back. The adapter cases put hub callbacks on top, and the last two
// replace the channel with stub controllers.
constexpr uint8_t kMeasurementId = 134;

// Keeps what the channel delivers and gives it back to the pool.
struct EventSink : LocationController::Handler {
  // The sink keeps a reference to the pool, so the pool has to outlive it.
  explicit EventSink(GnssEventAllocator& pool) : pool(pool) {}
  void HandleLocationEvent(chreGnssLocationEvent* event) override {
    // Copied by value before the give-back, because the pool may reuse the slot once it is freed.
    locations.push_back(*event);
    pool.Free(event);
  }
  void HandleMeasurementEvent(gnss::ChreGnssDataEventWrapper event) override {
    measurement_counts.push_back(event.event->measurement_count);
    // A data event may carry no measurements, so the array is read only when the count says there
    // is a first entry. This too has to happen before Free.
    if (event.event->measurement_count > 0) last_svid = event.measurements[0].svid;
    pool.Free(event);
  }
  GnssEventAllocator& pool;
  std::vector<chreGnssLocationEvent> locations;
  std::vector<int> measurement_counts;
  int last_svid = 0;
};

// An allocator with nothing to give.
struct EmptyAllocator : GnssEventAllocator {
  // A null event, and below an empty wrapper, is how an allocator reports that it has nothing
  // left. The Free overloads can be empty since nothing was handed out.
  chreGnssLocationEvent* AllocateLocationEvent() override { return nullptr; }
  gnss::ChreGnssDataEventWrapper AllocateDataEvent(size_t) override { return {}; }
  void Free(chreGnssLocationEvent*) override {}
  void Free(gnss::ChreGnssDataEventWrapper) override {}
};

// Builds an event header followed by total_measurements records. The count written into the header
// is a separate argument, so a message can claim more or fewer measurements than it carries: (10,
// 2) claims ten and holds two.
std::vector<uint8_t> MeasurementMessage(uint8_t count, size_t total_measurements) {
  std::vector<uint8_t> m(sizeof(chreGnssDataEvent) +
                         total_measurements * sizeof(chreGnssMeasurement));
  m[1] = count;
  for (size_t i = 0; i < total_measurements; ++i) {
    chreGnssMeasurement measurement{};
    // Ids start at 5 and rise by one, so an id of 5 at the receiver shows that the first record
    // was read from the right offset and not from zeroed memory.
    measurement.svid = static_cast<int16_t>(i + 5);
    std::memcpy(&m[sizeof(chreGnssDataEvent) + i * sizeof(measurement)], &measurement,
                sizeof(measurement));
  }
  return m;
}

// One location-channel fragment from the DSP.
std::vector<uint8_t> Fragment(uint8_t id, uint8_t number, uint8_t count, uint16_t total,
                              const std::vector<uint8_t>& payload) {
  // Header bytes not set below stay zero. Fragment numbers are 1-based, and total is the size of
  // the whole message, not of this piece.
  std::vector<uint8_t> f(kLocationHeaderBytes + payload.size(), 0);
  std::memcpy(&f[4], &total, 2);
  f[6] = 16;
  f[7] = id;
  f[8] = number;
  f[9] = count;
  // The length field is one byte, so a payload above 255 bytes would be cut to its low eight bits
  // here.
  f[10] = static_cast<uint8_t>(payload.size());
  std::copy(payload.begin(), payload.end(), f.begin() + kLocationHeaderBytes);
  return f;
}

class LocationTest : public ::testing::Test {
 protected:
  // The channel and its handler are registered before the link starts, so traffic finds both in
  // place.
  void SetUp() override {
    channel_.Register();
    channel_.RegisterHandler(&sink_);
    link_.Start();
  }

  // Declaration order matters: the sink needs the pool, and the channel needs both the link and
  // the pool. Destruction runs in reverse, so the channel goes first.
  testing::AdspLink link_;
  // Two slots: a handler that holds two location events makes the next location allocation fail,
  // which the high-water test relies on.
  StaticGnssEventPool<2> pool_;
  EventSink sink_{pool_};
  LocationChannel channel_{link_.adsp(), pool_};
};

TEST_F(LocationTest, MessagesAreCutInto244ByteFragments) {
  std::vector<uint8_t> payload(600);
  // Since 7 is odd the pattern repeats only every 256 bytes, not every 244, so swapped or repeated
  // fragments change the joined result. Byte 0 is 0, while byte 244 is 1708 mod 256 = 172.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(link_.Run([&] { return channel_.SendData(220, payload.data(), payload.size()); }),
            pw::OkStatus());
  auto fragments = link_.dsp().LocationFragments();
  ASSERT_EQ(fragments.size(), 3u);
  std::vector<uint8_t> joined;
  // 600 = 244 + 244 + 112: full fragments first, the remainder last.
  const size_t sizes[] = {244, 244, 112};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(fragments[i].payload.size(), sizes[i]);
    EXPECT_EQ(fragments[i].total, 600);
    EXPECT_EQ(fragments[i].number, i + 1);
    EXPECT_EQ(fragments[i].count, 3);
    // The transaction number belongs to the message, not the fragment: all three pieces carry 0,
    // and the next message below carries 1.
    EXPECT_EQ(fragments[i].transaction, 0u);
    joined.insert(joined.end(), fragments[i].payload.begin(), fragments[i].payload.end());
  }
  EXPECT_EQ(joined, payload);

  link_.dsp().ClearReceived();
  // An open request has no payload but still goes out as one fragment, numbered 1 of 1, rather
  // than as none.
  EXPECT_EQ(link_.Run([&] { return channel_.SendGnssOpen(); }), pw::OkStatus());
  fragments = link_.dsp().LocationFragments();
  ASSERT_EQ(fragments.size(), 1u);
  EXPECT_EQ(fragments[0].count, 1);
  EXPECT_EQ(fragments[0].number, 1);
  EXPECT_TRUE(fragments[0].payload.empty());
  EXPECT_EQ(fragments[0].transaction, 1u);
  // A null pointer with a non-zero length is refused. The call is made outside Run because it has
  // no answer to wait for.
  EXPECT_EQ(channel_.SendData(1, nullptr, 3), pw::Status::InvalidArgument());
}

TEST_F(LocationTest, ResponseStatusesMapToStatus) {
  const std::pair<uint8_t, pw::Status> cases[] = {{0, pw::OkStatus()},
                                                  {1, pw::Status::InvalidArgument()},
                                                  {3, pw::Status::FailedPrecondition()},
                                                  {5, pw::Status::Unavailable()},
                                                  {15, pw::Status::Unimplemented()},
                                                  {19, pw::Status::DeadlineExceeded()},
                                                  {18, pw::Status::Internal()},
                                                  {14, pw::Status::ResourceExhausted()},
                                                  {16, pw::Status::Aborted()},
                                                  {21, pw::Status::Unknown()}};
  for (const auto& [dsp_status, expected] : cases) {
    // The simulated DSP answers the next request with this status, so it has to be set before the
    // request is sent.
    link_.dsp().SetLocationStatus(dsp_status);
    EXPECT_EQ(link_.Run([&] { return channel_.SendGetGnssPdrMode(); }), expected)
        << int{dsp_status};
  }
}

TEST_F(LocationTest, LateResponsesAreStaleOrAsynchronous) {
  pw::log_host::ScopedCapture logs;
  link_.dsp().SetLocationAnswers(false);
  EXPECT_EQ(link_.Run([&] { return channel_.SendStartLocation(1000); }, 10),
            pw::Status::DeadlineExceeded());
  EXPECT_TRUE(logs.Contains("Timeout waiting for response to MsgID: 0x0022"));
  // A start that got no answer leaves no session behind, so there would be nothing to restore
  // after a restart.
  EXPECT_FALSE(channel_.session_active());
  // The late answer to LocationStart is stale ...
  link_.dsp().SendLocationMessage(34, {0, 0, 0, 0});
  link_.Pump();
  // 0x22 is the 34 sent above. With no request waiting, the message is counted as stale instead of
  // being kept for the next caller.
  EXPECT_TRUE(logs.Contains("Stale or unexpected response packet received with MsgID: 0x22"));
  EXPECT_EQ(channel_.counters().stale_responses, 1u);
  // ... and answers no later request.
  EXPECT_EQ(link_.Run([&] { return channel_.SendStartLocation(1000); }, 10),
            pw::Status::DeadlineExceeded());
  // A late 1 is the DSP's own open.
  link_.dsp().SendLocationMessage(1, {0, 0, 0, 0});
  link_.Pump();
  EXPECT_TRUE(logs.Contains("Asynchronous Location Service Open received from ADSP"));
  EXPECT_TRUE(channel_.service_open());
}

TEST_F(LocationTest, SessionIsRestoredAfterTheDspRestarts) {
  pw::log_host::ScopedCapture logs;
  // Open, event mask and interval are set up in turn, because the restore message has to reproduce
  // the last two without a new request from the caller.
  ASSERT_EQ(link_.Run([&] { return channel_.SendGnssOpen(); }), pw::OkStatus());
  ASSERT_EQ(link_.Run([&] { return channel_.SendRegisterEvents(0x1000001); }), pw::OkStatus());
  ASSERT_EQ(link_.Run([&] { return channel_.SendStartLocation(2000); }), pw::OkStatus());
  EXPECT_TRUE(channel_.session_active());
  // Drops the three setup requests from the record, so what is captured after the restart is the
  // channel's own doing.
  link_.dsp().ClearReceived();

  link_.dsp().Restart();  // the client closes, then opens again
  link_.Pump();
  EXPECT_TRUE(logs.Contains("Close during active session. Prepare to restore"));
  EXPECT_TRUE(logs.Contains("Enqueue ReSync Packet to ADSP"));
  const auto fragments = link_.dsp().LocationFragments();
  // The restore is a single message of 12 bytes: the 8-byte event mask, then the 4-byte interval.
  // It takes the place of separate register and start messages.
  ASSERT_EQ(fragments.size(), 1u);
  EXPECT_EQ(fragments[0].id, 3);
  ASSERT_EQ(fragments[0].payload.size(), 12u);
  uint64_t mask;
  uint32_t interval;
  // Copied out with memcpy because the payload is a byte buffer, and the fields in it have no
  // promised alignment.
  std::memcpy(&mask, fragments[0].payload.data(), 8);
  std::memcpy(&interval, fragments[0].payload.data() + 8, 4);
  EXPECT_EQ(mask, 0x1000001u);
  EXPECT_EQ(interval, 2000u);
  EXPECT_TRUE(logs.Contains("Successfully restored location session"));
  EXPECT_TRUE(channel_.session_active());
  EXPECT_FALSE(channel_.restore_pending());
}

TEST_F(LocationTest, MeasurementMessagesAreReassembledInOrder) {
  // 40 measurements: 56 + 2560 bytes in 11 fragments.
  link_.dsp().SendLocationMessage(kMeasurementId, MeasurementMessage(40, 40));
  link_.Pump();
  ASSERT_EQ(sink_.measurement_counts, (std::vector<int>{40}));
  EXPECT_EQ(sink_.last_svid, 5);

  // Fragments 1, 2 and 4 of 4: dropped at 4.
  const std::vector<uint8_t> part(200, 1);
  for (uint8_t number : {1, 2, 4}) {
    const auto f = Fragment(kMeasurementId, number, 4, 800, part);
    // Queued as a raw fragment, since the gap needs control over each fragment number;
    // SendLocationMessage takes a whole message.
    link_.dsp().Queue(kLocationChannel, f.data(), f.size());
  }
  link_.Pump();
  // Still the one event from the complete message above; the broken one delivered nothing, not
  // even a partial event.
  EXPECT_EQ(sink_.measurement_counts.size(), 1u);
  EXPECT_EQ(channel_.counters().dropped_messages, 1u);
}

TEST_F(LocationTest, BadMeasurementMessagesAreDroppedWhole) {
  pw::log_host::ScopedCapture logs;
  struct Case {
    const char* what;
    std::vector<uint8_t> message;
  };
  // Sizes follow from a 56-byte header and 64 bytes a measurement. 129 of them make 56 + 8256 =
  // 8312 bytes, over the buffer. A count of 10 needs 696 bytes where the message has 184. Twenty
  // bytes do not even hold the header.
  const Case cases[] = {
      // 129 measurements do not fit the 8248-byte buffer.
      {"beyond the buffer", MeasurementMessage(129, 129)},
      // The count claims more measurements than the message carries.
      {"count beyond the message", MeasurementMessage(10, 2)},
      {"shorter than the event", std::vector<uint8_t>(20, 0)},
  };
  uint32_t dropped = 0;
  for (const Case& c : cases) {
    link_.dsp().SendLocationMessage(kMeasurementId, c.message);
    link_.Pump();
    // The counter is cumulative, so the expected value rises by exactly one per case: 1, 2, 3. A
    // message counted twice, or once for each fragment, would fail here.
    EXPECT_EQ(channel_.counters().dropped_messages, ++dropped) << c.what;
  }
  EXPECT_TRUE(sink_.measurement_counts.empty());
  // The channel goes on: the next good message arrives.
  link_.dsp().SendLocationMessage(kMeasurementId, MeasurementMessage(128, 128));
  link_.Pump();
  // 128 measurements make 56 + 8192 = 8248 bytes and fill the buffer exactly, so this checks the
  // upper limit as well as the recovery.
  EXPECT_EQ(sink_.measurement_counts, (std::vector<int>{128}));
}

TEST_F(LocationTest, LocationEventsReachTheHandlerAndStopTheTtffClock) {
  ASSERT_EQ(link_.Run([&] { return channel_.SendStartLocation(1000); }), pw::OkStatus());
  // The clock counts 32768 ticks a second, so this is five seconds. It has to be advanced after
  // the start and before the event is pumped, as that span is what gets measured.
  hostsim::VirtualClock::Get().AdvanceBy(5 * 32768);
  chreGnssLocationEvent event{};
  event.latitude_deg_e7 = 473976000;
  std::vector<uint8_t> bytes(sizeof(event));
  std::memcpy(bytes.data(), &event, sizeof(event));
  link_.dsp().SendLocationMessage(36, bytes);
  link_.dsp().SendLocationMessage(36, std::vector<uint8_t>(47, 0));  // wrong size: dropped
  link_.Pump();
  ASSERT_EQ(sink_.locations.size(), 1u);
  EXPECT_EQ(sink_.locations[0].latitude_deg_e7, 473976000);
  // An assertion, not an expectation, because the next line dereferences the optional.
  ASSERT_TRUE(channel_.GetLastTtff().has_value());
  EXPECT_FLOAT_EQ(*channel_.GetLastTtff(), 5.0f);
}

TEST_F(LocationTest, EventsWithoutAnAllocationAreDroppedAndCounted) {
  EmptyAllocator empty;
  // A second channel on the same link, differing from the fixture's in its allocator. The handler
  // is the usual sink, so anything delivered by mistake would show there.
  LocationChannel channel(link_.adsp(), empty);
  channel.RegisterHandler(&sink_);
  channel.Register();  // takes over channel 1
  chreGnssLocationEvent event{};
  std::vector<uint8_t> bytes(sizeof(event));
  link_.dsp().SendLocationMessage(36, bytes);
  link_.dsp().SendLocationMessage(kMeasurementId, MeasurementMessage(3, 3));
  link_.Pump();
  EXPECT_TRUE(sink_.locations.empty());
  EXPECT_TRUE(sink_.measurement_counts.empty());
  // One failure for the location event and one for the measurement event: both kinds share this
  // counter.
  EXPECT_EQ(channel.counters().allocation_failures, 2u);
  // The local channel is destroyed at the end of this test, before the link, so the fixture's
  // channel takes the registration back first.
  channel_.Register();
}

// The pool's high-water marks: events the handler still holds count, events
// given back do not, and a second give-back of the same event changes nothing.
TEST_F(LocationTest, ThePoolKeepsTheMostEventsEverHeldAtOnce) {
  // Unlike the fixture's sink, this handler keeps the pointers, so the events stay allocated until
  // the test gives them back.
  struct HoldingSink : LocationController::Handler {
    void HandleLocationEvent(chreGnssLocationEvent* event) override { held.push_back(event); }
    void HandleMeasurementEvent(gnss::ChreGnssDataEventWrapper event) override {
      measurements.push_back(event);
    }
    std::vector<chreGnssLocationEvent*> held;
    std::vector<gnss::ChreGnssDataEventWrapper> measurements;
  } holder;
  channel_.RegisterHandler(&holder);
  const std::vector<uint8_t> location(sizeof(chreGnssLocationEvent), 0);
  link_.dsp().SendLocationMessage(36, location);
  link_.dsp().SendLocationMessage(36, location);
  // Two records but a count of 1: a message longer than its count needs is accepted and still
  // yields one event.
  link_.dsp().SendLocationMessage(kMeasurementId, MeasurementMessage(1, 2));
  link_.Pump();
  ASSERT_EQ(holder.held.size(), 2u);
  ASSERT_EQ(holder.measurements.size(), 1u);
  for (auto* event : holder.held) pool_.Free(event);
  // The second give-back of the same event. It comes before the clear below because it still needs
  // the pointer.
  pool_.Free(holder.held[0]);
  pool_.Free(holder.measurements[0]);
  holder.held.clear();
  link_.dsp().SendLocationMessage(36, location);
  link_.Pump();
  ASSERT_EQ(holder.held.size(), 1u);
  // One location event is held at this point, yet the peak stays at the 2 held earlier: it records
  // the most, not the current number.
  EXPECT_EQ(pool_.location_peak(), 2u);
  EXPECT_EQ(pool_.data_peak(), 1u);
  // Held to the pool's size again: the double give-back was counted once, so
  // the mark stays 2, and the event beyond is refused.
  link_.dsp().SendLocationMessage(36, location);
  link_.dsp().SendLocationMessage(36, location);
  link_.Pump();
  // One event was already held, so the first of the two new ones takes the last slot and the
  // second finds none.
  EXPECT_EQ(holder.held.size(), 2u);
  EXPECT_EQ(pool_.location_peak(), 2u);
  EXPECT_EQ(channel_.counters().allocation_failures, 1u);
  for (auto* event : holder.held) pool_.Free(event);
  // The holder is a local and goes before the channel does, so the channel must not keep pointing
  // to it.
  channel_.RegisterHandler(&sink_);
}

TEST_F(LocationTest, LocationServiceStartsALocationSession) {
  LocationService service(channel_);
  rpc_services::test::RpcCaller caller;
  caller.server().RegisterService(service);
  adsp_Location_StartLocationRequest request = {1500};
  std::vector<std::byte> bytes(16);
  pb_ostream_t stream =
      pb_ostream_from_buffer(reinterpret_cast<pb_byte_t*>(bytes.data()), bytes.size());
  ASSERT_TRUE(pb_encode(&stream, &adsp_Location_StartLocationRequest_msg, &request));
  // Trimmed to the encoded length, so the unused zero bytes of the buffer are not sent as part of
  // the request.
  bytes.resize(stream.bytes_written);
  // The RPC runs inside Run because its handler sends a request over the channel and has to wait
  // for the DSP's answer.
  const auto answer = link_.Run([&] {
    return caller.Call(LocationService::kServiceId, pw::rpc::internal::Hash("StartLocation"),
                       bytes);
  });
  EXPECT_EQ(answer.status(), pw::OkStatus());
  EXPECT_TRUE(channel_.session_active());
  const auto fragments = link_.dsp().LocationFragments();
  ASSERT_EQ(fragments.size(), 1u);
  EXPECT_EQ(fragments[0].id, 34);
  uint32_t interval;
  std::memcpy(&interval, fragments[0].payload.data(), 4);
  // The interval from the RPC request reaches the DSP unchanged, as the first four payload bytes
  // of message 34.
  EXPECT_EQ(interval, 1500u);
}

// The context hub's GNSS platform, as a double: records the callbacks.
struct GnssPlatformDouble {
  std::vector<bool> location_status;
  std::vector<int32_t> latitudes;
  std::vector<bool> measurement_status;
  // Has to be set before the first event arrives, since both data handlers give their events back
  // through it.
  GnssEventAllocator* pool = nullptr;

  // The handlers capture this object and read pool when they are called, not now. They must not be
  // called once this object is gone.
  void Attach(GnssProvider& provider) {
    provider.DoSetLocationHandlers([this](bool on) { location_status.push_back(on); },
                                   [this](chreGnssLocationEvent* event) {
                                     latitudes.push_back(event->latitude_deg_e7);
                                     pool->Free(event);
                                   });
    provider.DoSetMeasurementHandlers(
        [this](bool on) { measurement_status.push_back(on); },
        [this](gnss::ChreGnssDataEventWrapper event) { pool->Free(event); });
  }
};

TEST_F(LocationTest, AdapterTurnsSubscriptionsIntoRequests) {
  LocationControllerAdapter adapter(channel_, pool_);
  GnssPlatformDouble hub;
  hub.pool = &pool_;
  hub.Attach(adapter);
  using Ticks = chrono::SteadyClock::duration;
  link_.Run([&] {
    // 32768 ticks are one second, so this asks for 1000 ms. The 16384 ticks below ask for 500 ms.
    adapter.DoUpdateLocationSubscription(true, Ticks(32768));
    return 0;
  });
  link_.Run([&] {
    adapter.DoUpdateMeasurementSubscription(true, Ticks(16384));
    return 0;
  });
  auto fragments = link_.dsp().LocationFragments();
  ASSERT_EQ(fragments.size(), 4u);
  uint64_t mask;
  uint32_t interval;
  // Fragments 2 and 3 belong to the second subscription: first the event mask, now with both bits,
  // then the start with its interval, 16384 * 1000 / 32768 = 500.
  std::memcpy(&mask, fragments[2].payload.data(), 8);
  std::memcpy(&interval, fragments[3].payload.data(), 4);
  EXPECT_EQ(fragments[2].id, 33);
  EXPECT_EQ(mask, kLocationEventMaskBit | kMeasurementEventMaskBit);
  EXPECT_EQ(fragments[3].id, 34);
  EXPECT_EQ(interval, 500u);
  // The DSP's OK does not confirm a subscription to the hub; that waits for data.
  EXPECT_TRUE(hub.location_status.empty());

  // The first event confirms the subscription, then is delivered.
  chreGnssLocationEvent event{};
  event.latitude_deg_e7 = 12345;
  std::vector<uint8_t> bytes(sizeof(event));
  std::memcpy(bytes.data(), &event, sizeof(event));
  link_.dsp().SendLocationMessage(36, bytes);
  link_.dsp().SendLocationMessage(36, bytes);
  link_.Pump();
  // Two events arrived but the status was reported once: only the first one finds the subscription
  // unconfirmed.
  EXPECT_EQ(hub.location_status, (std::vector<bool>{true}));
  EXPECT_EQ(hub.latitudes, (std::vector<int32_t>{12345, 12345}));

  link_.dsp().ClearReceived();
  link_.Run([&] {
    adapter.DoUpdateLocationSubscription(false, Ticks(0));
    adapter.DoUpdateMeasurementSubscription(false, Ticks(0));
    return 0;
  });
  EXPECT_EQ(hub.location_status, (std::vector<bool>{true, false}));
  // No measurement event ever came, so there is no true before this false. Cancelling is reported
  // at once, without waiting for the DSP to send anything.
  EXPECT_EQ(hub.measurement_status, (std::vector<bool>{false}));
  fragments = link_.dsp().LocationFragments();
  ASSERT_FALSE(fragments.empty());
  // With both subscriptions gone the last message is the stop, 35. Only the last is checked, as
  // other messages may come before it.
  EXPECT_EQ(fragments.back().id, 35);
}

TEST_F(LocationTest, FailedSubscriptionIsDropped) {
  LocationControllerAdapter adapter(channel_, pool_);
  GnssPlatformDouble hub;
  hub.pool = &pool_;
  hub.Attach(adapter);
  link_.dsp().SetLocationStatus(4);
  link_.Run([&] {
    adapter.DoUpdateLocationSubscription(true, chrono::SteadyClock::duration(32768));
    return 0;
  });
  // A refused request is reported to the hub as false straight away, because no event will follow
  // to settle it.
  EXPECT_EQ(hub.location_status, (std::vector<bool>{false}));
  // Not pending: subscribing again is allowed.
  link_.dsp().SetLocationStatus(0);
  link_.Run([&] {
    adapter.DoUpdateLocationSubscription(true, chrono::SteadyClock::duration(32768));
    return 0;
  });
  // The retry adds no second false: it was accepted and now waits for its first event. Had the
  // failed one stayed pending, the retry would have hit the adapter's fatal check.
  EXPECT_EQ(hub.location_status, (std::vector<bool>{false}));
}

// The DSP sends a location event while a request of the adapter waits for
// its answer (here: the measurement subscription's start, with location
// already running). The link's thread delivers the event to the hub during
// the wait; held up behind the request, it could not bring the answer queued
// after the event, and the request would miss its deadline.
TEST(LocationAdapterTest, AnEventArrivingDuringARequestIsDeliveredWhileTheRequestWaits) {
  StaticGnssEventPool<2> pool;
  struct LinkDuringStart : LocationController {
    LocationControllerAdapter* adapter = nullptr;
    GnssEventAllocator* pool = nullptr;
    int starts = 0;
    bool delivered_during_request = false;
    std::thread link;
    void RegisterHandler(Handler*) override {}
    pw::Status SendGnssOpen() override { return pw::OkStatus(); }
    pw::Status SendRegisterEvents(uint64_t) override { return pw::OkStatus(); }
    pw::Status SendStartLocation(uint32_t) override {
      // The first start belongs to the location subscription and returns at once. The second comes
      // from the measurement subscription and is the request that is held open.
      if (++starts < 2) return pw::OkStatus();
      // Shared with the thread, so the promise still exists when the event is handled only after
      // this function has timed out and returned.
      auto handled = std::make_shared<std::promise<void>>();
      std::future<void> done = handled->get_future();
      link = std::thread([this, handled] {
        chreGnssLocationEvent* event = pool->AllocateLocationEvent();
        event->latitude_deg_e7 = 2;
        // Called from the other thread while the adapter's own request is still on the stack below
        // DoUpdateMeasurementSubscription. If the adapter held a lock across the request that this
        // path also needs, the wait would run its full ten seconds.
        adapter->HandleLocationEvent(event);
        handled->set_value();
      });
      // A bound, not a timing: the event is either delivered at once or held
      // until this request returns.
      delivered_during_request =
          done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
      return pw::OkStatus();
    }
    pw::Status SendStopLocation() override { return pw::OkStatus(); }
    pw::Status SendGnssClose() override { return pw::OkStatus(); }
    void SetEventPublisherService(EventPublisher&) override {}
  } controller;
  LocationControllerAdapter adapter(controller, pool);
  // The adapter needs the controller to be built and the controller needs the adapter to deliver
  // events, so these pointers are filled in afterwards, before the first subscription.
  controller.adapter = &adapter;
  controller.pool = &pool;
  GnssPlatformDouble hub;
  hub.pool = &pool;
  hub.Attach(adapter);
  using Ticks = chrono::SteadyClock::duration;
  adapter.DoUpdateLocationSubscription(true, Ticks(32768));
  chreGnssLocationEvent* first = pool.AllocateLocationEvent();
  first->latitude_deg_e7 = 1;
  // Confirms the location subscription, so the event in the second start meets a running one and
  // adds no further status.
  adapter.HandleLocationEvent(first);

  adapter.DoUpdateMeasurementSubscription(true, Ticks(32768));
  // Joined before the results are read, since the thread writes to the hub's vectors. The join
  // also lets a delayed event finish, and a thread still joinable at destruction would end the
  // program.
  controller.link.join();
  EXPECT_TRUE(controller.delivered_during_request);
  EXPECT_EQ(hub.latitudes, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(hub.location_status, (std::vector<bool>{true}));
  // The measurement start succeeded, but without a measurement event it remains unconfirmed and
  // unreported.
  EXPECT_TRUE(hub.measurement_status.empty());
}

TEST(LocationAdapterDeathTest, MisuseIsFatal) {
  StaticGnssEventPool<1> pool;
  // Accepts each request, so a failure below comes from the adapter's own checks and not from a
  // refused request.
  struct NoController : LocationController {
    void RegisterHandler(Handler*) override {}
    pw::Status SendGnssOpen() override { return pw::OkStatus(); }
    pw::Status SendRegisterEvents(uint64_t) override { return pw::OkStatus(); }
    pw::Status SendStartLocation(uint32_t) override { return pw::OkStatus(); }
    pw::Status SendStopLocation() override { return pw::OkStatus(); }
    pw::Status SendGnssClose() override { return pw::OkStatus(); }
    void SetEventPublisherService(EventPublisher&) override {}
  } controller;
  LocationControllerAdapter adapter(controller, pool);
  // No handlers are attached yet, which is fatal for both kinds of subscription. A death test runs
  // its statement in a child process, so the adapter in this process is unchanged afterwards.
  EXPECT_DEATH(adapter.DoUpdateLocationSubscription(true, chrono::SteadyClock::duration(1)),
               "Check failed: LocationHandlersSet\\(\\)");
  EXPECT_DEATH(adapter.DoUpdateMeasurementSubscription(true, chrono::SteadyClock::duration(1)),
               "Check failed: MeasurementHandlersSet\\(\\)");
  GnssPlatformDouble hub;
  hub.pool = &pool;
  hub.Attach(adapter);
  // Runs in this process and succeeds, but no event arrives to confirm it. The subscription is
  // therefore still pending when the next one is tried.
  adapter.DoUpdateLocationSubscription(true, chrono::SteadyClock::duration(1));
  EXPECT_DEATH(adapter.DoUpdateLocationSubscription(true, chrono::SteadyClock::duration(1)),
               "Check failed: !location_data_pending_. Attempted to subscribe to location data "
               "with pending subscription.");
}

}  // namespace
}  // namespace vek::hardware::adsp
