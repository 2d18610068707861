/*
 * Turns vibration requests into the data words of a custom force-feedback effect, together with
 * the duration to report for it. A single effect becomes two words directly. Compositions and PWLE
 * requests are first written out as text, by CompositeText and PwleText, and Convert then has
 * cirrus_owt turn that text into words. The wavetable is only read here, and errors return to the
 * caller as results before any effect is created.
 */
#include "cs40l26_vibrator/encode.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "cirrus_owt/cirrus_owt.h"
#include "vibhal/text.h"
#include "vibhal/tracing.h"

namespace cs40l26_vibrator::wavetable {
namespace {

using vibhal::tracing::Level;

constexpr char kTarget[] = "cs40l26_vibrator::wavetable";

// Adds in 64 bits and then clamps, so a long request reports the largest duration instead of
// wrapping to a negative one: 2147483640 plus 10 gives 2147483647.
int32_t SaturatingAdd(int32_t a, int64_t b) {
  const int64_t sum = static_cast<int64_t>(a) + b;
  if (sum > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (sum < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(sum);
}

// Keeps the bits and changes only the type the effect expects: 0xFFFF becomes -1.
std::vector<int16_t> ToWords(const std::vector<uint16_t>& units) {
  std::vector<int16_t> words;
  words.reserve(units.size());
  for (uint16_t unit : units) words.push_back(static_cast<int16_t>(unit));
  return words;
}

// The replay length is 0 for converted effects; their duration travels beside the effect in
// Encoded. A text the converter refuses gives its error unchanged.
vibhal::Result<Encoded> Convert(Description description) {
  auto words = cirrus_owt::get_custom_data(description.text);
  if (!words.ok()) return std::move(words.error());
  return Encoded{sys_utils::CustomFFEffect::create(ToWords(words.value()), 0),
                 description.duration_ms};
}

std::string CompositesText(std::span<const hal::CompositeEffect> composites) {
  std::string text = "[";
  for (size_t i = 0; i < composites.size(); ++i) {
    if (i > 0) text += ", ";
    text += composites[i].toString();
  }
  return text + "]";
}

}  // namespace

int32_t ScaleToLevel(float scale) {
  const double level = std::round(5.0 + 90.0 * static_cast<double>(scale));
  // NaN and values beyond int32_t are settled before the cast, which would be undefined for them.
  if (std::isnan(level)) return 0;
  if (level >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  if (level <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(level);
}

Encoded encode_single(const Wavetable& table, WtEffect effect,
                      std::optional<uint16_t> duration_ms) {
  vibhal::tracing::Span span(
      Level::kInfo, kTarget, "encode_single",
      {{"effect", ToString(effect)},
       {"duration_ms", duration_ms ? std::to_string(*duration_ms) : std::string("None")}});
  std::vector<int16_t> words = {0, static_cast<int16_t>(effect)};
  // Only these two take their length from the request, and it serves as both replay length and
  // reported duration. Without a duration both are 0; for other effects a given duration is
  // ignored.
  if (effect == WtEffect::Long || effect == WtEffect::Short) {
    const uint16_t length = duration_ms.value_or(0);
    return {sys_utils::CustomFFEffect::create(std::move(words), length), length};
  }
  // An effect missing from the table is still encoded, with a reported duration of 0.
  int32_t duration = 0;
  const auto data = table.effect_data.find(effect);
  if (data != table.effect_data.end()) {
    // Driving and braking both count for a single effect, such as 14 + 10 = 24 ms for a click on
    // the built-in durations.
    duration = SaturatingAdd(data->second.driving_duration_ms, data->second.braking_duration_ms);
  }
  return {sys_utils::CustomFFEffect::create(std::move(words), 0), duration};
}

// Builds a list such as "2.68, 110, 2.95", in which a plain number is a pause in ms and a dotted
// pair is effect index and level. The braking time of the last primitive is not counted, so a lone
// click reports 14 ms here but 24 ms from encode_single.
vibhal::Result<Description> CompositeText(const Wavetable& table,
                                          std::span<const hal::CompositeEffect> composites) {
  Description out;
  // Braking time of the latest primitive, added to the next entry's delay. It is 64 bits wide so
  // that the sum with any delayMs cannot overflow.
  int64_t carry = 0;
  bool first = true;
  auto append = [&](const std::string& element) {
    if (!first) out.text += ", ";
    out.text += element;
    first = false;
  };
  for (const hal::CompositeEffect& entry : composites) {
    int64_t delay = static_cast<int64_t>(entry.delayMs) + carry;
    // The limit applies to the delay with the carry included: 9995 + 10 is cut to 10000, and the
    // duration counts the cut value.
    if (delay > kCompositionDelayMaxMs) {
      vibhal::tracing::Emit(Level::kWarn, kTarget,
                            "Delay value exceeding max:" + std::to_string(kCompositionDelayMaxMs) +
                                ", val:" + std::to_string(delay) + ", Truncating..");
      delay = kCompositionDelayMaxMs;
    }
    // A zero or negative pause writes no element.
    if (delay > 0) {
      append(std::to_string(delay));
      out.duration_ms = SaturatingAdd(out.duration_ms, delay);
    }
    // A NOOP adds nothing but its pause, which has been written by now.
    if (entry.primitive == hal::CompositePrimitive::NOOP) continue;
    const auto effect = table.primitive_effects.find(entry.primitive);
    if (effect == table.primitive_effects.end()) {
      return vibhal::Error("Unsupported primitive in composition: " +
                           hal::toString(entry.primitive));
    }
    // A click at scale 0.7 gives "2.68": index 2, level 5 + 63.
    append(std::to_string(static_cast<uint16_t>(effect->second)) + "." +
           std::to_string(ScaleToLevel(entry.scale)));
    const auto data = table.effect_data.find(effect->second);
    if (data != table.effect_data.end()) {
      out.duration_ms = SaturatingAdd(out.duration_ms, data->second.driving_duration_ms);
      carry = data->second.braking_duration_ms;
    } else {
      carry = 0;
    }
  }
  return out;
}

vibhal::Result<Encoded> encode_composite(const Wavetable& table,
                                         std::span<const hal::CompositeEffect> composites) {
  vibhal::tracing::Span span(Level::kInfo, kTarget, "encode_composite",
                             {{"composites", CompositesText(composites)}});
  auto description = CompositeText(table, composites);
  if (!description.ok()) return std::move(description.error());
  return Convert(std::move(description.value()));
}

// Writes one group of fields per primitive after the header, numbered from 0. With no primitives
// the result is the header alone with duration 0, which is left for the converter to refuse.
vibhal::Result<Description> PwleText(const Wavetable& table,
                                     std::span<const hal::PwleV2Primitive> composite) {
  const PwleMaps& maps = table.pwle_maps;
  Description out{kPwleHeader, 0};
  for (size_t i = 0; i < composite.size(); ++i) {
    const hal::PwleV2Primitive& primitive = composite[i];
    // The nearest point of the amplitude map: with a minimum of 100 Hz and a step of 0.25 Hz, 150
    // Hz is point 200.
    const double position =
        std::round((static_cast<double>(primitive.frequencyHz) - maps.frequency_min_hz) /
                   maps.frequency_step_hz);
    // Negative positions, and NaN, use point 0.
    const size_t k = position > 0 ? (position >= static_cast<double>(maps.amplitude_map.size())
                                         ? maps.amplitude_map.size()
                                         : static_cast<size_t>(position))
                                  : 0;
    // A k equal to the map's size marks a frequency past the last point. The position was limited
    // to that size before its conversion to an integer, so even a huge frequency ends here.
    if (k >= maps.amplitude_map.size()) {
      return vibhal::Error("Unexpected frequency in the PwlePrimitive:" + primitive.toString());
    }
    // The map scales the requested amplitude, while the F field below keeps the requested
    // frequency, not the one of the chosen point.
    const float level = primitive.amplitude * maps.amplitude_map[k];
    const std::string n = std::to_string(i);
    out.text += ",T" + n + ":" + std::to_string(primitive.timeMillis) + ",L" + n + ":" +
                vibhal::PlainFloatText(level) + ",F" + n + ":" +
                vibhal::PlainFloatText(primitive.frequencyHz) + ",C" + n + ":" +
                (i == 0 ? "0" : "1") + ",B" + n + ":0,AR" + n + ":0,PO" + n + ":0,R" + n + ":0,V" +
                n + ":0";
    out.duration_ms = SaturatingAdd(out.duration_ms, primitive.timeMillis);
  }
  return out;
}

vibhal::Result<Encoded> encode_pwle_composite(const Wavetable& table,
                                              std::span<const hal::PwleV2Primitive> composite) {
  // The request is put into the span before encoding, so it is traced even when the encoding
  // fails.
  std::string fields = "[";
  for (size_t i = 0; i < composite.size(); ++i) {
    if (i > 0) fields += ", ";
    fields += composite[i].toString();
  }
  vibhal::tracing::Span span(Level::kInfo, kTarget, "encode_pwle_composite",
                             {{"composite", fields + "]"}});
  auto description = PwleText(table, composite);
  if (!description.ok()) return std::move(description.error());
  return Convert(std::move(description.value()));
}

}  // namespace cs40l26_vibrator::wavetable
