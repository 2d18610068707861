#pragma once

// The wellness library's research records on their way to the host: each
// record type has a fixed-size section buffer; a full buffer, a flush
// request, host wake-up or (when streaming) every record sends all buffered
// sections as one `tarvix.SiteData` message, carried as the opaque data of
// a `hsvq_hal.tarvix.Response` (message type 2) to the host endpoint.
// Records are not buffered while delivery is disabled or uploads are
// switched off. Event thread only; the buffers are static, a message is a
// heap copy handed to the runtime. Micro-motion features take their own
// road: queued, written into a packet of MicroMotionData, and sent as one
// SiteData section of their own when the packet fills or at a flush. Swim
// laps and continuous-EDA minutes are also published as firmware events.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "tarvix_app/firmware_events.h"

namespace chre::tarvix {

// Sends `size` bytes of SiteData to `endpoint`; true when sent.
using OpaquePublisher = bool (*)(void* context, const uint8_t* data, size_t size,
                                 uint16_t endpoint);

// One record type's buffer: `capacity` bytes of back-to-back records.
class SiteDataSectionBuffer {
 public:
  SiteDataSectionBuffer(uint8_t record_type, uint32_t format_code, uint32_t record_size,
                        std::span<uint8_t> storage)
      : record_type_(record_type),
        format_code_(format_code),
        record_size_(record_size),
        storage_(storage) {}

  void ClearBuffer() { used_ = 0; }
  size_t BufferCapacity() const { return storage_.size(); }
  size_t BufferUsed() const { return used_; }
  size_t BufferRemaining() const { return storage_.size() - used_; }
  // Appends when the bytes fit, else does nothing.
  bool InsertPayload(std::span<const uint8_t> bytes);
  std::span<const uint8_t> BufferContents() const { return storage_.first(used_); }

  uint8_t record_type() const { return record_type_; }
  uint32_t format_code() const { return format_code_; }
  uint32_t record_size() const { return record_size_; }

 private:
  uint8_t record_type_;
  uint32_t format_code_;
  uint32_t record_size_;
  std::span<uint8_t> storage_;
  size_t used_ = 0;
};

template <size_t N>
class SiteDataSectionBufferInstance : public SiteDataSectionBuffer {
 public:
  SiteDataSectionBufferInstance(uint8_t record_type, uint32_t format_code, uint32_t record_size)
      : SiteDataSectionBuffer(record_type, format_code, record_size, bytes_) {}

 private:
  std::array<uint8_t, N> bytes_{};
};

// Library site-data types the provider buffers.
enum SiteDataType : uint32_t {
  kSiteHrm = 0,
  kSiteSwimLap = 1,
  kSiteActivityFeatures = 2,
  kSiteHrvFeatures = 3,
  kSiteLivePace = 5,
  kSiteMinuteActivity = 6,
  kSiteMinuteElevation = 7,
  kSiteSleep = 8,
  kSiteExercise = 11,
  kSiteMinute13 = 13,
  kSiteRespiration = 18,
  kSiteCedaMinute = 20,
  kSiteMsaMinute = 21,
  kSiteMsaWindow = 22,
  kSiteMicroMotion = 23,
};

// Delivery: 0 disabled, 1 batching, 2 streaming.
inline constexpr uint8_t kDeliveryDisabled = 0;
inline constexpr uint8_t kDeliveryBatching = 1;
inline constexpr uint8_t kDeliveryStreaming = 2;

// One micro-motion feature of the library (41 bytes: u64 time in ns, 30
// sleep coefficients, the mean of x, y and z as i8).
inline constexpr size_t kMicroMotionFeatureBytes = 41;
inline constexpr size_t kMicroMotionCoefficients = 30;
struct MicroMotionFeature {
  uint64_t timestamp_ns = 0;
  std::array<uint8_t, kMicroMotionCoefficients> sleep_coefficients{};
  int8_t mean_x = 0;
  int8_t mean_y = 0;
  int8_t mean_z = 0;
};
MicroMotionFeature ParseMicroMotionFeature(
    std::span<const uint8_t, kMicroMotionFeatureBytes> bytes);

// A MicroMotionPacket being written, and the SiteData section that carries
// it (record type 14, its size and the packet as payload).
class MicroMotionEncoder {
 public:
  static constexpr size_t kPacketBytes = 3953;
  static constexpr size_t kSiteDataBytes = 4000;
  // A packet with less room left than this takes no further feature.
  static constexpr size_t kMinRemaining = 231;
  enum class WriteResult { kOk, kExhausted, kError };

  WriteResult Write(const MicroMotionFeature& feature);
  // Closes the open packet into its SiteData (empty when no packet is
  // open); false when encoding fails. The encoder is empty afterwards.
  bool GetPayload(std::span<const uint8_t>* payload);
  void Reset();
  uint8_t features() const { return features_; }

 private:
  std::array<uint8_t, kPacketBytes> packet_{};
  std::array<uint8_t, kSiteDataBytes> site_data_{};
  size_t packet_used_ = 0;
  bool open_ = false;
  uint8_t features_ = 0;
};

// The micro-motion road: features queue up to `kQueueCapacity`, move into
// the packet when the queue is full or at a flush, and the packet is sent
// when full or at a flush.
class MicroMotionSiteProvider {
 public:
  static constexpr size_t kQueueCapacity = 16;

  void SetPublisher(OpaquePublisher publisher, void* context) {
    publisher_ = publisher;
    publisher_context_ = context;
  }
  void SetHostEndpoint(uint16_t endpoint) { host_endpoint_ = endpoint; }
  void PublishNewRecord(const MicroMotionFeature& feature);
  void FlushStorage();
  void EncodeAndPublishData();
  void Flush() {
    FlushStorage();
    EncodeAndPublishData();
  }
  size_t queued() const { return count_; }
  const MicroMotionEncoder& encoder() const { return encoder_; }

 private:
  void Clear();

  std::array<MicroMotionFeature, kQueueCapacity> queue_{};
  size_t head_ = 0;
  size_t count_ = 0;
  MicroMotionEncoder encoder_;
  OpaquePublisher publisher_ = nullptr;
  void* publisher_context_ = nullptr;
  uint16_t host_endpoint_ = 0xFFFE;
};

class TarvixSiteDataProvider {
 public:
  using Publisher = OpaquePublisher;

  TarvixSiteDataProvider();

  void SetPublisher(Publisher publisher, void* context) {
    publisher_ = publisher;
    publisher_context_ = context;
    micro_motion_.SetPublisher(publisher, context);
  }
  // Swim laps and continuous-EDA minutes are published here too (none
  // when null).
  void SetFirmwareEvents(FirmwareEvents* events) { events_ = events; }
  void InitBuffers();
  void SetHostEndpoint(uint16_t endpoint) {
    host_endpoint_ = endpoint;
    micro_motion_.SetHostEndpoint(endpoint);
  }
  void SetUploadOverride(bool enabled) { upload_override_ = enabled; }
  void SetDeliveryType(uint8_t type);
  bool ArePayloadUploadsEnabled() const;
  // A record from the library (its site-data type and bytes).
  void PublishSiteRecord(const void* record, size_t size, uint32_t type);
  // Sends what is buffered when uploads are enabled; always true.
  bool ForceBufferFlush();

  uint8_t delivery_type() const { return delivery_type_; }
  bool upload_override() const { return upload_override_; }
  uint16_t host_endpoint() const { return host_endpoint_; }
  const SiteDataSectionBuffer* FetchSectionBuffer(uint8_t record_type) const;
  const MicroMotionSiteProvider& micro_motion() const { return micro_motion_; }

  // The SiteData bytes of the buffered sections, into `out` (or only their
  // size, with an empty span); false when encoding fails.
  bool EncodeSiteData(std::span<uint8_t> out, size_t* size) const;

 private:
  static constexpr size_t kSections = 9;
  SiteDataSectionBuffer* Find(uint8_t record_type);
  void PublishNewRecord(uint8_t record_type, std::span<const uint8_t> bytes);
  bool FlushDataBuffers();
  void PublishSwimLapSampleEvent(const uint8_t* record);
  void PublishCedaMinuteRecordEvent(const uint8_t* record);

  SiteDataSectionBufferInstance<1152> hrm_{3, 266, 32};
  SiteDataSectionBufferInstance<585> swim_lap_{2, 281, 9};
  SiteDataSectionBufferInstance<285> activity_{1, 271, 15};
  SiteDataSectionBufferInstance<976> hrv_{5, 275, 244};
  SiteDataSectionBufferInstance<56> sleep_{4, 264, 14};
  SiteDataSectionBufferInstance<238> respiration_{6, 297, 14};
  SiteDataSectionBufferInstance<289> ceda_{10, 298, 17};
  SiteDataSectionBufferInstance<663> msa_minute_{11, 299, 39};
  SiteDataSectionBufferInstance<44> msa_window_{12, 300, 11};
  std::array<SiteDataSectionBuffer*, kSections> buffers_;
  Publisher publisher_ = nullptr;
  void* publisher_context_ = nullptr;
  uint16_t host_endpoint_ = 0xFFFE;
  bool upload_override_ = true;
  uint8_t delivery_type_ = kDeliveryDisabled;
  uint32_t msa_window_start_ = 0;
  MicroMotionSiteProvider micro_motion_;
  FirmwareEvents* events_ = nullptr;
};

// The SiteData message of the sections holding records (one SiteSection
// each), into `out` (or only its size, with an empty span); false when
// encoding fails. Shared by every nanoapp with site-data sections.
bool EncodeSiteDataSections(std::span<const SiteDataSectionBuffer* const> sections,
                            std::span<uint8_t> out, size_t* size);

// The hsvq_hal.tarvix.Response carrying `data` as opaque data, stamped with
// `timestamp_ns`, into `out` (or only its size, with an empty span).
bool EncodeOpaqueResponse(std::span<const uint8_t> data, uint64_t timestamp_ns,
                          std::span<uint8_t> out, size_t* size);

}  // namespace chre::tarvix
