// Encodes crash and fault data as protobuf messages for the host, decodes the host's requests, and
// owns the memory the messages live in. The encoders go through EncodeNanopbFields, which
// allocates a DataBlock, lets nanopb fill it and returns an empty block on failure. Repeated
// fields are written by callbacks that read caller data through untyped pointers while pb_encode
// runs, so that data must stay alive and unchanged until it returns. SplitCarCrashEvent works on
// finished bytes instead and shares the debug event out over several smaller messages. Blocks that
// fall back to malloc count against one common byte total.
#define PW_LOG_MODULE_NAME "CarCrash"

#include "carcrash/message.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "carcrash/config.h"
#include "chre.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/log.h"

namespace carcrash {
namespace {

// Bytes now held by malloc blocks. CreateNonStandard adds a block's capacity and the destructor
// subtracts it again, so capacity_ of such a block must keep the allocated size.
size_t gNonStandardTotal = 0;

}  // namespace

// --- DataBlock ---

DataBlock::DataBlock(DataBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      size_(std::exchange(other.size_, 0)),
      standard_(other.standard_) {}

DataBlock& DataBlock::operator=(DataBlock&& other) noexcept {
  // Without this check, moving a block onto itself would free its memory and lose the data.
  if (this != &other) {
    this->~DataBlock();
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    size_ = std::exchange(other.size_, 0);
    standard_ = other.standard_;
  }
  return *this;
}

DataBlock::~DataBlock() {
  if (data_ == nullptr) return;
  // standard_ decides which heap gets the memory back, since the two must not be mixed. Moved-from
  // and released blocks hold a null pointer and have already returned, so nothing is freed or
  // subtracted twice.
  if (standard_) {
    chreHeapFree(data_);
  } else {
    std::free(data_);
    gNonStandardTotal -= capacity_;
  }
  data_ = nullptr;
}

// Tries the CHRE heap first and the limited malloc fallback second. Failure shows only as a null
// data(), so callers must test that before writing.
DataBlock DataBlock::Create(size_t size) {
  DataBlock block;
  // chreHeapAlloc takes a 32-bit size; the cast below would cut a larger one down and yield too
  // small a buffer.
  if (size > UINT32_MAX) return block;
  void* memory = chreHeapAlloc(static_cast<uint32_t>(size));
  if (memory == nullptr) return CreateNonStandard(size);
  block.data_ = static_cast<uint8_t*>(memory);
  block.capacity_ = size;
  block.standard_ = true;
  return block;
}

DataBlock DataBlock::CreateNonStandard(size_t size) {
  DataBlock block;
  const size_t limit = HeapFallbackLimit();
  // Comparing size with limit first keeps limit - size from wrapping around. With a limit of
  // 102400, one block of 63488 fits, but a second is refused while the first lives, because 63488
  // exceeds 102400 - 63488 = 38912.
  if (size == 0 || size > limit || gNonStandardTotal > limit - size) return block;
  void* memory = std::malloc(size);
  if (memory == nullptr) return block;
  gNonStandardTotal += size;
  block.data_ = static_cast<uint8_t*>(memory);
  block.capacity_ = size;
  block.standard_ = false;
  return block;
}

// Gives up ownership without freeing, for a receiver that later calls Free. A malloc block
// refuses, because Free hands the pointer to chreHeapFree; the caller then still owns it. Read the
// pointer and size before the call, since success clears both.
bool DataBlock::Release() {
  if (!standard_ || data_ == nullptr) return false;
  data_ = nullptr;
  capacity_ = 0;
  size_ = 0;
  return true;
}

void DataBlock::Free(void* data, size_t) { chreHeapFree(data); }

size_t DataBlock::NonStandardTotal() { return gNonStandardTotal; }

namespace message {
namespace {

// Runs when nanopb meets the config submessage, with the stream limited to its bytes.
// PB_DECODE_NOINIT keeps what config already holds, so fields absent from the message retain the
// caller's values. An oversized config fails the whole request.
bool DecodeConfig(pb_istream_t* stream, const pb_field_t*, void** arg) {
  if (stream->bytes_left > kMaxConfigBytes) return false;
  auto* config = static_cast<carcrash_CarCrashConfig*>(*arg);
  return pb_decode_ex(stream, carcrash_CarCrashConfig_fields, config, PB_DECODE_NOINIT);
}

// Writes each element of a container as one repeated submessage.
template <typename Container, typename Fill>
bool EncodeEach(pb_ostream_t* stream, const pb_field_t* field, const Container& items,
                const pb_msgdesc_t* fields, Fill fill) {
  // An empty container writes nothing and still succeeds, so the field is simply absent. The tag
  // is written per element because a repeated submessage has no common header.
  for (size_t i = 0; i < items.size(); ++i) {
    auto record = fill(items[i]);
    if (!pb_encode_tag_for_field(stream, field) || !pb_encode_submessage(stream, fields, &record)) {
      return false;
    }
  }
  return true;
}

carcrash_SensorSample ToSample(const AccelEvent& event) {
  carcrash_SensorSample sample = carcrash_SensorSample_init_zero;
  // nanopb leaves out an optional field whose has_ flag is false, even if its value is set, so a
  // new field needs both.
  sample.has_timestamp_ms = sample.has_x = sample.has_y = sample.has_z = true;
  sample.timestamp_ms = event.time_ms;
  sample.x = event.x;
  sample.y = event.y;
  sample.z = event.z;
  return sample;
}

carcrash_GpsSample ToGps(const GpsEvent& fix) {
  carcrash_GpsSample sample = carcrash_GpsSample_init_zero;
  sample.has_timestamp_ms = sample.has_latitude = sample.has_longitude = sample.has_speed = true;
  // Rounds down to whole milliseconds: 1,999,999 ns becomes 1 ms.
  sample.timestamp_ms = fix.receive_ns / 1'000'000;
  sample.latitude = fix.latitude;
  sample.longitude = fix.longitude;
  sample.speed = fix.speed;
  return sample;
}

carcrash_ActivitySample ToActivity(const ActivityEvent& event) {
  carcrash_ActivitySample sample = carcrash_ActivitySample_init_zero;
  sample.has_timestamp_ns = sample.has_activity_type = sample.has_confidence = true;
  // Stays in nanoseconds, unlike the accelerometer and GPS records.
  sample.timestamp_ns = event.time_ns;
  sample.activity_type = event.type;
  sample.confidence = event.confidence;
  return sample;
}

// arg is the sample queue itself, whereas the GPS and activity callbacks get the whole snapshot.
// The cast is unchecked, so it must match the pointer stored by EncodeCarCrashEventMessage.
bool EncodeAccel(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  const auto& accel = *static_cast<const chre::ArrayQueue<AccelEvent, 800>*>(*arg);
  return EncodeEach(stream, field, accel, carcrash_SensorSample_fields, ToSample);
}

bool EncodeGps(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  const auto& snapshot = *static_cast<const CarCrashSnapshot*>(*arg);
  // Both lists land in one repeated field, pre_fixes first, and no flag in a record says which
  // list it came from.
  return EncodeEach(stream, field, snapshot.pre_fixes, carcrash_GpsSample_fields, ToGps) &&
         EncodeEach(stream, field, snapshot.post_fixes, carcrash_GpsSample_fields, ToGps);
}

bool EncodePreActivities(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  const auto& snapshot = *static_cast<const CarCrashSnapshot*>(*arg);
  return EncodeEach(stream, field, snapshot.pre_activities, carcrash_ActivitySample_fields,
                    ToActivity);
}

bool EncodePostActivities(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  const auto& snapshot = *static_cast<const CarCrashSnapshot*>(*arg);
  return EncodeEach(stream, field, snapshot.post_activities, carcrash_ActivitySample_fields,
                    ToActivity);
}

// Carries an array and its length through the single void pointer a nanopb callback receives.
struct FloatList {
  const float* values;
  size_t count;
};

bool EncodeFloats(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  const auto* list = static_cast<const FloatList*>(*arg);
  for (size_t i = 0; i < list->count; ++i) {
    // Each value gets its own tag, so the list is written unpacked. With a count of 0 values is
    // never read and may be null.
    if (!pb_encode_tag_for_field(stream, field) || !pb_encode_fixed32(stream, &list->values[i])) {
      return false;
    }
  }
  return true;
}

bool EncodeName(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  const char* name = static_cast<const char*>(*arg);
  return pb_encode_tag_for_field(stream, field) &&
         pb_encode_string(stream, reinterpret_cast<const pb_byte_t*>(name), std::strlen(name));
}

bool EncodeFeatureVector(pb_ostream_t* stream, const pb_field_t* field, uint64_t time_ms,
                         const float* values, size_t count, const char* name) {
  // The list can be a local because its callback runs only inside the pb_encode_submessage call
  // below. That call sizes the message before writing it, so callbacks run more than once and must
  // produce the same bytes each time.
  FloatList list{values, count};
  carcrash_AudioFeatureVector vector = carcrash_AudioFeatureVector_init_zero;
  vector.has_timestamp_ms = true;
  vector.timestamp_ms = time_ms;
  vector.values.funcs.encode = &EncodeFloats;
  vector.values.arg = &list;
  vector.name.funcs.encode = &EncodeName;
  vector.name.arg = const_cast<char*>(name);
  return pb_encode_tag_for_field(stream, field) &&
         pb_encode_submessage(stream, carcrash_AudioFeatureVector_fields, &vector);
}

// Pairs the snapshot with the final status, which the snapshot itself does not hold.
struct AudioArgs {
  const CarCrashSnapshot* snapshot;
  float status;
};

// Puts four kinds of record into one repeated field, told apart by name. segment.count must not
// exceed the 126 values a segment holds, since EncodeFloats relies on it.
bool EncodeAudio(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  const auto& args = *static_cast<const AudioArgs*>(*arg);
  const CarCrashSnapshot& snapshot = *args.snapshot;
  for (size_t i = 0; i < snapshot.pre_audio.size(); ++i) {
    const auto& segment = snapshot.pre_audio[i];
    if (!EncodeFeatureVector(stream, field, segment.time_ns / 1'000'000, segment.values,
                             segment.count, "rmsev1-")) {
      return false;
    }
  }
  for (size_t i = 0; i < snapshot.post_audio.size(); ++i) {
    const auto& segment = snapshot.post_audio[i];
    if (!EncodeFeatureVector(stream, field, segment.time_ns / 1'000'000, segment.values,
                             segment.count, "rmsev1+")) {
      return false;
    }
  }
  // These two records carry single numbers and are written even when there are no segments. The
  // first has time 0 and the status as its only value, so kRejectTooFast goes out as 5.0. The
  // second has no values and holds the last audio time as its timestamp.
  return EncodeFeatureVector(stream, field, 0, &args.status, 1, "fsv2") &&
         EncodeFeatureVector(stream, field, snapshot.last_audio_ns / 1'000'000, nullptr, 0,
                             "lart1");
}

bool EncodeFaultSamples(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
  const auto& accel = *static_cast<const chre::ArrayQueue<AccelEvent, 800>*>(*arg);
  return EncodeEach(stream, field, accel, carcrash_SensorSample_fields, ToSample);
}

}  // namespace

// The request is zeroed here because PB_DECODE_NOINIT skips that step, but config is not: the
// caller must fill it with the values wanted for absent fields. A false result can leave config
// partly overwritten, so use it only on success.
bool DecodeCarCrashRequest(const void* bytes, size_t size, carcrash_CarCrashRequest& request,
                           carcrash_CarCrashConfig& config) {
  request = carcrash_CarCrashRequest_init_zero;
  request.enable_request.config.funcs.decode = &DecodeConfig;
  request.enable_request.config.arg = &config;
  pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(bytes), size);
  return pb_decode_ex(&stream, carcrash_CarCrashRequest_fields, &request, PB_DECODE_NOINIT);
}

bool DecodeLocationEvent(const void* bytes, size_t size, carcrash_LocationEvent& event) {
  event = carcrash_LocationEvent_init_zero;
  pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(bytes), size);
  return pb_decode(&stream, carcrash_LocationEvent_fields, &event);
}

// Allocates the full configured message size, since the encoded length is not known beforehand. A
// message that does not fit makes pb_encode fail, and the result is then an empty block, not a
// shortened message.
DataBlock EncodeNanopbFields(const pb_msgdesc_t* fields, const void* message) {
  const size_t size = MessageBufferBytes();
  DataBlock block = DataBlock::Create(size);
  if (block.data() == nullptr) {
    PW_LOG_ERROR("allocation failed, size: %d", static_cast<int>(size));
    return DataBlock();
  }
  pb_ostream_t stream = pb_ostream_from_buffer(block.data(), block.capacity());
  if (!pb_encode(&stream, fields, message)) {
    PW_LOG_ERROR("encode failed");
    // Leaving here destroys block, which frees the partly written buffer.
    return DataBlock();
  }
  // Only this many bytes are message; the rest of the capacity is unused.
  block.set_size(stream.bytes_written);
  return block;
}

DataBlock EncodeCarCrashEventMessage(CarCrashFinalizationStatus status,
                                     const CarCrashSnapshot& snapshot, bool include_debug) {
  carcrash_CarCrashEvent event = carcrash_CarCrashEvent_init_zero;
  event.has_event_type = true;
  // Every status but kCrashConfirmed becomes the same rejected event. The exact reason travels
  // only in the audio records, and so only when include_debug is set.
  event.event_type = status == kCrashConfirmed ? kEventCrashConfirmed : kEventCandidateRejected;
  event.has_timestamp_ms = true;
  event.timestamp_ms = snapshot.crash_time_ms;
  event.has_debug_event = true;
  auto& debug = event.debug_event;
  debug.has_in_vehicle_confidence = debug.has_crash_time_ms = debug.has_peak_a = debug.has_peak_b =
      debug.has_in_vehicle_confidence_copy = true;
  debug.in_vehicle_confidence = snapshot.in_vehicle_confidence;
  debug.in_vehicle_confidence_copy = snapshot.in_vehicle_confidence;
  debug.crash_time_ms = snapshot.crash_time_ms;
  debug.peak_a = snapshot.peak_a;
  debug.peak_b = snapshot.peak_b;
  // Must stay in scope until EncodeNanopbFields returns, because EncodeAudio reads it through a
  // pointer.
  AudioArgs audio{&snapshot, static_cast<float>(status)};
  // Callbacks left null by the zero initializer write nothing, so without debug data just the
  // scalar fields go out.
  if (include_debug) {
    debug.accel.funcs.encode = &EncodeAccel;
    debug.accel.arg = const_cast<chre::ArrayQueue<AccelEvent, 800>*>(&snapshot.accel);
    debug.gps.funcs.encode = &EncodeGps;
    debug.gps.arg = const_cast<CarCrashSnapshot*>(&snapshot);
    debug.pre_crash_activity.funcs.encode = &EncodePreActivities;
    debug.pre_crash_activity.arg = const_cast<CarCrashSnapshot*>(&snapshot);
    debug.post_crash_activity.funcs.encode = &EncodePostActivities;
    debug.post_crash_activity.arg = const_cast<CarCrashSnapshot*>(&snapshot);
    debug.audio_features.funcs.encode = &EncodeAudio;
    debug.audio_features.arg = &audio;
  }
  return EncodeNanopbFields(carcrash_CarCrashEvent_fields, &event);
}

DataBlock EncodeEventType(CarCrashEventType type) {
  carcrash_CarCrashEvent event = carcrash_CarCrashEvent_init_zero;
  event.has_event_type = true;
  event.event_type = type;
  return EncodeNanopbFields(carcrash_CarCrashEvent_fields, &event);
}

DataBlock EncodeAccelerometerFaultMessage(CorruptionType type,
                                          const chre::ArrayQueue<AccelEvent, 800>* samples) {
  carcrash_CarCrashEvent event = carcrash_CarCrashEvent_init_zero;
  event.has_event_type = true;
  event.event_type = kEventAccelFault;
  event.has_exception = true;
  event.exception.has_code = event.exception.has_kind = true;
  event.exception.code = 1;
  event.exception.kind = 1;
  // Selects the union member that nanopb encodes; the fault fields set below would otherwise not
  // be written.
  event.exception.which_data = carcrash_CarCrashException_accel_tag;
  auto& fault = event.exception.data.accel;
  fault.has_corruption_type = true;
  fault.corruption_type = type;
  // A null queue still gives a valid message, with the corruption type but no samples.
  if (samples != nullptr) {
    fault.samples.funcs.encode = &EncodeFaultSamples;
    fault.samples.arg = const_cast<chre::ArrayQueue<AccelEvent, 800>*>(samples);
  }
  return EncodeNanopbFields(carcrash_CarCrashEvent_fields, &event);
}

namespace {

// These numbers must match the event's protobuf fields. Both are below 16, so each tag fits the
// single byte that the reserves and the writing code count on.
constexpr uint32_t kDebugEventField = 3;
constexpr uint32_t kPartField = 6;
// The part field at its largest: tag, length, two tagged 32-bit varints.
constexpr size_t kPartReserve = 1 + 1 + 2 * (1 + 5);
// The debug event's tag and a length of up to 2^21 - 1.
constexpr size_t kDebugHeaderReserve = 1 + 3;

// Reads seven bits per byte, lowest group first: AC 02 gives 44 + (2 << 7) = 300. Fails if the
// input ends inside the number or it runs past ten bytes; pos has moved even then.
bool ReadVarint(const uint8_t* bytes, size_t size, size_t& pos, uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 64 && pos < size; shift += 7) {
    const uint8_t b = bytes[pos++];
    value |= uint64_t{b & 0x7Fu} << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

// One field of an encoding: its number and the span of its tag and value.
struct FieldSpan {
  uint32_t number;
  uint32_t wire_type;
  size_t begin, end;   // tag through value
  size_t value_begin;  // the value (after the length of a delimited field)
};

// Measures one field without interpreting its value. For 1A 02 08 01 at position 0 the tag 0x1A
// gives number 3 and wire type 2, the length is 2, value_begin is 2 and end is 4. The span is
// usable only after a true result.
bool NextField(const uint8_t* bytes, size_t size, size_t pos, FieldSpan& field) {
  field.begin = pos;
  uint64_t tag = 0;
  if (!ReadVarint(bytes, size, pos, tag) || (tag >> 3) == 0 || (tag >> 3) > UINT32_MAX) {
    return false;
  }
  field.number = static_cast<uint32_t>(tag >> 3);
  field.wire_type = static_cast<uint32_t>(tag & 7);
  uint64_t value = 0;
  switch (field.wire_type) {
    case PB_WT_VARINT:
      if (!ReadVarint(bytes, size, pos, value)) return false;
      break;
    case PB_WT_64BIT:
      if (size - pos < 8) return false;
      pos += 8;
      break;
    case PB_WT_32BIT:
      if (size - pos < 4) return false;
      pos += 4;
      break;
    case PB_WT_STRING:
      // Compared with the bytes left, not added to pos, so a huge length cannot overflow the sum.
      if (!ReadVarint(bytes, size, pos, value) || value > size - pos) return false;
      field.value_begin = pos;
      pos += static_cast<size_t>(value);
      break;
    default:
      return false;
  }
  if (field.wire_type != PB_WT_STRING) field.value_begin = pos;
  field.end = pos;
  return true;
}

// Must agree with WriteVarint, because piece buffers are allocated from this size: 127 takes one
// byte, 128 takes two.
size_t VarintSize(uint64_t value) {
  size_t n = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++n;
  }
  return n;
}

uint8_t* WriteVarint(uint8_t* out, uint64_t value) {
  while (value >= 0x80) {
    *out++ = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<uint8_t>(value);
  return out;
}

// The end of the piece that starts at `pos` of the debug event's fields.
bool PieceEnd(const uint8_t* bytes, size_t end, size_t budget, size_t& pos) {
  // Takes as many whole fields as fit the budget and moves pos past them. With a budget of 100 and
  // fields of 60, 30 and 20 bytes, the first piece ends after 90 and the next starts at the 20.
  const size_t start = pos;
  while (pos < end) {
    FieldSpan field;
    if (!NextField(bytes, end, pos, field)) return false;
    if (field.end - start > budget) break;
    pos = field.end;
  }
  // No progress means a single field is larger than the budget, which cannot be split. An empty
  // range is accepted, so an event without debug fields still gets its piece.
  return pos > start || start == end;
}

}  // namespace

// Walks the event to measure it, counts the pieces, then builds and sends them, since each piece
// states the total. Returns how many pieces send accepted; 0 also covers malformed input and a
// limit that is too small.
size_t SplitCarCrashEvent(const uint8_t* bytes, size_t size, size_t limit, PieceSink send,
                          void* context) {
  // The event's own fields go into every piece; the debug event is shared out.
  size_t head = 0;
  size_t debug_begin = 0, debug_end = 0;
  bool has_debug = false;
  for (size_t pos = 0; pos < size;) {
    FieldSpan field;
    if (!NextField(bytes, size, pos, field)) return 0;
    pos = field.end;
    if (field.number == kDebugEventField && field.wire_type == PB_WT_STRING) {
      if (has_debug) return 0;  // the encoder writes it once
      has_debug = true;
      debug_begin = field.value_begin;
      debug_end = field.end;
    } else if (field.number != kPartField) {
      head += field.end - field.begin;
    }
  }
  // Keeps the subtraction below from wrapping and leaves at least one byte of budget. With a limit
  // of 1000 and a head of 20, the budget is 1000 - 20 - 4 - 14 = 962.
  if (head + kDebugHeaderReserve + kPartReserve >= limit) return 0;
  const size_t budget = limit - head - kDebugHeaderReserve - kPartReserve;

  size_t count = 0;
  // The count test forces one pass when the debug event is missing or empty, giving exactly one
  // piece.
  for (size_t pos = debug_begin; pos < debug_end || count == 0;) {
    if (!PieceEnd(bytes, debug_end, budget, pos)) return 0;
    ++count;
  }
  if (count > UINT32_MAX) return 0;

  // Repeats the counting walk from the same start with the same budget, so the boundaries match
  // and count stays true.
  size_t pos = debug_begin;
  for (size_t index = 0; index < count; ++index) {
    const size_t first = pos;
    if (!PieceEnd(bytes, debug_end, budget, pos)) return index;
    const size_t share = pos - first;
    // At most 12 bytes, so its length fits one byte. For index 0 of 3 it is 4; with a head of 20
    // and a share of 300 the piece is 20 + (1 + 2 + 300) + 2 + 4 = 329 bytes.
    const size_t part_body = 1 + VarintSize(index) + 1 + VarintSize(count);
    const size_t piece_size =
        head + (has_debug ? 1 + VarintSize(share) + share : 0) + 2 + part_body;
    DataBlock block = DataBlock::Create(piece_size);
    if (block.data() == nullptr) {
      PW_LOG_ERROR("allocation failed, size: %d", static_cast<int>(piece_size));
      return index;
    }
    uint8_t* out = block.data();
    for (size_t at = 0; at < size;) {
      FieldSpan field;
      NextField(bytes, size, at, field);  // walked above
      at = field.end;
      if (field.number == kDebugEventField && field.wire_type == PB_WT_STRING) continue;
      // A part field already in the input is dropped, so each piece carries only the one written
      // below.
      if (field.number == kPartField) continue;
      std::memcpy(out, bytes + field.begin, field.end - field.begin);
      out += field.end - field.begin;
    }
    // Written even for a share of 0, so an empty debug event stays present.
    if (has_debug) {
      *out++ = static_cast<uint8_t>(kDebugEventField << 3 | PB_WT_STRING);
      out = WriteVarint(out, share);
      std::memcpy(out, bytes + first, share);
      out += share;
    }
    *out++ = static_cast<uint8_t>(kPartField << 3 | PB_WT_STRING);
    *out++ = static_cast<uint8_t>(part_body);
    *out++ = 1 << 3 | PB_WT_VARINT;
    out = WriteVarint(out, index);
    *out++ = 2 << 3 | PB_WT_VARINT;
    out = WriteVarint(out, count);
    block.set_size(static_cast<size_t>(out - block.data()));
    // The block moves to send. Pieces sent before a failure are not taken back.
    if (!send(context, std::move(block))) return index;
  }
  return count;
}

}  // namespace message
}  // namespace carcrash
