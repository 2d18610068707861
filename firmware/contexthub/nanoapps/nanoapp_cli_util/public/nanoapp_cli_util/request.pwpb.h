/*
 * Gives each utility message a typed decoder over one shared protobuf stream decoder. A caller
 * starts with Request, steps to a field, opens the nested decoder for it and repeats the same
 * steps there, down to the scalar readers. Each struct pairs a Fields enumeration of wire numbers
 * with a StreamDecoder whose readers check against that enumeration. Most readers are stamped out
 * by macros that are undefined again at the end, so includers do not see them.
 */
#pragma once

// Stream decoders of the utility requests (nanoapp_cli_util.proto), in the
// shape of generated pwpb code. A caller steps with Next(), asks Field()
// which field it stands on and calls that field's reader or nested-decoder
// getter. Every reader reports malformed bytes as a status (Field() too),
// so a request from outside is dropped, never fatal. Calling a reader while
// the decoder stands on another field is the caller's bug and a fatal check.

#include <cstdint>

#include "pw_assert/check.h"
#include "pw_bytes/span.h"
#include "pw_protobuf/stream_decoder.h"
#include "pw_result/result.h"
#include "pw_span/span.h"
#include "pw_status/status.h"
#include "pw_status/status_with_size.h"

namespace nanoapp_cli_util::pwpb {
namespace internal {

// FieldsT only shapes what Field() returns; the stepping is the same for all messages. Derived
// decoders inherit both constructors, one for a nested decoder and one for raw bytes, and add the
// readers.
template <typename FieldsT>
class MessageDecoder {
 public:
  explicit MessageDecoder(pw::protobuf::StreamDecoder decoder) : decoder_(decoder) {}
  // A span does not own its bytes, so the caller keeps the message alive while the decoder is in
  // use.
  explicit MessageDecoder(pw::ConstByteSpan message) : decoder_(message) {}

  // Must succeed before Field() or a reader is called, since a new decoder stands ahead of its
  // first field. OutOfRange marks the normal end of the message and ends a loop; it is not
  // malformed input.
  pw::Status Next() { return decoder_.Next(); }
  // The current field as the message's enumeration, unchecked.
  pw::Result<FieldsT> Field() const {
    pw::Result<uint32_t> field_number = decoder_.FieldNumber();
    if (!field_number.ok()) return field_number.status();
    // The enumerations have a fixed uint32_t base, so any number can be cast: an unknown field 9
    // comes back as 9 with no enumerator, and a switch over the result needs a default.
    return static_cast<FieldsT>(field_number.value());
  }

 protected:
  pw::protobuf::StreamDecoder decoder_;
};

}  // namespace internal

// Readers of the current field: its status first (a field number that
// cannot be read is returned as the error), then the check that the
// decoder stands on `field`.
#define NANOAPP_CLI_UTIL_EXPECT_FIELD(field)                  \
  pw::Result<uint32_t> field_number = decoder_.FieldNumber(); \
  if (!field_number.ok()) return field_number.status();       \
  PW_CHECK(field_number.value() == static_cast<uint32_t>(Fields::field))

// Fields is looked up where the macro expands, so it means the enumeration of the nearest
// enclosing message: number 2 is kTokens inside TokenOverride but kEnableLogging in the struct
// around it.
#define NANOAPP_CLI_UTIL_READER(name, field, type, read) \
  pw::Result<type> name() {                              \
    NANOAPP_CLI_UTIL_EXPECT_FIELD(field);                \
    return decoder_.read();                              \
  }

// The returned decoder has not been stepped yet, so the caller calls Next() on it before reading.
// An error from opening the nested message is passed on as the result.
#define NANOAPP_CLI_UTIL_NESTED(name, field, decoder_type)                        \
  pw::Result<decoder_type> name() {                                               \
    NANOAPP_CLI_UTIL_EXPECT_FIELD(field);                                         \
    pw::Result<pw::protobuf::StreamDecoder> nested = decoder_.GetNestedDecoder(); \
    if (!nested.ok()) return nested.status();                                     \
    return decoder_type(nested.value());                                          \
  }

struct IsbnNanoappRequest {
  // These are wire numbers and must agree with the proto; changing one here would make callers
  // take one field for another.
  enum class Fields : uint32_t { kEnableFeature = 1, kLoopBackData = 2, kLoggingEnable = 3 };
  struct Data {
    enum class Fields : uint32_t { kValue1 = 1, kValue2 = 2, kFlag1 = 3, kFlag2 = 4 };
    struct Message {
      int64_t value_1 = 0;
      int32_t value_2 = 0;
      bool flag_1 = false;
      bool flag_2 = false;
    };
    class StreamDecoder : public internal::MessageDecoder<Fields> {
     public:
      using MessageDecoder::MessageDecoder;
      // The whole message; unknown fields are skipped.
      pw::Status Read(Message& message);
    };
  };
  class StreamDecoder : public internal::MessageDecoder<Fields> {
   public:
    using MessageDecoder::MessageDecoder;
    NANOAPP_CLI_UTIL_READER(ReadEnableFeature, kEnableFeature, bool, ReadBool)
    NANOAPP_CLI_UTIL_NESTED(GetLoopBackDataDecoder, kLoopBackData, Data::StreamDecoder)
    NANOAPP_CLI_UTIL_READER(ReadLoggingEnable, kLoggingEnable, bool, ReadBool)
  };
};

struct PpgFoundNanoappRequest {
  // Number 3 has no enumerator; if it arrives, Field() returns the bare value 3.
  enum class Fields : uint32_t { kEnableFeature = 1, kTriggerCollection = 2, kConfiguration = 4 };
  struct Configuration {
    enum class Fields : uint32_t { kPpgFoundationConfig = 1, kValue = 2 };
    // Copying a Message copies the span, not the bytes behind it, so a configuration needed after
    // the request buffer is gone must be copied out first.
    struct Message {
      pw::ConstByteSpan ppg_foundation_config;  // points into the request
      uint32_t value = 0;
    };
    class StreamDecoder : public internal::MessageDecoder<Fields> {
     public:
      using MessageDecoder::MessageDecoder;
      pw::Status Read(Message& message);
    };
  };
  class StreamDecoder : public internal::MessageDecoder<Fields> {
   public:
    using MessageDecoder::MessageDecoder;
    NANOAPP_CLI_UTIL_READER(ReadEnableFeature, kEnableFeature, bool, ReadBool)
    NANOAPP_CLI_UTIL_READER(ReadTriggerCollection, kTriggerCollection, bool, ReadBool)
    NANOAPP_CLI_UTIL_NESTED(GetConfigurationDecoder, kConfiguration, Configuration::StreamDecoder)
  };
};

struct SensorCompressionNanoappRequest {
  enum class Fields : uint32_t { kEnableFeature = 1, kEnableLogging = 2, kTokenOverride = 3 };
  struct TokenOverride {
    enum class Fields : uint32_t { kIterations = 1, kTokens = 2 };
    class StreamDecoder : public internal::MessageDecoder<Fields> {
     public:
      using MessageDecoder::MessageDecoder;
      NANOAPP_CLI_UTIL_READER(ReadIterations, kIterations, int32_t, ReadInt32)
      // The packed tokens into `out`; RESOURCE_EXHAUSTED when they do not fit.
      pw::StatusWithSize ReadTokens(pw::span<int32_t> out) {
        // Written out by hand because the result is a StatusWithSize, not the Result that the
        // macro returns. The order is the same: an unreadable field number is an error, a wrong
        // one is fatal.
        pw::Result<uint32_t> field_number = decoder_.FieldNumber();
        if (!field_number.ok()) return pw::StatusWithSize(field_number.status());
        PW_CHECK(field_number.value() == static_cast<uint32_t>(Fields::kTokens));
        // On success the size is the number of tokens written: three packed tokens give 3 with
        // room for four, while a span of two is too small.
        return decoder_.ReadPackedInt32(out);
      }
    };
  };
  class StreamDecoder : public internal::MessageDecoder<Fields> {
   public:
    using MessageDecoder::MessageDecoder;
    NANOAPP_CLI_UTIL_READER(ReadEnableFeature, kEnableFeature, bool, ReadBool)
    NANOAPP_CLI_UTIL_READER(ReadEnableLogging, kEnableLogging, bool, ReadBool)
    NANOAPP_CLI_UTIL_NESTED(GetTokenOverrideDecoder, kTokenOverride, TokenOverride::StreamDecoder)
  };
};

struct SmartWakeNanoappRequest {
  // Numbers 2 and 6 are not in use here, so the values must stay explicit rather than be counted
  // up.
  enum class Fields : uint32_t {
    kStartAlarm = 1,
    kScheduleAlarm = 3,
    kUpdateWakeUpSignals = 4,
    kUpdateOnEarlyWakeUpConfig = 5,
    kOverrideProbs = 7,
  };
  struct StartAlarm {
    enum class Fields : uint32_t { kStartOffsetMinutes = 1 };
    class StreamDecoder : public internal::MessageDecoder<Fields> {
     public:
      using MessageDecoder::MessageDecoder;
      // Minutes, where ScheduleAlarm uses nanoseconds. One minute is 60,000,000,000 ns, more than
      // a uint32_t holds, so widen before converting.
      NANOAPP_CLI_UTIL_READER(ReadStartOffsetMinutes, kStartOffsetMinutes, uint32_t, ReadUint32)
    };
  };
  struct ScheduleAlarm {
    enum class Fields : uint32_t { kTimeUntilAlarmNs = 1 };
    class StreamDecoder : public internal::MessageDecoder<Fields> {
     public:
      using MessageDecoder::MessageDecoder;
      // The value is signed and returned as sent, so the caller has to deal with zero or a
      // negative time.
      NANOAPP_CLI_UTIL_READER(ReadTimeUntilAlarmNs, kTimeUntilAlarmNs, int64_t, ReadInt64)
    };
  };
  // The signal and its enable flag are separate fields, and protobuf lets them arrive in either
  // order. A caller should collect both by looping over Next() and Field() before acting on the
  // pair.
  struct UpdateWakeUpSignals {
    enum class Fields : uint32_t { kWakeUpSignal = 1, kEnable = 2 };
    class StreamDecoder : public internal::MessageDecoder<Fields> {
     public:
      using MessageDecoder::MessageDecoder;
      NANOAPP_CLI_UTIL_READER(ReadWakeUpSignal, kWakeUpSignal, uint32_t, ReadUint32)
      NANOAPP_CLI_UTIL_READER(ReadEnable, kEnable, bool, ReadBool)
    };
  };
  struct UpdateOnEarlyWakeUpConfig {
    enum class Fields : uint32_t { kOnEarlyWakeUpConfig = 1 };
    class StreamDecoder : public internal::MessageDecoder<Fields> {
     public:
      using MessageDecoder::MessageDecoder;
      NANOAPP_CLI_UTIL_READER(ReadOnEarlyWakeUpConfig, kOnEarlyWakeUpConfig, uint32_t, ReadUint32)
    };
  };
  struct OverrideProbs {
    enum class Fields : uint32_t { kDeepSleepProbability = 1, kOverrideState = 2 };
    class StreamDecoder : public internal::MessageDecoder<Fields> {
     public:
      using MessageDecoder::MessageDecoder;
      // The float is returned as sent; a range check such as 0 to 1 falls to the caller.
      NANOAPP_CLI_UTIL_READER(ReadDeepSleepProbability, kDeepSleepProbability, float, ReadFloat)
      NANOAPP_CLI_UTIL_READER(ReadOverrideState, kOverrideState, bool, ReadBool)
    };
  };
  class StreamDecoder : public internal::MessageDecoder<Fields> {
   public:
    using MessageDecoder::MessageDecoder;
    NANOAPP_CLI_UTIL_NESTED(GetStartAlarmDecoder, kStartAlarm, StartAlarm::StreamDecoder)
    NANOAPP_CLI_UTIL_NESTED(GetScheduleAlarmDecoder, kScheduleAlarm, ScheduleAlarm::StreamDecoder)
    NANOAPP_CLI_UTIL_NESTED(GetUpdateWakeUpSignalsDecoder, kUpdateWakeUpSignals,
                            UpdateWakeUpSignals::StreamDecoder)
    NANOAPP_CLI_UTIL_NESTED(GetUpdateOnEarlyWakeUpConfigDecoder, kUpdateOnEarlyWakeUpConfig,
                            UpdateOnEarlyWakeUpConfig::StreamDecoder)
    NANOAPP_CLI_UTIL_NESTED(GetOverrideProbsDecoder, kOverrideProbs, OverrideProbs::StreamDecoder)
  };
};

struct Request {
  // Four of these, numbers 15, 20, 22 and 25, have a nested getter below. The other four can be
  // recognised through Field() and stepped over with Next().
  enum class Fields : uint32_t {
    kDckRequest = 7,
    kWaterDetectionRequest = 8,
    kSleepRequest = 11,
    kAutoBedtimeModeRequest = 13,
    kIsbnNanoappRequest = 15,
    kPpgFoundNanoappRequest = 20,
    kSensorCompressionNanoappRequest = 22,
    kSmartWakeNanoappRequest = 25,
  };
  // To read an alarm time, step to field 25 and call GetSmartWakeNanoappRequestDecoder, step that
  // decoder to field 3 and call GetScheduleAlarmDecoder, then step to field 1 and call
  // ReadTimeUntilAlarmNs. Each level needs its own Next() and its own status check.
  class StreamDecoder : public internal::MessageDecoder<Fields> {
   public:
    using MessageDecoder::MessageDecoder;
    NANOAPP_CLI_UTIL_NESTED(GetIsbnNanoappRequestDecoder, kIsbnNanoappRequest,
                            IsbnNanoappRequest::StreamDecoder)
    NANOAPP_CLI_UTIL_NESTED(GetPpgFoundNanoappRequestDecoder, kPpgFoundNanoappRequest,
                            PpgFoundNanoappRequest::StreamDecoder)
    NANOAPP_CLI_UTIL_NESTED(GetSensorCompressionNanoappRequestDecoder,
                            kSensorCompressionNanoappRequest,
                            SensorCompressionNanoappRequest::StreamDecoder)
    NANOAPP_CLI_UTIL_NESTED(GetSmartWakeNanoappRequestDecoder, kSmartWakeNanoappRequest,
                            SmartWakeNanoappRequest::StreamDecoder)
  };
};

#undef NANOAPP_CLI_UTIL_NESTED
#undef NANOAPP_CLI_UTIL_READER
#undef NANOAPP_CLI_UTIL_EXPECT_FIELD

// The first sub-request of a utility request body: its field and a decoder
// positioned on it. A body whose first field cannot be read is dropped with
// a log ("Dropping malformed utility request") and returned as the error.
pw::Result<Request::StreamDecoder> ReadFirstSubRequest(pw::ConstByteSpan body);

}  // namespace nanoapp_cli_util::pwpb
