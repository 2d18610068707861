// Collects micro motion features and sends them to the host in batches. The provider holds records
// in a ring queue; flushing moves them into the encoder's packet, and a packet without room is
// wrapped in a section and handed to the publisher. A partly filled packet stays open after a
// flush until EncodeAndPublishData is called or more records fill it.
#define PW_LOG_MODULE_NAME "Tarvix"

#include <cstring>

#include "pb_encode.h"
#include "pw_log/log.h"
#include "tarvix_app/response_writer.h"
#include "tarvix_app/site_data_provider.h"

namespace chre::tarvix {
namespace {

using pbw::Bytes;
using pbw::Nested;
using pbw::Varint;

constexpr uint8_t kMicroMotionRecordType = 14;

// An int32 field: negative values as ten-byte varints.
bool Int32(pb_ostream_t* s, uint32_t field, int32_t value) {
  return Varint(s, field, static_cast<uint64_t>(static_cast<int64_t>(value)));
}

bool EncodeData(pb_ostream_t* s, const MicroMotionFeature& f) {
  if (!Varint(s, 1, f.timestamp_ns)) return false;
  // One tagged entry per coefficient. Values from 128 up need two varint bytes, so the encoded
  // size differs between records.
  for (uint8_t c : f.sleep_coefficients) {
    if (!Varint(s, 2, c)) return false;
  }
  return Int32(s, 3, f.mean_x) && Int32(s, 4, f.mean_y) && Int32(s, 5, f.mean_z);
}

}  // namespace

MicroMotionFeature ParseMicroMotionFeature(
    std::span<const uint8_t, kMicroMotionFeatureBytes> bytes) {
  MicroMotionFeature f;
  // Copied with memcpy because the input bytes need not be aligned for a 64-bit read.
  std::memcpy(&f.timestamp_ns, bytes.data(), sizeof(f.timestamp_ns));
  std::memcpy(f.sleep_coefficients.data(), bytes.data() + 8, kMicroMotionCoefficients);
  // The means are signed bytes: 0xFE is read as -2.
  f.mean_x = static_cast<int8_t>(bytes[38]);
  f.mean_y = static_cast<int8_t>(bytes[39]);
  f.mean_z = static_cast<int8_t>(bytes[40]);
  return f;
}

MicroMotionEncoder::WriteResult MicroMotionEncoder::Write(const MicroMotionFeature& feature) {
  if (!open_) {
    packet_used_ = 0;
    features_ = 0;
    open_ = true;
  }
  // Tested before anything is written, so on kExhausted the packet is intact and the caller can
  // send it and retry the same feature.
  if (packet_.size() - packet_used_ < kMinRemaining) return WriteResult::kExhausted;
  pb_ostream_t stream =
      pb_ostream_from_buffer(packet_.data() + packet_used_, packet_.size() - packet_used_);
  if (!Nested(&stream, 1, [&](pb_ostream_t* s) { return EncodeData(s, feature); })) {
    PW_LOG_ERROR("Feature encoder failed unexpectedly: %s", PB_GET_ERROR(&stream));
    return WriteResult::kError;
  }
  // Advances only after success, so bytes from a failed attempt are overwritten by the next one.
  // Features simply follow each other as repeated field 1.
  packet_used_ += stream.bytes_written;
  ++features_;
  return WriteResult::kOk;
}

bool MicroMotionEncoder::GetPayload(std::span<const uint8_t>* payload) {
  *payload = {};
  if (!open_) return true;
  // Count and size are saved because Reset zeroes them. It leaves the packet bytes alone, so they
  // can still be copied below. Once reset, the packet is gone even if wrapping it fails.
  const uint8_t count = features_;
  const size_t packet_size = packet_used_;
  Reset();
  pb_ostream_t stream = pb_ostream_from_buffer(site_data_.data(), site_data_.size());
  const bool ok = Nested(&stream, 1, [&](pb_ostream_t* s) {
    return Varint(s, 2, kMicroMotionRecordType) && Varint(s, 5, packet_size) &&
           Bytes(s, 6, packet_.data(), packet_size);
  });
  if (!ok) {
    PW_LOG_ERROR("Section encoder failed to write payload: %s", PB_GET_ERROR(&stream));
    return false;
  }
  PW_LOG_INFO("Encoded %hhu micro motion packets", count);
  *payload = std::span<const uint8_t>(site_data_.data(), stream.bytes_written);
  return true;
}

void MicroMotionEncoder::Reset() {
  open_ = false;
  packet_used_ = 0;
  features_ = 0;
}

void MicroMotionSiteProvider::PublishNewRecord(const MicroMotionFeature& feature) {
  if (count_ == queue_.size()) FlushStorage();
  if (count_ == queue_.size()) return;  // the queue could not be emptied
  // The slot after the newest record, wrapping at the end: in a queue of 4 with head 3 and 2
  // records, this is slot 1.
  queue_[(head_ + count_) % queue_.size()] = feature;
  ++count_;
}

// Drops the encoder's open packet as well as the queued records.
void MicroMotionSiteProvider::Clear() {
  head_ = 0;
  count_ = 0;
  encoder_.Reset();
}

void MicroMotionSiteProvider::FlushStorage() {
  while (count_ > 0) {
    const MicroMotionFeature& front = queue_[head_];
    MicroMotionEncoder::WriteResult r = encoder_.Write(front);
    if (r == MicroMotionEncoder::WriteResult::kExhausted) {
      // This closes the packet whether or not publishing succeeds, so the retry starts an empty
      // one. A second failure clears everything, which keeps the loop from spinning on one record.
      EncodeAndPublishData();
      r = encoder_.Write(front);
      if (r != MicroMotionEncoder::WriteResult::kOk) {
        PW_LOG_ERROR("Unexpected encoding error after re-try: %s", "packet full");
        Clear();
        return;
      }
    } else if (r != MicroMotionEncoder::WriteResult::kOk) {
      PW_LOG_ERROR("Unexpected encoding error: %s", "feature");
      Clear();
      return;
    }
    // The record leaves the queue only once the encoder has accepted it.
    head_ = (head_ + 1) % queue_.size();
    --count_;
  }
}

void MicroMotionSiteProvider::EncodeAndPublishData() {
  std::span<const uint8_t> payload;
  if (!encoder_.GetPayload(&payload)) {
    PW_LOG_ERROR("Unexpected encoding error: %s", "section");
    return;
  }
  if (payload.empty()) return;
  // 0xFFFE is treated as no host endpoint. The payload has already been taken from the encoder, so
  // it is not kept for later.
  if (host_endpoint_ == 0xFFFE || publisher_ == nullptr) {
    PW_LOG_ERROR("Can't publish micro motion payload without host endpoint");
    return;
  }
  // The payload lies in the encoder's own buffer, which the next GetPayload overwrites, so the
  // publisher must not hold on to the pointer.
  if (publisher_(publisher_context_, payload.data(), payload.size(), host_endpoint_)) {
    PW_LOG_INFO("Micro motion payload of %zu bytes published successfully", payload.size());
  } else {
    PW_LOG_ERROR("Failed to publish micro motion payload of %zu bytes", payload.size());
  }
}

}  // namespace chre::tarvix
