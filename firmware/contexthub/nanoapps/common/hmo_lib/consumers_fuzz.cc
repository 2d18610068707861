// Host messages and samples in any order against one consumer of each kind
// (volatile heart rate, cumulative steps and distance, opaque tokens,
// temporal active duration) behind one provider. Input: records of an
// operation byte, a length byte and that many payload bytes (cut short at
// the end of the input):
//   op % 16:  0-7  host message of type op (payload: the encoded message)
//             8    heart-rate sample (payload: float bits, little endian)
//             9    steps increment (payload: first byte)
//             10   distance increment, all day or workout only (float bits)
//             11   opaque sample (payload: the bytes)
//             12   expiry of a goal or flush timer (payload: which)
//             13   aggregate start or end
//             14   host awake
//             15   the clock moves (payload: seconds), samples may go back
// After every record: no consumer tracks more than three derivations, and a
// sample never lowers a total (increments are not negative).
//
// The runtime calls are answered by the shared fuzzing double
// (testing/fuzz_chre_runtime.h): its clock moves as the input says, and
// timers fire only when the input says.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "chre/event.h"
#include "chre/host_message.h"
#include "chre/re.h"
#include "hmo/batching_parameters.h"
#include "hmo/cumulative_consumer.h"
#include "hmo/health_metrics_provider.h"
#include "hmo/opaque_consumer.h"
#include "hmo/temporal_consumer.h"
#include "hmo/volatile_consumer.h"
#include "testing/fuzz_chre_runtime.h"

namespace {

using CanonicalType = hmo::CanonicalType;
using HeartRate = hmo::VolatileHealthMetricsConsumer<CanonicalType::CANONICAL_TYPE_HEART_RATE,
                                                     hmo::HeartRateBatchingParameters>;
using Steps = hmo::CumulativeHealthMetricsConsumer<CanonicalType::CANONICAL_TYPE_STEPS,
                                                   hmo::StepsBatchingParameters>;
using Distance = hmo::CumulativeHealthMetricsConsumer<CanonicalType::CANONICAL_TYPE_DISTANCE,
                                                      hmo::DistanceBatchingParameters>;
using Tokens =
    hmo::OpaqueHealthMetricsConsumer<CanonicalType::CANONICAL_TYPE_SENSOR_COMPRESSION,
                                     hmo::SensorCompressionBatchingParameters, pw::ConstByteSpan>;

bool EvenExercise(hmo::ExerciseType t) { return static_cast<int>(t) % 2 == 0; }

struct Fixture {
  Fixture() {
    for (hmo::HealthMetricsConsumer* c : consumers()) {
      c->SetCapabilityCallback([](hmo::ExerciseType t) { return EvenExercise(t); });
      provider.RegisterConsumer(*c).IgnoreError();
    }
  }
  std::array<hmo::HealthMetricsConsumer*, 5> consumers() {
    return {&heart_rate, &steps, &distance, &tokens, &duration};
  }

  HeartRate heart_rate;
  Steps steps;
  Distance distance;
  Tokens tokens{[](const pw::ConstByteSpan& bytes) { return bytes; }};
  hmo::TemporalHealthMetricsConsumer duration{CanonicalType::CANONICAL_TYPE_ACTIVE_DURATION};
  hmo::HealthMetricsProvider provider{hmo::HealthMetricsProvider::Name("Fuzz", 4)};
};

float FloatOf(const uint8_t* p, size_t n) {
  uint8_t bytes[4] = {};
  std::memcpy(bytes, p, n < 4 ? n : 4);
  float value;
  std::memcpy(&value, bytes, sizeof(value));
  return value;
}

// The timer the payload names: a goal tracker's or a batch's flush timer
// (the latter by an address that is no goal timer).
const void* TimerOf(Fixture& f, uint8_t which) {
  size_t index = which;
  for (hmo::HealthMetricsConsumer* c : f.consumers()) {
    for (auto trackers : {c->GetThresholdTrackers(), c->GetSegmentTransitionThresholdTrackers()}) {
      for (hmo::ThresholdTracker& t : trackers) {
        if (index-- == 0) return &t.timer();
      }
    }
  }
  return &f;  // no timer of anyone
}

template <typename Consumer>
void CheckTotalsDidNotFall(const Consumer& c, const std::optional<float> (&before)[3]) {
  const std::optional<typename Consumer::T>* totals[3] = {&c.always_on_total(), &c.workout_total(),
                                                          &c.segment_total()};
  for (size_t i = 0; i < 3; ++i) {
    if (before[i] && *totals[i] && !(static_cast<float>(**totals[i]) >= *before[i])) std::abort();
  }
}

template <typename Consumer>
void Snapshot(const Consumer& c, std::optional<float> (&out)[3]) {
  const std::optional<typename Consumer::T>* totals[3] = {&c.always_on_total(), &c.workout_total(),
                                                          &c.segment_total()};
  for (size_t i = 0; i < 3; ++i) {
    out[i] = *totals[i] ? std::optional<float>(static_cast<float>(**totals[i])) : std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture* fixture = new Fixture();
  Fixture& f = *fixture;
  size_t at = 0;
  while (at + 1 < size) {
    const uint8_t op = data[at] % 16;
    const size_t length = data[at + 1];
    at += 2;
    const size_t n = length < size - at ? length : size - at;
    const uint8_t* payload = data + at;
    at += n;
    hmo_fuzz::Now() += 1'000'000;

    std::optional<float> steps_before[3];
    std::optional<float> distance_before[3];
    Snapshot(f.steps, steps_before);
    Snapshot(f.distance, distance_before);
    bool sample = false;
    switch (op) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
      case 7: {
        chreMessageFromHostData message{};
        message.messageType = op;
        message.messageSize = static_cast<uint32_t>(n);
        message.message = n > 0 ? payload : nullptr;
        message.hostEndpoint = 0x9026;
        f.provider.HandleChreEvent(0, CHRE_EVENT_MESSAGE_FROM_HOST, &message);
        break;
      }
      case 8:
        f.heart_rate.OnSample({hmo_fuzz::Now(), 3, FloatOf(payload, n)}, n > 4 && (payload[4] & 1));
        break;
      case 9:
        sample = true;
        f.steps.OnSample({hmo_fuzz::Now(), 3, n > 0 ? payload[0] : 1});
        break;
      case 10: {
        sample = true;
        float value = FloatOf(payload, n);
        if (value < 0) value = -value;  // increments are never negative (NaN stays NaN)
        if (n > 4 && (payload[4] & 1)) {
          f.distance.OnSampleWorkoutOnly({hmo_fuzz::Now(), 3, value});
        } else {
          f.distance.OnSample({hmo_fuzz::Now(), 3, value});
        }
        break;
      }
      case 11:
        f.tokens.OnSample({hmo_fuzz::Now(), 3,
                           pw::ConstByteSpan(reinterpret_cast<const std::byte*>(payload), n)});
        break;
      case 12:
        f.provider.HandleChreEvent(0, CHRE_EVENT_TIMER, TimerOf(f, n > 0 ? payload[0] : 0));
        break;
      case 13:
        for (hmo::HealthMetricsConsumer* c : f.consumers()) {
          if (n > 0 && (payload[0] & 1)) {
            c->StartAggregate();
          } else {
            c->EndAggregate();
          }
        }
        break;
      case 14:
        f.provider.HandleChreEvent(0, CHRE_EVENT_HOST_AWAKE, nullptr);
        break;
      case 15:
        if (n > 0 && (payload[0] & 0x80)) {
          hmo_fuzz::Now() -= (payload[0] & 0x7F) * 1'000'000ULL;  // samples from the past
        } else {
          hmo_fuzz::Now() += (n > 0 ? payload[0] : 1) * 1'000'000'000ULL;
        }
        break;
    }
    for (hmo::HealthMetricsConsumer* c : f.consumers()) {
      if (c->active_derivations().size() > hmo::kMaxDerivations) std::abort();
    }
    if (sample) {
      CheckTotalsDidNotFall(f.steps, steps_before);
      CheckTotalsDidNotFall(f.distance, distance_before);
    }
    if (f.heart_rate.workout_stats().count() > 0 &&
        !(f.heart_rate.workout_stats().min() <= f.heart_rate.workout_stats().max())) {
      std::abort();
    }
  }
  return 0;
}
