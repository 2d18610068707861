#define PW_LOG_MODULE_NAME "Tarvix"

#include "tarvix_app/site_data_provider.h"

#include <cstring>

#include "chre.h"
#include "pb_encode.h"
#include "pw_log/log.h"
#include "tarvix_app/response_writer.h"

namespace chre::tarvix {
namespace {

using pbw::Bytes;
using pbw::Nested;
using pbw::StreamOver;
using pbw::Varint;

const char* RecordTypeName(uint8_t type) {
  switch (type) {
    case 1:
      return "ACTIVITY_FEATURES";
    case 2:
      return "SWIM_LAP";
    case 3:
      return "HRM";
    case 4:
      return "SLEEP";
    case 5:
      return "HRV_FEATURES";
    case 6:
      return "RESPIRATION_FEATURES";
    case 10:
      return "CEDA_MINUTE";
    case 11:
      return "MSA_MINUTE";
    case 12:
      return "MSA_WINDOW";
    case 13:
      return "TEMPERATURE";
    case 14:
      return "MICRO_MOTION";
    default:
      return type >= 15 ? "UNKNOWN_OR_INVALID" : "UNSPECIFIED";
  }
}

const char* DeliveryTypeName(uint8_t type) {
  switch (type) {
    case 0:
      return "Disabled";
    case 1:
      return "Enabled, Batching";
    case 2:
      return "Enabled, Streaming";
    default:
      return "Uknown";
  }
}

bool EncodeSection(pb_ostream_t* s, const SiteDataSectionBuffer& b, uint32_t count) {
  const auto payload = b.BufferContents();
  return Varint(s, 1, b.format_code()) && Varint(s, 2, b.record_type()) &&
         Varint(s, 3, b.record_size()) && Varint(s, 4, count) && Varint(s, 5, payload.size()) &&
         Bytes(s, 6, payload.data(), payload.size());
}

}  // namespace

bool SiteDataSectionBuffer::InsertPayload(std::span<const uint8_t> bytes) {
  if (bytes.size() > BufferRemaining()) return false;
  std::memcpy(storage_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return true;
}

TarvixSiteDataProvider::TarvixSiteDataProvider()
    : buffers_{&hrm_,         &swim_lap_, &activity_,   &hrv_,       &sleep_,
               &respiration_, &ceda_,     &msa_minute_, &msa_window_} {}

void TarvixSiteDataProvider::InitBuffers() {
  for (SiteDataSectionBuffer* b : buffers_) b->ClearBuffer();
}

void TarvixSiteDataProvider::SetDeliveryType(uint8_t type) {
  delivery_type_ = type;
  PW_LOG_INFO("Set delivery type to %s", DeliveryTypeName(type));
  if (type == kDeliveryStreaming) ForceBufferFlush();
}

bool TarvixSiteDataProvider::ArePayloadUploadsEnabled() const {
  if (delivery_type_ == kDeliveryDisabled) {
    PW_LOG_DEBUG("TarvixSiteDataProvider is disabled");
    return false;
  }
  if (!upload_override_) {
    PW_LOG_DEBUG("opaque_upload_override_ is disabled");
    return false;
  }
  return true;
}

SiteDataSectionBuffer* TarvixSiteDataProvider::Find(uint8_t record_type) {
  for (SiteDataSectionBuffer* b : buffers_) {
    if (b->record_type() == record_type) return b;
  }
  return nullptr;
}

const SiteDataSectionBuffer* TarvixSiteDataProvider::FetchSectionBuffer(uint8_t record_type) const {
  for (const SiteDataSectionBuffer* b : buffers_) {
    if (b->record_type() == record_type) return b;
  }
  return nullptr;
}

void TarvixSiteDataProvider::PublishSiteRecord(const void* record, size_t size, uint32_t type) {
  if (record == nullptr || !ArePayloadUploadsEnabled()) return;
  const auto* bytes = static_cast<const uint8_t*>(record);
  uint8_t record_type = 0;
  switch (type) {
    case kSiteHrm:
      record_type = 3;
      break;
    case kSiteSwimLap:
      record_type = 2;
      break;
    case kSiteActivityFeatures:
      record_type = 1;
      break;
    case kSiteHrvFeatures:
      record_type = 5;
      break;
    case kSiteSleep:
      record_type = 4;
      break;
    case kSiteRespiration:
      record_type = 6;
      break;
    case kSiteCedaMinute:
      record_type = 10;
      break;
    case kSiteMsaMinute:
      record_type = 11;
      break;
    case kSiteMsaWindow:
      record_type = 12;
      break;
    case kSiteLivePace:
    case kSiteMinuteActivity:
    case kSiteMinuteElevation:
    case kSiteExercise:
    case kSiteMinute13:
      return;
    case kSiteMicroMotion:
      if (size != kMicroMotionFeatureBytes) {
        PW_LOG_WARN("Dropping site data type %u of %u bytes", static_cast<unsigned>(type),
                    static_cast<unsigned>(size));
        return;
      }
      micro_motion_.PublishNewRecord(ParseMicroMotionFeature(
          std::span<const uint8_t, kMicroMotionFeatureBytes>(bytes, kMicroMotionFeatureBytes)));
      if (delivery_type_ == kDeliveryStreaming) ForceBufferFlush();
      return;
    default:
      PW_LOG_WARN("unsupported site data type %u, skipping", static_cast<unsigned>(type));
      return;
  }
  const SiteDataSectionBuffer* buffer = FetchSectionBuffer(record_type);
  // A record of another size than the section's is no record of its type.
  if (buffer == nullptr || size != buffer->record_size()) {
    PW_LOG_WARN("Dropping site data type %u of %u bytes", static_cast<unsigned>(type),
                static_cast<unsigned>(size));
    return;
  }
  uint8_t copy[244];
  std::memcpy(copy, bytes, size);
  if (type == kSiteSwimLap) {
    PublishSwimLapSampleEvent(copy);
    copy[6] = 0;
    copy[7] = 0;
  }
  if (type == kSiteCedaMinute) PublishCedaMinuteRecordEvent(copy);
  if (type == kSiteMsaWindow) {
    uint32_t start = 0;
    std::memcpy(&start, copy, sizeof(start));
    if (start == msa_window_start_) {
      PW_LOG_INFO("MSA Window Updated: Previous start time %u", static_cast<unsigned>(start));
    } else {
      PW_LOG_INFO("MSA Window Detected: Start time %u Previous start %u",
                  static_cast<unsigned>(start), static_cast<unsigned>(msa_window_start_));
      ForceBufferFlush();
    }
    msa_window_start_ = start;
  }
  PublishNewRecord(record_type, std::span<const uint8_t>(copy, size));
  if (delivery_type_ == kDeliveryStreaming) ForceBufferFlush();
}

void TarvixSiteDataProvider::PublishNewRecord(uint8_t record_type, std::span<const uint8_t> bytes) {
  SiteDataSectionBuffer* buffer = Find(record_type);
  if (buffer == nullptr) {
    PW_LOG_WARN("Unsupported site data type %u, skipping", static_cast<unsigned>(record_type));
    return;
  }
  if (buffer->BufferRemaining() < bytes.size()) {
    PW_LOG_INFO("Site Data Provider flush from type %hhu", record_type);
    if (!FlushDataBuffers()) {
      PW_LOG_ERROR("Failed to dump site data, discarding new records");
      return;
    }
  }
  buffer->InsertPayload(bytes);
}

bool TarvixSiteDataProvider::ForceBufferFlush() {
  if (ArePayloadUploadsEnabled()) {
    micro_motion_.Flush();
    FlushDataBuffers();
  }
  return true;
}

// The lap record: u32 start, then duration, strokes and stroke type in the
// second word, and the kind byte.
void TarvixSiteDataProvider::PublishSwimLapSampleEvent(const uint8_t* record) {
  if (events_ == nullptr) return;
  vek::mf_services::event_publisher::SwimLapSampleEvent event;
  event.timestamp = events_->NowTicks();
  std::memcpy(&event.first, record, sizeof(event.first));
  std::memcpy(&event.second, record + 4, sizeof(event.second));
  event.third = record[8];
  events_->PublishEvent(event);
}

// The minute record's measurements: level and slope of the conductance and
// of the temperature, in hundredths, after its u32 time.
void TarvixSiteDataProvider::PublishCedaMinuteRecordEvent(const uint8_t* record) {
  if (events_ == nullptr) return;
  vek::mf_services::event_publisher::CedaMinuteRecordEvent event;
  event.timestamp = events_->NowTicks();
  std::memcpy(event.measurements.data(), record + 4, sizeof(event.measurements));
  events_->PublishEvent(event);
}

bool EncodeSiteDataSections(std::span<const SiteDataSectionBuffer* const> sections,
                            std::span<uint8_t> out, size_t* size) {
  pb_ostream_t stream = StreamOver(out);
  for (const SiteDataSectionBuffer* b : sections) {
    const uint32_t count = static_cast<uint32_t>(b->BufferUsed() / b->record_size());
    if (count == 0) continue;
    if (!out.empty()) {
      PW_LOG_INFO("Flushing %u %s records", static_cast<unsigned>(count),
                  RecordTypeName(b->record_type()));
    }
    if (!Nested(&stream, 1, [&](pb_ostream_t* s) { return EncodeSection(s, *b, count); })) {
      PW_LOG_ERROR("Site section encoding failed!");
      return false;
    }
  }
  *size = stream.bytes_written;
  return true;
}

bool TarvixSiteDataProvider::EncodeSiteData(std::span<uint8_t> out, size_t* size) const {
  return EncodeSiteDataSections(buffers_, out, size);
}

bool TarvixSiteDataProvider::FlushDataBuffers() {
  size_t size = 0;
  if (!EncodeSiteData({}, &size)) {
    PW_LOG_ERROR("Failed to get size of encoded site data");
    InitBuffers();
    return false;
  }
  if (size == 0) return true;
  auto* buffer = static_cast<uint8_t*>(chreHeapAlloc(static_cast<uint32_t>(size)));
  if (buffer == nullptr) {
    PW_LOG_ERROR("Failed to allocate site data pb");
    InitBuffers();
    return false;
  }
  bool ok = EncodeSiteData(std::span<uint8_t>(buffer, size), &size);
  if (ok) {
    if (publisher_ == nullptr) {
      PW_LOG_ERROR("Opaque data publisher undefined, dropping site records!");
      ok = false;
    } else {
      ok = publisher_(publisher_context_, buffer, size, host_endpoint_);
    }
  }
  chreHeapFree(buffer);
  InitBuffers();
  return ok;
}

bool EncodeOpaqueResponse(std::span<const uint8_t> data, uint64_t timestamp_ns,
                          std::span<uint8_t> out, size_t* size) {
  pb_ostream_t stream = StreamOver(out);
  const bool ok = Nested(&stream, 3,
                         [&](pb_ostream_t* s) {
                           return Varint(s, 1, timestamp_ns) && Nested(s, 3, [&](pb_ostream_t* o) {
                                    return Bytes(o, 1, data.data(), data.size());
                                  });
                         }) &&
                  Varint(&stream, 4, 0);
  *size = stream.bytes_written;
  return ok;
}

}  // namespace chre::tarvix
