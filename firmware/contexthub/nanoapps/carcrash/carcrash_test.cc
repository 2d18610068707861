// The car crash nanoapp on the nanoapp harness: a synthesised 400 Hz
// accelerometer with known truth, GNSS fixes and activity results on the
// virtual clock; host requests as the clients encode them, host messages as
// protoc reads them.

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "carcrash.pb.h"
#include "carcrash/carcrash_app.h"
#include "carcrash/config.h"
#include "carcrash/message.h"
#include "carcrash/sensor_checks.h"
#include "chre.h"
#include "chre/util/singleton.h"
#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "minion/nano_minion.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/host_sink.h"

namespace {

using chre::kCarCrashAppId;
using nanoapp_test::Harness;

// Written in hex here, but the log prints endpoints in decimal: 0x50 shows up as 80 and 0x51 as
// 81.
constexpr uint16_t kSafetyEndpoint = 0x50;
constexpr uint16_t kSecondSafetyEndpoint = 0x51;
constexpr uint16_t kPlatformEndpoint = 0x60;
constexpr uint16_t kOtherEndpoint = 0x70;
// 1 s / 400 samples = 2.5 ms.
constexpr uint64_t kIntervalNs = 2'500'000;
constexpr float kG = 9.81f;

// --- Host side encoders ---

struct Bytes {
  // A nanopb callback reads this through a pointer, so the object has to live until pb_encode()
  // has returned.
  std::vector<uint8_t> data;
};

// The tag goes first, then pb_encode_string() adds the length and the data. Inside a submessage
// nanopb runs the callback twice, once to measure and once to write, so it must produce the same
// bytes each time and change nothing.
bool WriteBytes(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  const auto* bytes = static_cast<const Bytes*>(*arg);
  return pb_encode_tag_for_field(stream, field) &&
         pb_encode_string(stream, bytes->data.data(), bytes->data.size());
}

template <typename T>
std::vector<uint8_t> Encode(const pb_msgdesc_t* fields, const T& message) {
  // 4096 bytes is the largest message a test can encode. A longer one makes pb_encode() fail,
  // which is recorded as a test failure, and the result is then cut to what was written.
  std::vector<uint8_t> out(4096);
  pb_ostream_t stream = pb_ostream_from_buffer(out.data(), out.size());
  EXPECT_TRUE(pb_encode(&stream, fields, &message));
  out.resize(stream.bytes_written);
  return out;
}

// An enable request carrying `config` (only the fields set in it).
std::vector<uint8_t> EnableRequest(const carcrash_CarCrashConfig& config) {
  // The configuration is a bytes field of the request, not a typed submessage, so it is serialised
  // on its own first. `bytes` is a local that the request points to, which works because Encode()
  // finishes before this function returns.
  Bytes bytes{Encode(carcrash_CarCrashConfig_fields, config)};
  carcrash_CarCrashRequest request = carcrash_CarCrashRequest_init_zero;
  request.has_enable_request = true;
  request.enable_request.config.funcs.encode = &WriteBytes;
  request.enable_request.config.arg = &bytes;
  return Encode(carcrash_CarCrashRequest_fields, request);
}

std::vector<uint8_t> DisableRequest() {
  carcrash_CarCrashRequest request = carcrash_CarCrashRequest_init_zero;
  // The presence flag alone is the command; no field inside the submessage is set.
  request.has_disable_request = true;
  return Encode(carcrash_CarCrashRequest_fields, request);
}

// A NanoMinion message from the host in one fragment.
std::vector<uint8_t> MinionFragment(uint16_t type, const std::vector<uint8_t>& payload) {
  // The length covers the 4-byte message header and the payload, but not the 4-byte fragment
  // header. A payload of 300 bytes gives length 304 = 0x0130, stored high byte first as 0x01 0x30,
  // in a fragment of 308 bytes.
  const size_t length = payload.size() + 4;
  std::vector<uint8_t> fragment(8 + payload.size());
  fragment[0] = 0x01;  // the last fragment, message id 0
  fragment[1] = 0;
  fragment[2] = static_cast<uint8_t>(length >> 8);
  fragment[3] = static_cast<uint8_t>(length);
  fragment[4] = 0;
  fragment[5] = static_cast<uint8_t>(type >> 8);
  fragment[6] = static_cast<uint8_t>(type);
  fragment[7] = 1;
  for (size_t i = 0; i < payload.size(); ++i) fragment[8 + i] = payload[i];
  return fragment;
}

struct MinionMessage {
  uint16_t type;
  std::vector<uint8_t> payload;
};

// The NanoMinion messages the nanoapp sent, reassembled.
std::vector<MinionMessage> MinionMessages(const Harness& harness) {
  std::vector<MinionMessage> out;
  // Collects the fragments of one message. They are joined in the order sent and no message id is
  // compared, so fragments of two messages must not interleave.
  std::vector<uint8_t> joined;
  for (const auto& sent : harness.host_messages()) {
    if (sent.message_type != NANO_MINION_MESSAGE_TYPE || sent.bytes.size() < 4) continue;
    // Drops the 4-byte fragment header; what accumulates is the message header followed by the
    // payload.
    joined.insert(joined.end(), sent.bytes.begin() + 4, sent.bytes.end());
    // Bit 0 of the first byte marks the last fragment. Without it the loop goes on collecting, and
    // a message whose last fragment was not sent does not appear in the result.
    if ((sent.bytes[0] & 1) == 0) continue;
    // The message header takes four bytes, with the type in bytes 1 and 2, high byte first.
    // Anything shorter is dropped without a test failure.
    if (joined.size() >= 4) {
      out.push_back({static_cast<uint16_t>(joined[1] << 8 | joined[2]),
                     std::vector<uint8_t>(joined.begin() + 4, joined.end())});
    }
    joined.clear();
  }
  return out;
}

// What a host reads from a CarCrashEvent.
struct DecodedEvent {
  uint32_t event_type = 0;
  // The number of samples only; their values are discarded. DecodeWithSamples() keeps them.
  size_t accel = 0;
  size_t gps = 0;
  // Stays 0 when the event carries no exception.
  uint32_t corruption = 0;
  float peak_b = 0;
  uint64_t crash_time_ms = 0;
};

// nanopb passes a stream limited to one item of the repeated field. Reading into a null buffer
// discards the rest of it. The item has to be drained, because nanopb calls again while a partly
// read item still has bytes left, and it would then be counted twice.
bool CountItem(pb_istream_t* stream, const pb_field_t*, void** arg) {
  ++*static_cast<size_t*>(*arg);
  return pb_read(stream, nullptr, stream->bytes_left);
}

// Drains an item like CountItem() but keeps no count, for the parts of the event that no test
// looks at.
bool SkipItem(pb_istream_t* stream, const pb_field_t*, void**) {
  return pb_read(stream, nullptr, stream->bytes_left);
}

DecodedEvent DecodeEvent(const std::vector<uint8_t>& bytes) {
  DecodedEvent out;
  carcrash_CarCrashEvent event = carcrash_CarCrashEvent_init_zero;
  // The counters live in `out`, and nanopb writes to them through these pointers while it decodes.
  event.debug_event.accel.funcs.decode = &CountItem;
  event.debug_event.accel.arg = &out.accel;
  event.debug_event.gps.funcs.decode = &CountItem;
  event.debug_event.gps.arg = &out.gps;
  for (pb_callback_t* skip :
       {&event.debug_event.pre_crash_activity, &event.debug_event.post_crash_activity,
        &event.debug_event.audio_features, &event.debug_event.gyro, &event.debug_event.baro}) {
    skip->funcs.decode = &SkipItem;
  }
  pb_istream_t stream = pb_istream_from_buffer(bytes.data(), bytes.size());
  // With PB_DECODE_NOINIT nanopb does not reset the struct first, so the zero initialiser above is
  // what absent fields read as.
  EXPECT_TRUE(pb_decode_ex(&stream, carcrash_CarCrashEvent_fields, &event, PB_DECODE_NOINIT));
  out.event_type = event.event_type;
  out.peak_b = event.debug_event.peak_b;
  out.crash_time_ms = event.timestamp_ms;
  if (event.has_exception) out.corruption = event.exception.data.accel.corruption_type;
  return out;
}

// Builds a CHRE sensor event with a single reading. Its time delta is 0, so the reading happened
// at base_ns itself.
std::vector<uint8_t> ByteSensorBatch(uint64_t base_ns, uint8_t value) {
  struct {
    chreSensorDataHeader header;
    chreSensorByteData::chreSensorByteSampleData reading;
  } batch{{base_ns, 1, 1, 3, 0}, {0, value, {}}};
  std::vector<uint8_t> bytes(sizeof(batch));
  std::memcpy(bytes.data(), &batch, sizeof(batch));
  return bytes;
}

std::vector<uint8_t> ActivityResult(uint64_t timestamp_ns, uint32_t recognized) {
  // Eight bytes of time followed directly by four bytes of activity. A struct with these two
  // members would usually be padded to 16 bytes, hence the two copies.
  std::vector<uint8_t> bytes(12);
  std::memcpy(bytes.data(), &timestamp_ns, 8);
  std::memcpy(bytes.data() + 8, &recognized, 4);
  return bytes;
}

// --- The watch in a car ---

struct Xyz {
  float x, y, z;
};
using Motion = std::function<Xyz(uint64_t t_ns)>;

// Road vibration around 1 g, different on every sample.
Xyz Road(uint64_t t_ns) {
  // Depends on absolute time alone, so the signal runs on smoothly from one batch or Play() call
  // to the next. z stays between 9.31 and 10.31.
  const double t = static_cast<double>(t_ns) * 1e-9;
  return {static_cast<float>(0.4 * std::sin(2 * M_PI * 13 * t)),
          static_cast<float>(0.3 * std::sin(2 * M_PI * 7 * t + 1)),
          static_cast<float>(kG + 0.5 * std::sin(2 * M_PI * 17 * t))};
}

// Parked: 1 g with a trace of sensor noise.
Xyz Still(uint64_t t_ns) {
  // The sign flips with every 2.5 ms step, so consecutive samples on the grid differ and no axis
  // repeats its value.
  const float noise = ((t_ns / kIntervalNs) % 2 == 0) ? 0.002f : -0.002f;
  return {noise, -noise, kG + noise};
}

// Drives the nanoapp from outside. Requests enter through Direct() or Minion(), sensor data
// through Play(), Fix(), Activity() and OnWrist(), and Events() reads back what the platform
// client was sent. Play() owns the time: it moves the harness clock along with sample_ns_. A test
// that advances the clock itself must not leave it ahead of the samples and then call Play(),
// which subtracts the two as unsigned numbers.
class CarCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_.ConnectHostEndpoint(kSafetyEndpoint, carcrash::kSafetyPackage);
    harness_.ConnectHostEndpoint(kSecondSafetyEndpoint, carcrash::kSafetyPackage);
    harness_.ConnectHostEndpoint(kPlatformEndpoint, carcrash::kPlatformServicesPackage);
    harness_.ConnectHostEndpoint(kOtherEndpoint, "com.example.other");
    instance_ = harness_.Start(app_);
    // Instance 0 counts as a failed start. The fatal assertion in SetUp() keeps the test body from
    // running without a nanoapp.
    ASSERT_NE(instance_, 0);
    // Samples start at the clock's present time, so that Play() begins with both in step.
    sample_ns_ = harness_.NowNs();
  }

  // Needs the nanoapp to be started: CarCrashApp::manager() returns null before DoStart(), and
  // this dereferences it without a check.
  carcrash::AppManager& manager() { return *chre::CarCrashApp::manager(); }

  // The bytes go in as they are, without the fragment and message headers that Minion() puts
  // around its payload.
  void Direct(uint16_t endpoint, const std::vector<uint8_t>& bytes, uint32_t type = 144) {
    harness_.SendFromHost(kCarCrashAppId, type, endpoint, bytes);
  }
  void Minion(uint16_t type, const std::vector<uint8_t>& payload) {
    harness_.SendFromHost(kCarCrashAppId, NANO_MINION_MESSAGE_TYPE, kPlatformEndpoint,
                          MinionFragment(type, payload));
  }
  void OnWrist() {
    harness_.PostEvent(instance_, carcrash::kEventOffBody, ByteSensorBatch(harness_.NowNs(), 1));
  }
  void Activity(uint32_t recognized) {
    harness_.PostEvent(instance_, carcrash::kEventActivityResult,
                       ActivityResult(harness_.NowNs(), recognized));
  }
  void Fix(float speed) {
    nanoapp_test::GnssLocation fix{};
    fix.timestamp_ms = harness_.NowNs() / 1'000'000;
    // In units of 1e-7 degrees. Drive() moves the latitude while the longitude stays fixed, so the
    // car travels along a meridian.
    fix.latitude_deg_e7 = latitude_;
    fix.longitude_deg_e7 = 80'000'000;
    fix.speed = speed;
    // In the CHRE location flags bit 2 marks the speed as valid.
    fix.flags = 1 << 2;
    harness_.PostEvent(instance_, carcrash::kEventGnssLocation, nanoapp_test::GnssFix(fix));
  }

  // Plays `seconds` of motion at 400 Hz in batches of 100 ms while the
  // clock moves with the samples. `extra` times (ns) get a sample besides
  // the 2.5 ms grid; `gaps` stretch one interval each to 10 ms.
  void Play(double seconds, const Motion& motion, std::vector<uint64_t> extra = {},
            std::vector<uint64_t> gaps = {}) {
    // Samples keep to their steps instead of being cut at `end`, so the last one can land after
    // it. Callers that need an exact last time pass it in `extra`.
    const uint64_t end = sample_ns_ + static_cast<uint64_t>(seconds * 1e9);
    while (sample_ns_ < end) {
      // A full batch holds 100 / 2.5 = 40 samples. The last batch is shorter when `end` comes
      // first.
      const uint64_t batch_end = std::min<uint64_t>(end, sample_ns_ + 100'000'000);
      std::vector<nanoapp_test::ThreeAxisReading> readings;
      // The batch base is the time of the previous batch's last sample, not of its own first one.
      // The first delta is therefore a full interval, and intervals look the same across a batch
      // border.
      const uint64_t base = sample_ns_;
      uint64_t last = base;
      uint64_t t = base;
      while (t < batch_end) {
        uint64_t next = t + kIntervalNs;
        for (uint64_t gap : gaps) {
          // A gap time selects the interval it falls into, its end included. The interval then
          // runs 10 ms from the previous sample, and later samples step on from there, so the grid
          // shifts.
          if (gap > t && gap <= next) next = t + 10'000'000;
        }
        for (uint64_t e : extra) {
          // Runs after the gaps, so an extra sample can also split a stretched interval. A time
          // equal to `next` adds nothing since that sample exists already. With several candidates
          // the earliest wins, as each match narrows the range.
          if (e > t && e < next) next = e;
        }
        t = next;
        const Xyz v = motion(t);
        // Each reading stores the time since the one before it, not since the batch base.
        readings.push_back({static_cast<uint32_t>(t - last), v.x, v.y, v.z});
        last = t;
      }
      sample_ns_ = last;
      // The clock reaches the last sample before the batch is posted, so the nanoapp does not
      // receive samples from its future.
      harness_.AdvanceBy(std::chrono::nanoseconds(sample_ns_ - harness_.NowNs()));
      harness_.PostEvent(instance_, carcrash::kEventAccelerometer,
                         nanoapp_test::ThreeAxisBatch(base, 1, 3, readings));
    }
  }

  // Drives at 15 m/s with a fix every second and an in-vehicle result
  // every 3 s.
  void Drive(double seconds) {
    // Whole seconds only; a fraction is cut off. Drive(30) sends 30 fixes and 10 activity results,
    // at seconds 0, 3 and so on up to 27.
    for (int s = 0; s < static_cast<int>(seconds); ++s) {
      if (s % 3 == 0) Activity(6);
      // 1351e-7 degrees of latitude at about 111 km per degree is 15 m, which agrees with 15 m/s
      // over the one second played below. Speed and position would contradict each other if only
      // one of them were changed.
      latitude_ += 1351;  // 15 m
      Fix(15);
      Play(1, Road);
    }
  }

  void EnableIndirect(const std::function<void(carcrash_CarCrashConfig&)>& edit = {}) {
    carcrash_CarCrashConfig config = carcrash_CarCrashConfig_init_zero;
    // An empty std::function throws when called, so the default argument has to be tested first.
    // Without an edit the request carries a configuration with no field set.
    if (edit) edit(config);
    Minion(carcrash::kMessageRequest, EnableRequest(config));
    // A fatal assertion in a helper leaves only the helper. The test body goes on, though it is
    // already marked as failed.
    ASSERT_TRUE(manager().enabled());
  }

  // Gets into a car with the nanoapp enabled for the platform client.
  void EnterCar(const std::function<void(carcrash_CarCrashConfig&)>& edit = {}) {
    EnableIndirect(edit);
    OnWrist();
    for (int i = 0; i < 10; ++i) Activity(6);
    // The same pulse is rejected outside a car, so a test of a confirmed crash means little unless
    // this state was reached.
    ASSERT_EQ(manager().detector().in_car_state(), carcrash::kInCar);
  }

  // A 75 ms pulse of 12 g, then parked with fixes at 0 m/s.
  void Crash(const Motion& before_pulse = Road) {
    // The first three calls add up to one second: 0.2 + 0.075 + 0.725. Seven more follow, so the
    // whole sequence lasts 8 s, with fixes only in the last five.
    Play(0.2, before_pulse);
    // 30 samples. Acceleration times duration is 12 * 9.81 * 0.075 = 8.83, to be compared with the
    // peak_b the tests expect.
    Play(0.075, [](uint64_t) { return Xyz{0, 0, 12 * kG}; });
    Play(0.725, Still);
    for (int s = 0; s < 2; ++s) Play(1, Still);
    for (int i = 0; i < 5; ++i) {
      Fix(0);
      Play(1, Still);
    }
  }

  // Sees only what went out as NanoMinion messages since the last ClearHostMessages(). Events for
  // a direct client are sent under another message type and are not included.
  std::vector<DecodedEvent> Events() {
    std::vector<DecodedEvent> out;
    for (const auto& message : MinionMessages(harness_)) {
      if (message.type == carcrash::kMessageEvent) out.push_back(DecodeEvent(message.payload));
    }
    return out;
  }

  // Members are built in this order and destroyed in reverse. The log capture comes first so that
  // it covers the harness from construction to destruction, and sensors_ has to follow the harness
  // it refers to.
  pw::log_host::ScopedCapture logs_;
  Harness harness_;
  fitness::testing::SensorPlatform sensors_{harness_};
  fitness::testing::Testable<chre::CarCrashApp> app_;
  uint16_t instance_ = 0;
  // Time of the last sample played; the next one follows an interval later.
  uint64_t sample_ns_ = 0;
  // 48 degrees in units of 1e-7, carried on from one Drive() to the next.
  int32_t latitude_ = 480'000'000;
};

TEST_F(CarCrashTest, CrashInACarIsConfirmedWithTheAccelerometerHistory) {
  EnterCar();
  Drive(30);
  // Forgets whatever the drive produced, so that the counts below concern the crash alone.
  harness_.ClearHostMessages();
  Crash();
  const auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_type, carcrash::kEventCrashConfirmed);
  // 800 samples at 400 Hz are two seconds of history.
  EXPECT_EQ(events[0].accel, 800u);
  // Accepts 8.5 to 9.1, around the 8.83 worked out from the pulse in Crash().
  EXPECT_NEAR(events[0].peak_b, 8.8f, 0.3f);
  EXPECT_GE(events[0].gps, 10u);
  EXPECT_TRUE(logs_.Contains("confirm success: cc."));
  EXPECT_EQ(manager().detector().state(), 1);
  // The host reads the event without the schema.
  for (const auto& message : MinionMessages(harness_)) {
    if (message.type != carcrash::kMessageEvent) continue;
    const std::string text = fitness::testing::ProtocDecodeRaw(message.payload);
    // Raw decoding prints field numbers instead of names: this is field 1 with the value 1.
    EXPECT_NE(text.find("1: 1"), std::string::npos) << text.substr(0, 200);
  }
}

// The accelerometer history of an event: (time, x, y, z) in order.
struct SampleList {
  std::vector<std::array<float, 4>> samples;
};

// The stream ends with the item, so a plain pb_decode() reads exactly one sample. Returning false
// makes the decoding of the whole event fail.
bool CollectSample(pb_istream_t* stream, const pb_field_t*, void** arg) {
  carcrash_SensorSample sample = carcrash_SensorSample_init_zero;
  if (!pb_decode(stream, carcrash_SensorSample_fields, &sample)) return false;
  static_cast<SampleList*>(*arg)->samples.push_back(
      {static_cast<float>(sample.timestamp_ms), sample.x, sample.y, sample.z});
  return true;
}

// Decodes an event with its accelerometer history; false when it does not.
bool DecodeWithSamples(const std::vector<uint8_t>& bytes, carcrash_CarCrashEvent& event,
                       SampleList& list) {
  // The event is reset here, but samples are appended to `list`, so callers pass an empty one. The
  // event still holds a pointer to the list afterwards.
  event = carcrash_CarCrashEvent_init_zero;
  event.debug_event.accel.funcs.decode = &CollectSample;
  event.debug_event.accel.arg = &list;
  for (pb_callback_t* skip :
       {&event.debug_event.gps, &event.debug_event.pre_crash_activity,
        &event.debug_event.post_crash_activity, &event.debug_event.audio_features,
        &event.debug_event.gyro, &event.debug_event.baro}) {
    skip->funcs.decode = &SkipItem;
  }
  pb_istream_t stream = pb_istream_from_buffer(bytes.data(), bytes.size());
  return pb_decode_ex(&stream, carcrash_CarCrashEvent_fields, &event, PB_DECODE_NOINIT);
}

TEST_F(CarCrashTest, DirectClientGetsTheLargeEventInPiecesThatJoinExactly) {
  carcrash_CarCrashConfig direct = carcrash_CarCrashConfig_init_zero;
  // Both clients are enabled, this one directly and the platform client in EnterCar(). One crash
  // then yields the split and the whole form of the same event, which the test compares.
  Direct(kSafetyEndpoint, EnableRequest(direct));
  EnterCar();
  Drive(30);
  harness_.ClearHostMessages();
  Crash();

  std::vector<std::vector<uint8_t>> pieces;
  for (const auto& sent : harness_.host_messages()) {
    if (sent.host_endpoint == kSafetyEndpoint && sent.message_type == carcrash::kMessageEvent) {
      pieces.push_back(sent.bytes);
    }
  }
  ASSERT_GT(pieces.size(), 2u);  // the early event, then the pieces
  EXPECT_EQ(DecodeEvent(pieces[0]).event_type, carcrash::kEventEarly);
  // The early event is a complete message of its own. Left in, it would shift the part indexes and
  // get mixed into the joined bytes.
  pieces.erase(pieces.begin());
  EXPECT_GE(pieces.size(), 5u);
  std::vector<uint8_t> joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(pieces[i].size(), carcrash::message::kMaxHostMessageBytes);
    // Each piece alone is the event with a share of its history.
    carcrash_CarCrashEvent piece;
    SampleList share;
    ASSERT_TRUE(DecodeWithSamples(pieces[i], piece, share));
    EXPECT_EQ(piece.event_type, carcrash::kEventCrashConfirmed);
    EXPECT_TRUE(piece.has_timestamp_ms);
    ASSERT_TRUE(piece.has_part);
    EXPECT_EQ(piece.part.index, i);
    EXPECT_EQ(piece.part.count, pieces.size());
    // Works because of a protobuf rule: concatenated encodings of one message type decode as their
    // merge. Repeated items are appended in order, and of a single scalar the last value wins.
    joined.insert(joined.end(), pieces[i].begin(), pieces[i].end());
  }

  // Joined, they are the event the platform client got whole.
  carcrash_CarCrashEvent event;
  SampleList samples;
  ASSERT_TRUE(DecodeWithSamples(joined, event, samples));
  const auto minion = Events();
  ASSERT_EQ(minion.size(), 1u);
  std::vector<uint8_t> whole;
  for (const auto& message : MinionMessages(harness_)) {
    if (message.type == carcrash::kMessageEvent) whole = message.payload;
  }
  carcrash_CarCrashEvent reference;
  SampleList reference_samples;
  ASSERT_TRUE(DecodeWithSamples(whole, reference, reference_samples));
  EXPECT_EQ(samples.samples.size(), 800u);
  // Compares times and values exactly and in order, so a sample lost, doubled or moved at a border
  // between pieces would show.
  EXPECT_EQ(samples.samples, reference_samples.samples);
  EXPECT_EQ(event.timestamp_ms, reference.timestamp_ms);
  EXPECT_EQ(event.debug_event.peak_b, reference.debug_event.peak_b);
  EXPECT_EQ(DecodeEvent(joined).gps, minion[0].gps);
  EXPECT_TRUE(logs_.Contains("event sent to direct client in"));
  // protoc reads the joined bytes as one event.
  const std::string text = fitness::testing::ProtocDecodeRaw(joined);
  EXPECT_NE(text.find("1: 1"), std::string::npos) << text.substr(0, 200);
}

TEST_F(CarCrashTest, SplittingRefusesWhatCannotBeSplit) {
  harness_.RunIn(instance_, [] {
    const auto refuse = [](void*, carcrash::DataBlock) { return false; };
    const auto take = [](void* count, carcrash::DataBlock) {
      // Counts accepted pieces through the untyped context pointer, which the splitter hands back
      // on each call.
      ++*static_cast<int*>(count);
      return true;
    };
    int taken = 0;
    // A debug event holding one field longer than a piece.
    std::vector<uint8_t> big = {0x08, 0x01, 0x1A, 0x84, 0x01, 0x1A, 0x81, 0x01};
    // 0x81 is 129 bytes of filler, more than the 100 bytes allowed for a piece. Cutting between
    // fields cannot make it fit.
    big.resize(big.size() + 0x81, 0x55);
    EXPECT_EQ(carcrash::message::SplitCarCrashEvent(big.data(), big.size(), 100, take, &taken), 0u);
    // A length that runs past the end.
    const uint8_t truncated[] = {0x08, 0x01, 0x1A, 0x7F, 0x0D};
    EXPECT_EQ(
        carcrash::message::SplitCarCrashEvent(truncated, sizeof(truncated), 100, take, &taken), 0u);
    // Neither refusal handed over a piece before it was found out, so a receiver does not get the
    // beginning of an event that cannot be finished.
    EXPECT_EQ(taken, 0);
    // A refused piece ends the sending.
    std::vector<uint8_t> fields = {0x08, 0x01, 0x1A, 0x50};
    for (int i = 0; i < 16; ++i) {
      // 16 fields of 5 bytes make 80 = 0x50 bytes, the length at the end of the header above.
      // Changing the number of fields means changing that byte too.
      for (uint8_t b : {0x22, 0x03, 0x08, 0x01, 0x10}) fields.push_back(b);
    }
    // The same input can be split, as the next call shows. The result is 0 here only because the
    // receiver turned a piece down.
    EXPECT_EQ(
        carcrash::message::SplitCarCrashEvent(fields.data(), fields.size(), 40, refuse, nullptr),
        0u);
    const size_t sent =
        carcrash::message::SplitCarCrashEvent(fields.data(), fields.size(), 40, take, &taken);
    EXPECT_EQ(sent, 4u);  // four 5-byte fields in each
    // The counter was still 0 before this call, so the return value is the number of pieces handed
    // over: 16 fields at four each.
    EXPECT_EQ(static_cast<size_t>(taken), sent);
  });
}

struct FallCase {
  // Becomes the suffix of the test name, where gtest accepts only letters, digits and underscores.
  const char* name;
  uint64_t fall_ms;
  bool confirmed;
};

class CarCrashFreeFallTest : public CarCrashTest, public ::testing::WithParamInterface<FallCase> {};

TEST_P(CarCrashFreeFallTest, FreeFallEndingASecondBeforeVetoesFromItsMinimumLength) {
  EnterCar();
  Drive(30);
  harness_.ClearHostMessages();
  // The fall's first sample lands on a whole 10 ms, so that its sample
  // times are whole milliseconds.
  for (int i = 0; i < 4 && sample_ns_ % 10'000'000 != 7'500'000; ++i) Play(0.0025, Road);
  // On the 2.5 ms grid the remainders are 0, 2.5, 5 and 7.5 ms, so at most three single-sample
  // steps reach 7.5. The next sample then falls on a multiple of 10 ms.
  ASSERT_EQ(sample_ns_ % 10'000'000, 7'500'000u);
  const uint64_t first_in_fall = sample_ns_ + kIntervalNs;
  // The length runs from the first to the last sample of the fall. 300 ms is 120 intervals and
  // ends on the grid. 299 ms is not a multiple of 2.5, so its last sample, 1.5 ms after the one at
  // 297.5, has to come from the `extra` argument.
  const uint64_t last_in_fall = first_in_fall + GetParam().fall_ms * 1'000'000;
  Play(static_cast<double>(last_in_fall - sample_ns_) * 1e-9,
       [](uint64_t) {
         return Xyz{0, 0, 0.5f};
       },
       {last_in_fall});
  ASSERT_EQ(sample_ns_, last_in_fall);
  // Together with the 0.2 s of road that Crash() plays first, this puts one second between the end
  // of the fall and the pulse.
  Play(0.8, Road);
  Crash([](uint64_t t) { return Road(t); });
  const auto events = Events();
  if (GetParam().confirmed) {
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event_type, carcrash::kEventCrashConfirmed);
  } else {
    // A veto is silent towards the host: not even a rejected candidate is reported, and the log
    // alone shows the reason.
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(logs_.Contains("skip, longest_free_fall_ms=300"));
  }
}

// The two cases sit on either side of the limit: 300 ms is enough for a veto, 299 ms is not.
INSTANTIATE_TEST_SUITE_P(Falls, CarCrashFreeFallTest,
                         ::testing::Values(FallCase{"fall300", 300, false},
                                           FallCase{"fall299", 299, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CarCrashTest, CrashOutsideACarIsRejectedAsNotInCar) {
  EnableIndirect([](carcrash_CarCrashConfig& config) {
    // nanopb leaves out optional fields whose has_ flag is false, so the flag must be set on each
    // level for the value to reach the nanoapp.
    config.has_sensor_config = true;
    config.sensor_config.has_sensors_always_on = true;
    config.sensor_config.sensors_always_on = true;
  });
  OnWrist();
  Play(5, Road);
  harness_.ClearHostMessages();
  Crash();
  const auto events = Events();
  // Unlike the free-fall veto, this path does tell the host, with one event of the rejected type.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_type, carcrash::kEventCandidateRejected);
  EXPECT_TRUE(logs_.Contains("confirm fail: not in car."));
}

TEST_F(CarCrashTest, SensorFaultTwoMinutesBeforeRejectsTheCrash) {
  EnterCar();
  Drive(10);
  const uint64_t from = sample_ns_ + 100'000'000;
  // With S as the present sample time, the sample after S+97.5 ms would be at S+100, the first gap
  // time, and moves to S+107.5. The following ones move to S+117.5, S+127.5 and S+137.5 in the
  // same way. That makes four 10 ms intervals in a row, the number that raises a timestamp fault.
  Play(1, Road, {}, {from, from + 10'000'000, from + 20'000'000, from + 30'000'000});
  auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_type, carcrash::kEventAccelFault);
  EXPECT_EQ(events[0].corruption, carcrash::kCorruptionTimestamp);
  // The recent samples travel with the report.
  for (const auto& message : MinionMessages(harness_)) {
    const std::string text = fitness::testing::ProtocDecode(
        message.payload, PROTO_DIR, "carcrash.proto", "carcrash.CarCrashEvent");
    EXPECT_NE(text.find("corruption_type: 1"), std::string::npos) << text.substr(0, 300);
    EXPECT_NE(text.find("samples {"), std::string::npos);
  }
  // Two minutes of clean driving do not clear the fault: the crash after them is still turned
  // down.
  Drive(120);
  harness_.ClearHostMessages();
  Crash();
  events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_type, carcrash::kEventCandidateRejected);
  EXPECT_TRUE(logs_.Contains("confirm fail: sensor fault"));
}

TEST_F(CarCrashTest, AbortMaskFromTheHostReportsTheFaultAndKeepsRunning) {
  EnterCar([](carcrash_CarCrashConfig& config) {
    config.has_sensor_fault_config = true;
    config.sensor_fault_config.has_abort_mask = true;
    // Sets the low eight bits of the mask.
    config.sensor_fault_config.abort_mask = 0xFF;
  });
  Drive(3);
  const uint64_t from = sample_ns_ + 100'000'000;
  Play(1, Road, {}, {from, from + 10'000'000, from + 20'000'000, from + 30'000'000});
  ASSERT_EQ(Events().size(), 1u);
  harness_.ClearHostMessages();
  // An answer to the ping shows that the nanoapp still handles messages after the fault.
  Minion(carcrash::kMessagePing, {});
  EXPECT_EQ(MinionMessages(harness_).size(), 1u);
  EXPECT_TRUE(manager().enabled());
}

struct NonCrash {
  const char* name;
  double seconds;
  Motion motion;
};

class CarCrashNonCrashTest : public CarCrashTest, public ::testing::WithParamInterface<NonCrash> {};

TEST_P(CarCrashNonCrashTest, IsNeverConfirmed) {
  EnterCar();
  Drive(10);
  harness_.ClearHostMessages();
  Play(0.3, Road);
  Play(GetParam().seconds, GetParam().motion);
  // Gives a decision that is made only after the motion time to appear before the events are read.
  Play(3, Still);
  // Other events, such as a rejected candidate, are allowed. Only a confirmation fails the test.
  for (const auto& event : Events()) EXPECT_NE(event.event_type, carcrash::kEventCrashConfirmed);
  EXPECT_FALSE(logs_.Contains("confirm success"));
}

INSTANTIATE_TEST_SUITE_P(Motions, CarCrashNonCrashTest,
                         ::testing::Values(NonCrash{"wrist_slam", 0.02,
                                                    [](uint64_t) {
                                                      // About 3.2 g in total for 20 ms, which is 8
                                                      // samples.
                                                      return Xyz{3 * kG, 0, kG};
                                                    }},
                                           NonCrash{"dropped_watch", 0.41,
                                                    [](uint64_t) {
                                                      // A fall without an impact: 0.41 s close to
                                                      // weightless, then straight to rest.
                                                      return Xyz{0, 0, 0.3f};
                                                    }},
                                           NonCrash{"braking", 2.0,
                                                    [](uint64_t t) {
                                                      Xyz v = Road(t);
                                                      // Adds 1 g sideways for two seconds, so the total is
                                                      // about 1.4 g: long, but weak.
                                                      v.x += kG;
                                                      return v;
                                                    }},
                                           NonCrash{"door_slam", 0.03,
                                                    [](uint64_t) {
                                                      // About 5.5 g in total for 30 ms: stronger than
                                                      // braking, but short.
                                                      return Xyz{5 * kG, 2 * kG, kG};
                                                    }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CarCrashTest, DroppedWatchImpactIsSkippedAfterItsFreeFall) {
  EnterCar();
  Drive(10);
  harness_.ClearHostMessages();
  Play(0.4, [](uint64_t) { return Xyz{0, 0, 0.3f}; });
  // 100 * 9.81 * 0.01 = 9.81, more than the 8.83 of the pulse in Crash(). The log line below
  // confirms that the fall before it, not a weak impact, is what rules it out.
  Play(0.01, [](uint64_t) { return Xyz{0, 0, 100 * kG}; });
  Play(3, Still);
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(logs_.Contains("skip, longest_free_fall_ms="));
}

TEST_F(CarCrashTest, ScatteredGnssWithoutFixStopsAfterTimeoutAndRetries) {
  EnableIndirect();
  // What the GNSS manager asks of the location provider, which answers each
  // request: sessions at 600 s, and stops.
  auto& provider = harness_.gnss_location();
  // Updates from before this point are skipped, so the counts start at zero for this test.
  const size_t updates_before = provider.Updates().size();
  auto count = [&](vek::gnss::Subscription subscription) {
    const auto updates = provider.Updates();
    size_t n = 0;
    for (size_t i = updates_before; i < updates.size(); ++i) {
      // A stop matches whatever its interval is. A start counts only with an interval of 600 s,
      // given in ticks of 1/32768 s.
      n += updates[i].subscription == subscription &&
           (subscription == vek::gnss::Subscription::kOff ||
            updates[i] == chre_test::LocationProviderDouble::Update{subscription, 600 * 32768});
    }
    return n;
  };
  Activity(6);
  EXPECT_EQ(count(vek::gnss::Subscription::kOn), 1u);
  harness_.AnswerGnssLocation(true);
  // Checks both sides of the 30 s limit: nothing has stopped 1 ms before it, and the stop is there
  // at 30'000 ms.
  harness_.AdvanceBy(std::chrono::milliseconds(29'999));
  EXPECT_EQ(count(vek::gnss::Subscription::kOff), 0u);
  harness_.AdvanceBy(std::chrono::milliseconds(1));
  EXPECT_EQ(count(vek::gnss::Subscription::kOff), 1u);
  harness_.AnswerGnssLocation(false);
  EXPECT_TRUE(logs_.Contains("GPS stopped due to timeout."));
  // Still in the car: in-vehicle results keep coming.
  for (int i = 0; i < 5; ++i) {
    // 5 * 119 s = 595 s, and the two steps after the loop add 4.999 s and 1 ms. The retry is thus
    // expected exactly 600 s after the stop, and not a millisecond earlier.
    harness_.AdvanceBy(std::chrono::seconds(119));
    Activity(6);
  }
  harness_.AdvanceBy(std::chrono::milliseconds(4'999));
  EXPECT_EQ(count(vek::gnss::Subscription::kOn), 1u);
  harness_.AdvanceBy(std::chrono::milliseconds(1));
  EXPECT_EQ(count(vek::gnss::Subscription::kOn), 2u);
}

TEST_F(CarCrashTest, SecondDirectEndpointIsRefusedAndTheFirstKept) {
  carcrash_CarCrashConfig config = carcrash_CarCrashConfig_init_zero;
  Direct(kSafetyEndpoint, EnableRequest(config));
  EXPECT_EQ(manager().direct_endpoint(), kSafetyEndpoint);
  Direct(kSecondSafetyEndpoint, EnableRequest(config));
  // The refused request changes nothing: the first endpoint remains the direct client.
  EXPECT_EQ(manager().direct_endpoint(), kSafetyEndpoint);
  EXPECT_TRUE(logs_.Contains("Host endpoint mismatch, existing=80, new=81"));
  // Another package is no client at all.
  Direct(kOtherEndpoint, DisableRequest());
  EXPECT_TRUE(logs_.Contains("Unknown host endpoint: com.example.other"));
  // A disable request from a package that is not a client has no effect.
  EXPECT_TRUE(manager().enabled());
  Direct(kSafetyEndpoint, DisableRequest());
  EXPECT_FALSE(manager().enabled());
}

TEST_F(CarCrashTest, DirectDisableKeepsTheIndirectClientEnabled) {
  carcrash_CarCrashConfig config = carcrash_CarCrashConfig_init_zero;
  Direct(kSafetyEndpoint, EnableRequest(config));
  EnableIndirect();
  // The two clients are tracked separately, so one leaving does not switch the nanoapp off. It
  // ends when the second has disabled it as well.
  Direct(kSafetyEndpoint, DisableRequest());
  EXPECT_TRUE(manager().enabled());
  Minion(carcrash::kMessageRequest, DisableRequest());
  EXPECT_FALSE(manager().enabled());
}

TEST_F(CarCrashTest, PingRightAfterStartReportsSequenceZero) {
  // The clock moves by exactly 1500 ms, the age expected in the answer. No client has enabled the
  // nanoapp, so this also shows that a ping is answered while it is disabled.
  harness_.AdvanceBy(std::chrono::milliseconds(1500));
  Minion(carcrash::kMessagePing, {});
  Minion(carcrash::kMessagePing, {});
  const auto messages = MinionMessages(harness_);
  ASSERT_EQ(messages.size(), 2u);
  carcrash_PingResponse first = carcrash_PingResponse_init_zero;
  pb_istream_t stream =
      pb_istream_from_buffer(messages[0].payload.data(), messages[0].payload.size());
  ASSERT_TRUE(pb_decode(&stream, carcrash_PingResponse_fields, &first));
  EXPECT_EQ(messages[0].type, carcrash::kMessagePingResponse);
  EXPECT_EQ(first.stats.session_seq, 0u);
  EXPECT_EQ(first.stats.since_start_millis, 1500u);
  EXPECT_EQ(first.stats.session_dur_millis, first.stats.since_start_millis);
  EXPECT_FALSE(first.stats.enabled);
  const std::string text = fitness::testing::ProtocDecodeRaw(messages[1].payload);
  EXPECT_NE(text.find("3: 1"), std::string::npos) << text;
}

TEST_F(CarCrashTest, MalformedRequestsAreDropped) {
  Direct(kSafetyEndpoint, {0x0A, 0x05, 0x0A, 0xFF});
  EXPECT_TRUE(logs_.Contains("Failed to decode request msg"));
  // A configuration longer than any valid one.
  Bytes big{std::vector<uint8_t>(428, 0)};
  carcrash_CarCrashRequest request = carcrash_CarCrashRequest_init_zero;
  request.has_enable_request = true;
  request.enable_request.config.funcs.encode = &WriteBytes;
  request.enable_request.config.arg = &big;
  Direct(kSafetyEndpoint, Encode(carcrash_CarCrashRequest_fields, request));
  // The count includes the failure from the first request, so 2 means that this one failed too.
  EXPECT_EQ(logs_.Count("Failed to decode request msg"), 2u);
  EXPECT_FALSE(manager().enabled());
}

// --- The detectors on their own ---

class SensorChecksTest : public ::testing::Test {
 protected:
  // Runs without a nanoapp, so nothing else creates the configuration singleton that code such as
  // HeapFallbackLimit() reads. The destructor removes it again, leaving each test to start from a
  // new one.
  SensorChecksTest() { chre::Singleton<carcrash::ConfigManager>::init(); }
  ~SensorChecksTest() override { chre::Singleton<carcrash::ConfigManager>::deinit(); }
  void UseDefaults() {
    chre::Singleton<carcrash::ConfigManager>::get()->SetDirect(carcrash::DefaultConfig());
  }
};

TEST_F(SensorChecksTest, TimestampFaultAfterFourConsecutiveLongGaps) {
  UseDefaults();
  carcrash::AccelerometerCorruptionDetector detector;
  uint64_t t = 1'000'000'000;
  auto sample = [&](uint64_t step) {
    t += step;
    // 2'500'000 leaves a remainder of 6 when divided by 7, so the value changes with every regular
    // step and runs through all seven residues. That keeps the value checks quiet and leaves only
    // the timing to be judged.
    const float v = static_cast<float>(t % 7);
    return detector.OnData(t, {v, -v, v + 1});
  };
  for (int i = 0; i < 200; ++i) ASSERT_EQ(sample(kIntervalNs), carcrash::kCorruptionNone);
  EXPECT_EQ(sample(10'000'000), carcrash::kCorruptionNone);  // one gap
  // Good intervals end the run of bad ones. If the gap above still counted, the fault would come
  // at the third of the next four long intervals instead of the fourth.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(sample(kIntervalNs), carcrash::kCorruptionNone);
  EXPECT_EQ(sample(10'000'000), carcrash::kCorruptionNone);
  EXPECT_EQ(sample(10'000'000), carcrash::kCorruptionNone);
  EXPECT_EQ(sample(10'000'000), carcrash::kCorruptionNone);
  EXPECT_EQ(sample(10'000'000), carcrash::kCorruptionTimestamp);
}

TEST_F(SensorChecksTest, BadIntervalsDuringWarmUpAreNotCounted) {
  UseDefaults();
  carcrash::TimestampErrorDetector detector(kIntervalNs);
  uint64_t t = 1'000'000'000;
  // The first sample has no predecessor and so no interval to judge.
  EXPECT_FALSE(detector.OnData(t));
  for (int i = 0; i < 101; ++i) EXPECT_FALSE(detector.OnData(t += 10'000'000));  // warm-up
  // After the warm-up the count starts from nothing. Three bad intervals pass and the fourth is
  // reported, although 101 equally bad ones came before.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(detector.OnData(t += 10'000'000));
  EXPECT_TRUE(detector.OnData(t += 10'000'000));
}

TEST_F(SensorChecksTest, StuckAxisAfter4001Samples) {
  UseDefaults();
  carcrash::AccelerometerCorruptionDetector detector;
  uint64_t t = 1'000'000'000;
  carcrash::CorruptionType found = carcrash::kCorruptionNone;
  int at = 0;
  for (int i = 1; i <= 4002 && found == carcrash::kCorruptionNone; ++i) {
    t += kIntervalNs;
    const float moving = (i % 2) ? 0.1f : -0.1f;
    // Only x stands still; y and z change with every sample. One frozen axis is enough for the
    // fault.
    found = detector.OnData(t, {3.0f, moving, kG + moving});
    at = i;
  }
  EXPECT_EQ(found, carcrash::kCorruptionStuck);
  // At 2.5 ms a step, 4001 repeats last 10.0025 s.
  EXPECT_EQ(at, 4002);  // 4001 repeats of the first value
}

TEST_F(SensorChecksTest, ConstantHighValueIsOverlyRegularButOneGIsNot) {
  UseDefaults();
  for (const float z : {15.0f, kG}) {
    carcrash::AccelerometerCorruptionDetector detector;
    uint64_t t = 1'000'000'000;
    carcrash::CorruptionType found = carcrash::kCorruptionNone;
    for (int i = 0; i < 320 && found == carcrash::kCorruptionNone; ++i) {
      t += kIntervalNs;
      const float jitter = (i % 2) ? 1e-4f : -1e-4f;  // never stuck
      // The jitter on z is multiplied by zero, so z is exactly constant. 320 samples are far below
      // the 4001 repeats that count as stuck, so any fault found here comes from another check.
      found = detector.OnData(t, {0.05f + jitter, -0.05f - jitter, z + jitter * 0.0f});
    }
    if (z == 15.0f) {
      EXPECT_EQ(found, carcrash::kCorruptionRegular);
    } else {
      EXPECT_EQ(found, carcrash::kCorruptionNone);
    }
  }
}

TEST_F(SensorChecksTest, KnocksMakeAGestureOnlyThreeWithinTheWindow) {
  struct Case {
    int knocks;
    uint64_t spacing_ms;
    bool detected;
  };
  // Three knocks 400 ms apart span 800 ms from first to last, and three at 750 ms span 1500 ms.
  // The first set is accepted and the second is not.
  for (const Case c : {Case{3, 400, true}, Case{2, 400, false}, Case{3, 750, false}}) {
    carcrash::HealthGestureDetector detector;
    bool detected = false;
    uint64_t t = 5'000'000'000;
    for (int k = 0; k < c.knocks; ++k) {
      // A knock is a high value followed by zero 10 ms later. Results are accumulated because the
      // gesture may be reported on either call.
      detected |= detector.Detect(t, 130.0f);
      detected |= detector.Detect(t + 10'000'000, 0.0f);
      t += c.spacing_ms * 1'000'000;
    }
    EXPECT_EQ(detected, c.detected) << c.knocks << " knocks " << c.spacing_ms << " ms apart";
  }
}

TEST_F(SensorChecksTest, LinearFitOfALineHasNoResidual) {
  chre::ArrayQueue<float, 16> points;
  for (int i = 0; i < 16; ++i) points.push(2.0f + 0.5f * static_cast<float>(i));
  const auto fit = carcrash::LinearFit(points);
  // The points carry no x value. The fit takes their position in the queue, so the slope is per
  // sample.
  EXPECT_NEAR(fit.slope, 0.5f, 1e-5f);
  EXPECT_NEAR(fit.rmse, 0.0f, 1e-4f);
}

TEST_F(SensorChecksTest, HostSizesAreCappedAtTheirDefaults) {
  carcrash_CarCrashConfig config = carcrash::DefaultConfig();
  config.system_config.heap_fallback_limit_bytes = 0xFFFFFFFF;
  config.system_config.message_buffer_bytes = 0xFFFFFFFF;
  chre::Singleton<carcrash::ConfigManager>::get()->SetDirect(config);
  // A host can lower these sizes but not raise them. The caps are 102400 = 100 * 1024 and 63488 =
  // 62 * 1024, and the 2048 set below is taken as it is.
  EXPECT_EQ(carcrash::HeapFallbackLimit(), 102400u);
  EXPECT_EQ(carcrash::MessageBufferBytes(), 63488u);
  config.system_config.message_buffer_bytes = 2048;
  chre::Singleton<carcrash::ConfigManager>::get()->SetDirect(config);
  EXPECT_EQ(carcrash::MessageBufferBytes(), 2048u);
  // The system heap fallback never exceeds its limit.
  carcrash::DataBlock first = carcrash::DataBlock::CreateNonStandard(100'000);
  EXPECT_NE(first.data(), nullptr);
  EXPECT_FALSE(first.Release());
  carcrash::DataBlock second = carcrash::DataBlock::CreateNonStandard(4'000);
  // The first block is still held: 100'000 + 4'000 = 104'000 is over the limit of 102'400. A
  // refused request yields a block with null data, so callers have to check data().
  EXPECT_EQ(second.data(), nullptr);
}

}  // namespace
