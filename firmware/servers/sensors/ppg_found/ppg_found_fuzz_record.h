#pragma once

// The byte form of a PpgFoundData record that ppg_found_encoder_fuzz reads
// and its seed generator writes: the type byte, then every field in order,
// little-endian, at its own width (a batch: a one-byte sample count, then
// that many samples, at most the array's capacity). The record's in-memory
// layout differs between 64- and 32-bit builds, so a raw copy of it would
// give the corpus a different meaning on each; this form reads the same
// everywhere. Missing bytes read as 0.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "vek/sensors/ppg_found/ppg_found_data.h"

namespace vek::sensors::ppg_found::fuzz_record {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  template <typename T>
  void operator()(T& value) {
    using Bits = std::conditional_t<
        sizeof(T) == 8, uint64_t,
        std::conditional_t<sizeof(T) == 4, uint32_t,
                           std::conditional_t<sizeof(T) == 2, uint16_t, uint8_t>>>;
    Bits bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
      if (at_ < size_) bits = static_cast<Bits>(bits | Bits{data_[at_]} << (8 * i));
      ++at_;
    }
    std::memcpy(&value, &bits, sizeof(T));
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

class Writer {
 public:
  template <typename T>
  void operator()(const T& value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i) bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  }
  std::vector<uint8_t> bytes;
};

// The sample count travels as one byte; samples beyond the capacity are not
// carried (the record keeps the count, which the encoder then refuses).
template <typename Io, typename Batch, typename SampleFields>
void BatchFields(Io& io, Batch& batch, SampleFields sample_fields) {
  uint8_t count = static_cast<uint8_t>(batch.num_samples > 255 ? 255 : batch.num_samples);
  io(count);
  batch.num_samples = count;
  for (uint32_t i = 0; i < count && i < batch.samples.size(); ++i) sample_fields(batch.samples[i]);
}

template <typename Io, typename Batch>
void MotionFields(Io& io, Batch& batch) {
  BatchFields(io, batch, [&](MotionSample& s) {
    io(s.timestamp);
    io(s.x);
    io(s.y);
    io(s.z);
  });
}

// Every field of the payload of `type`, in order.
template <typename Io>
void PayloadFields(Io& io, PpgFoundData::Type type, PpgFoundData::Payload& p) {
  switch (type) {
    case PpgFoundData::Type::kAccelBatch:
      return MotionFields(io, p.accel);
    case PpgFoundData::Type::kGyroBatch:
      return MotionFields(io, p.gyro);
    case PpgFoundData::Type::kPpgBatch:
      return BatchFields(io, p.ppg, [&](PpgSample& s) {
        io(s.timestamp);
        for (uint32_t& v : s.values) io(v);
      });
    case PpgFoundData::Type::kControllerUpdate:
      io(p.controller_update.timestamp);
      io(p.controller_update.channel_index);
      io(p.controller_update.operation_id);
      io(p.controller_update.led_current);
      return;
    case PpgFoundData::Type::kStartSignal:
      io(p.start_signal.timestamp);
      io(p.start_signal.version);
      return;
    case PpgFoundData::Type::kMetadata:
      io(p.metadata.sample_counts.accel);
      io(p.metadata.sample_counts.ppg);
      io(p.metadata.sample_counts.gyro);
      io(p.metadata.sample_counts.controller);
      io(p.metadata.start);
      io(p.metadata.end);
      io(p.metadata.version);
      io(p.metadata.operation_id);
      return;
    case PpgFoundData::Type::kInvalid:
      return;
  }
}

// The record the bytes describe; an unknown type byte is kept as it is.
inline PpgFoundData Read(const uint8_t* data, size_t size) {
  Reader reader(data, size);
  uint8_t type = 0;
  reader(type);
  PpgFoundData record;
  switch (static_cast<PpgFoundData::Type>(type)) {
    case PpgFoundData::Type::kAccelBatch:
      record = PpgFoundData::Accel({});
      break;
    case PpgFoundData::Type::kGyroBatch:
      record = PpgFoundData::Gyro({});
      break;
    case PpgFoundData::Type::kPpgBatch:
      record = PpgFoundData::Ppg({});
      break;
    case PpgFoundData::Type::kControllerUpdate:
      record = PpgFoundData::Controller({});
      break;
    case PpgFoundData::Type::kStartSignal:
      record = PpgFoundData::Start({});
      break;
    case PpgFoundData::Type::kMetadata:
      record = PpgFoundData::Meta({});
      break;
    case PpgFoundData::Type::kInvalid:
      break;
  }
  std::memcpy(&record.type, &type, 1);
  PayloadFields(reader, record.type, record.payload);
  return record;
}

inline std::vector<uint8_t> Write(PpgFoundData record) {
  Writer writer;
  writer(record.type);
  PayloadFields(writer, record.type, record.payload);
  return writer.bytes;
}

}  // namespace vek::sensors::ppg_found::fuzz_record
