// Decodes one command from the CLI utility and turns it into work for the caller.
// ApplyUtilityRequest opens the outer request, steps into its heart rate member and acts on the
// first field found there; fields after it are not read. Changes to sampling and workout state
// come back in the returned UtilityActions for the caller to carry out, while the sampling period,
// the overwrite and the count of refused overwrites are written straight into state. A request
// that cannot be decoded or fails a check returns default actions.
#define PW_LOG_MODULE_NAME "Heartrate"

#include "heartrate/utility_request.h"

#include "nanoapp_cli_util/request.h"
#include "pw_log/log.h"

namespace chre::heartrate {
namespace {

namespace cli = nanoapp_cli_util::pwpb;
using CommandFields = cli::HeartRateNanoappRequest::Fields;
using OverwriteFields = cli::HeartRateNanoappRequest::HeartrateOverwriteData::Fields;

void LogDecodeFailure(pw::Status status) {
  PW_LOG_ERROR("Failed to decode util message with error: %s.", status.str());
}

}  // namespace

UtilityActions ApplyUtilityRequest(pw::ConstByteSpan body, bool debug_commands,
                                   bool sampling_active, UtilityState& state) {
  UtilityActions actions;
  cli::Request::StreamDecoder request(body);
  // Next must succeed before Field can name a member. An empty body has no first field, so it ends
  // here with default actions.
  if (const pw::Status status = request.Next(); !status.ok()) {
    LogDecodeFailure(status);
    return actions;
  }
  const auto member = request.Field();
  if (!member.ok()) {
    LogDecodeFailure(member.status());
    return actions;
  }
  if (member.value() != cli::Request::Fields::kHeartRateNanoappRequest) {
    PW_LOG_WARN("Incoming CLI util request is not for Heartrate.");
    return actions;
  }
  auto nested = request.GetHeartRateNanoappRequestDecoder();
  if (!nested.ok()) {
    LogDecodeFailure(nested.status());
    return actions;
  }
  auto& decoder = nested.value();
  if (const pw::Status status = decoder.Next(); !status.ok()) {
    LogDecodeFailure(status);
    return actions;
  }
  const auto command = decoder.Field();
  if (!command.ok()) {
    LogDecodeFailure(command.status());
    return actions;
  }
  PW_LOG_INFO("command type = %u", static_cast<unsigned>(command.value()));
  switch (command.value()) {
    case CommandFields::kEnableSampling: {
      const auto value = decoder.ReadEnableSampling();
      if (value.ok()) actions.enable_sampling = value.value();
      break;
    }
    case CommandFields::kSamplingPeriodMs: {
      const auto value = decoder.ReadSamplingPeriodMs();
      if (!value.ok()) break;
      // Refused rather than deferred: state keeps the old period, and the command has to be sent
      // again once sampling has stopped.
      if (sampling_active) {
        PW_LOG_WARN("Sampling is active, cannot set a new sampling period!");
        break;
      }
      state.sampling_period_ms = value.value();
      PW_LOG_INFO("HR sampling period set to %u millisecond", static_cast<unsigned>(value.value()));
      break;
    }
    case CommandFields::kOverwrite: {
      auto fields = decoder.GetOverwriteDecoder();
      if (!fields.ok()) break;
      std::optional<uint32_t> bpm, confidence;
      std::optional<int32_t> iterations;
      pw::Status status;
      // A repeated field replaces the earlier value, and a value that cannot be read leaves its
      // optional as it was. The normal end of the message is OutOfRange; leaving through the break
      // keeps an OK status, which the check below also rejects.
      while ((status = fields.value().Next()).ok()) {
        const auto field = fields.value().Field();
        if (!field.ok()) break;
        if (field.value() == OverwriteFields::kBpm) {
          if (auto v = fields.value().ReadBpm(); v.ok()) bpm = v.value();
        } else if (field.value() == OverwriteFields::kConfidence) {
          if (auto v = fields.value().ReadConfidence(); v.ok()) confidence = v.value();
        } else if (field.value() == OverwriteFields::kIterations) {
          if (auto v = fields.value().ReadIterations(); v.ok()) iterations = v.value();
        }
      }
      if (!status.IsOutOfRange()) {
        LogDecodeFailure(status);
        break;
      }
      if (!bpm || !confidence) {
        PW_LOG_ERROR("Heartrate bpm and the confidence value must be defined");
        break;
      }
      // Checked while the values are still 32 bits wide, since the casts to uint8_t below would
      // wrap: 300 would become 44.
      if (*bpm > 255 || *confidence > 255) {
        PW_LOG_ERROR("Heartrate bpm or the confidence value overwrite must be between [%hhu,%hhu]",
                     static_cast<unsigned char>(0), static_cast<unsigned char>(255));
        break;
      }
      // Tested last, so refused_overwrites counts overwrites that were otherwise valid and not
      // malformed ones.
      if (!debug_commands) {
        PW_LOG_WARN("Heartrate overwrite refused: debug commands are not enabled");
        ++state.refused_overwrites;
        break;
      }
      // Never forever: no count, a negative one or a larger one is the bound.
      int32_t count = iterations.value_or(-1);
      // Zero passes unchanged: 0 stays 0, while -5 or a missing value becomes
      // kMaxOverwriteReadings.
      if (count < 0 || count > kMaxOverwriteReadings) count = kMaxOverwriteReadings;
      state.overwrite = {static_cast<uint8_t>(*bpm), static_cast<uint8_t>(*confidence), count};
      PW_LOG_INFO("HR overwrite value = [%hhu bpm, %hhu confidence, %i iterations]",
                  static_cast<unsigned char>(*bpm), static_cast<unsigned char>(*confidence),
                  static_cast<int>(count));
      break;
    }
    case CommandFields::kWorkoutState: {
      const auto value = decoder.ReadWorkoutState();
      if (!value.ok()) break;
      PW_LOG_INFO("Overriding HR workout state: %s", value.value() ? "Enabled" : "Disabled");
      actions.workout_state = value.value();
      break;
    }
    default:
      PW_LOG_WARN("Unknown utility command: %u", static_cast<unsigned>(command.value()));
      break;
  }
  return actions;
}

}  // namespace chre::heartrate
