// Utility requests from the host: every sub-request the firmware reads,
// walked with its stream decoders as the nanoapps walk them.

#include <cstddef>
#include <cstdint>

#include "nanoapp_cli_util/request.h"

namespace {

using namespace nanoapp_cli_util::pwpb;

// Asks only for field numbers and never reads a value, so Next() has to get past each payload by
// itself. The loop ends at the end of the message or at the first error.
template <typename Decoder>
void SkipAll(Decoder decoder) {
  while (decoder.Next().ok()) (void)decoder.Field();
}

// Reads what the smart wake request holds and discards the results, since a bad value is only an
// error to return while a crash is what ends the run.
void WalkSmartWake(SmartWakeNanoappRequest::StreamDecoder decoder) {
  using Fields = SmartWakeNanoappRequest::Fields;
  while (decoder.Next().ok()) {
    pw::Result<Fields> field = decoder.Field();
    if (!field.ok()) return;
    switch (field.value()) {
      case Fields::kStartAlarm:
        // The order of the && chain matters: Field() has a value only after Next() succeeded, and
        // a reader may be called only on its own field. Only the first field of the nested message
        // is looked at.
        if (auto d = decoder.GetStartAlarmDecoder();
            d.ok() && d->Next().ok() &&
            d->Field().value() ==
                SmartWakeNanoappRequest::StartAlarm::Fields::kStartOffsetMinutes) {
          (void)d->ReadStartOffsetMinutes();
        }
        break;
      case Fields::kScheduleAlarm:
        if (auto d = decoder.GetScheduleAlarmDecoder();
            d.ok() && d->Next().ok() &&
            d->Field().value() ==
                SmartWakeNanoappRequest::ScheduleAlarm::Fields::kTimeUntilAlarmNs) {
          (void)d->ReadTimeUntilAlarmNs();
        }
        break;
      case Fields::kOverrideProbs:
        if (auto d = decoder.GetOverrideProbsDecoder(); d.ok()) {
          // Unlike the two alarms above, this walks the nested message to its end, so the two
          // fields are read in whatever order and number they arrive.
          while (d->Next().ok()) {
            auto f = d->Field().value();
            if (f == SmartWakeNanoappRequest::OverrideProbs::Fields::kDeepSleepProbability) {
              (void)d->ReadDeepSleepProbability();
            } else if (f == SmartWakeNanoappRequest::OverrideProbs::Fields::kOverrideState) {
              (void)d->ReadOverrideState();
            }
          }
        }
        break;
      default:
        break;
    }
  }
}

void WalkSensorCompression(SensorCompressionNanoappRequest::StreamDecoder decoder) {
  using Fields = SensorCompressionNanoappRequest::Fields;
  using OverrideFields = SensorCompressionNanoappRequest::TokenOverride::Fields;
  while (decoder.Next().ok()) {
    pw::Result<Fields> field = decoder.Field();
    if (!field.ok()) return;
    // Each reader is called only after its field number matched, because a reader on another field
    // stops the program, as the death test in request_test.cc shows.
    if (field.value() == Fields::kEnableFeature) (void)decoder.ReadEnableFeature();
    if (field.value() == Fields::kEnableLogging) (void)decoder.ReadEnableLogging();
    if (field.value() != Fields::kTokenOverride) continue;
    auto token_override = decoder.GetTokenOverrideDecoder();
    if (!token_override.ok()) return;
    while (token_override->Next().ok()) {
      const OverrideFields f = token_override->Field().value();
      if (f == OverrideFields::kIterations) (void)token_override->ReadIterations();
      // Eight is the most tokens the message struct holds. A longer list makes ReadTokens return
      // an error, which is discarded here.
      int32_t tokens[8];
      if (f == OverrideFields::kTokens) (void)token_override->ReadTokens(tokens);
    }
  }
}

}  // namespace

// Runs two independent passes over the same bytes, first into the message struct and then field by
// field. Rejected input is a normal result, so it returns 0 either way.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const pw::ConstByteSpan body(reinterpret_cast<const std::byte*>(data), size);
  // The whole request into its struct, as a nanoapp reading it at once would.
  Request::Message whole;
  (void)Request::StreamDecoder(body).Read(whole);

  pw::Result<Request::StreamDecoder> request = ReadFirstSubRequest(body);
  if (!request.ok()) return 0;
  // Field() can be unwrapped without a check because ReadFirstSubRequest only returns a decoder
  // whose Next() succeeded.
  switch (request->Field().value()) {
    case Request::Fields::kSensorCompressionNanoappRequest:
      if (auto d = request->GetSensorCompressionNanoappRequestDecoder(); d.ok()) {
        WalkSensorCompression(d.value());
      }
      break;
    case Request::Fields::kSmartWakeNanoappRequest:
      if (auto d = request->GetSmartWakeNanoappRequestDecoder(); d.ok()) WalkSmartWake(d.value());
      break;
    case Request::Fields::kIsbnNanoappRequest:
      // A sub-request field with the wrong wire type gives a decoder that is not ok, and the case
      // then does nothing.
      if (auto d = request->GetIsbnNanoappRequestDecoder(); d.ok()) {
        while (d->Next().ok()) {
          if (d->Field().value() == IsbnNanoappRequest::Fields::kLoopBackData) {
            IsbnNanoappRequest::Data::Message message;
            // The nested record is read whole into its struct here, not field by field.
            if (auto nested = d->GetLoopBackDataDecoder(); nested.ok()) (void)nested->Read(message);
          }
        }
      }
      break;
    case Request::Fields::kPpgFoundNanoappRequest:
      if (auto d = request->GetPpgFoundNanoappRequestDecoder(); d.ok()) {
        while (d->Next().ok()) {
          if (d->Field().value() == PpgFoundNanoappRequest::Fields::kConfiguration) {
            PpgFoundNanoappRequest::Configuration::Message message;
            if (auto nested = d->GetConfigurationDecoder(); nested.ok())
              (void)nested->Read(message);
          }
        }
      }
      break;
    default:
      // Sub-requests without a case above, such as cardio load, are stepped over unopened, along
      // with whatever fields follow them.
      SkipAll(request.value());
      break;
  }
  return 0;
}
