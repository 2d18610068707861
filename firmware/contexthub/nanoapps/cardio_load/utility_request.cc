// Decodes a utility request from raw protobuf bytes and applies it to the caller's UtilityState.
// ApplyUtilityRequest walks the nesting level by level, from request to command to override
// fields, and returns at the first step that fails. Override fields are gathered in a local struct
// first, so the state changes only after they have all been read. Take then uses up an override
// one input at a time until its samples run out.
#define PW_LOG_MODULE_NAME "CardioLoad"

#include "cardio_load/utility_request.h"

#include <cmath>

#include "nanoapp_cli_util/request.h"
#include "pw_log/log.h"

namespace chre::cardio_load {
namespace {

namespace cli = nanoapp_cli_util::pwpb;
using CommandFields = cli::CardioLoadNanoappRequest::Fields;
using OverrideFields = cli::CardioLoadNanoappRequest::InputOverride::Fields;

void LogDecodeFailure(pw::Status status) {
  PW_LOG_WARN("Failed to decode request: %s", status.ok() ? "(none)" : status.str());
}

// An override's fields; false (logged) for bytes that do not decode.
struct OverrideValues {
  bool has_heart_rate = false;
  float heart_rate = 0.0f;
  std::optional<uint32_t> activity;
};

bool ReadOverride(cli::CardioLoadNanoappRequest::InputOverride::StreamDecoder& decoder,
                  OverrideValues& values) {
  pw::Status status;
  // Fields may come in any order; a repeated one overwrites the earlier value, and unknown ones
  // are skipped by the next call to Next.
  while ((status = decoder.Next()).ok()) {
    const auto field = decoder.Field();
    if (!field.ok()) {
      LogDecodeFailure(field.status());
      return false;
    }
    if (field.value() == OverrideFields::kHeartRate) {
      const auto value = decoder.ReadHeartRate();
      if (!value.ok()) {
        LogDecodeFailure(value.status());
        return false;
      }
      values.has_heart_rate = true;
      values.heart_rate = value.value();
    } else if (field.value() == OverrideFields::kActivity) {
      const auto value = decoder.ReadActivity();
      if (!value.ok()) {
        LogDecodeFailure(value.status());
        return false;
      }
      values.activity = value.value();
    }
  }
  // OutOfRange is how the decoder reports the normal end of the message; any other status means
  // the bytes are malformed.
  if (!status.IsOutOfRange()) {
    LogDecodeFailure(status);
    return false;
  }
  return true;
}

}  // namespace

std::optional<uint32_t> InputOverride::Take() {
  if (!value || samples_left == 0) return std::nullopt;
  // Copied before the countdown, because the reset below would otherwise lose the value owed to
  // the last sample.
  const std::optional<uint32_t> taken = value;
  if (--samples_left == 0) {
    PW_LOG_INFO("Input override ended after %u samples",
                static_cast<unsigned>(kMaxOverrideSamples));
    value.reset();
  }
  return taken;
}

void ApplyUtilityRequest(pw::ConstByteSpan body, bool debug_commands, UtilityState& state) {
  cli::Request::StreamDecoder request(body);
  // Only the first field of the request is looked at. An empty body also ends here, since Next
  // finds no field.
  if (const pw::Status status = request.Next(); !status.ok()) {
    LogDecodeFailure(status);
    return;
  }
  const auto member = request.Field();
  if (!member.ok()) {
    LogDecodeFailure(member.status());
    return;
  }
  if (member.value() != cli::Request::Fields::kCardioLoadNanoappRequest) {
    PW_LOG_WARN("Unknown request type");
    return;
  }
  auto nested = request.GetCardioLoadNanoappRequestDecoder();
  if (!nested.ok()) {
    LogDecodeFailure(nested.status());
    return;
  }
  auto& decoder = nested.value();
  if (const pw::Status status = decoder.Next(); !status.ok()) {
    LogDecodeFailure(status);
    return;
  }
  const auto command = decoder.Field();
  if (!command.ok()) {
    LogDecodeFailure(command.status());
    return;
  }
  switch (command.value()) {
    case CommandFields::kEnableFeature: {
      const auto value = decoder.ReadEnableFeature();
      if (!value.ok()) {
        LogDecodeFailure(value.status());
        return;
      }
      // Only 1 sets the flag; any other value clears it.
      state.feature_flag = value.value() == 1;
      return;
    }
    case CommandFields::kInputOverride: {
      auto fields = decoder.GetInputOverrideDecoder();
      if (!fields.ok()) {
        LogDecodeFailure(fields.status());
        return;
      }
      OverrideValues values;
      if (!ReadOverride(fields.value(), values)) return;
      // A heart rate that is not a number, or is not a heart rate, is no
      // override either.
      std::optional<uint32_t> heart_rate;
      // NaN fails both comparisons, and the range check keeps the cast below defined. 151.7
      // becomes 151, while -5 or 300 leaves heart_rate empty.
      if (values.has_heart_rate && values.heart_rate >= 0.0f && values.heart_rate <= 255.0f) {
        heart_rate = static_cast<uint32_t>(values.heart_rate);
      }
      // Only requests that carry a usable value are refused; one that merely clears overrides
      // passes in either kind of build.
      if (!debug_commands && (heart_rate || values.activity)) {
        PW_LOG_WARN("Input override refused: debug commands are not enabled");
        ++state.refused_overrides;
        return;
      }
      // Both are set each time, so a field missing from the request ends its override, and a
      // present one restarts the count at kMaxOverrideSamples.
      state.activity.Set(values.activity);
      state.heart_rate.Set(heart_rate);
      return;
    }
    default:
      PW_LOG_WARN("Unknown cardio load nanoapp request type");
      return;
  }
}

}  // namespace chre::cardio_load
