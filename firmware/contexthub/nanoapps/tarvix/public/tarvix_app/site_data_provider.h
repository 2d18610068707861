#pragma once

// The wellness library's research records on their way to the host: each
// record type has a fixed-size section buffer; a full buffer, a flush
// request, host wake-up or (when streaming) every record sends all buffered
// sections as one `tarvix.SiteData` message, carried as the opaque data of
// a `hsvq_hal.tarvix.Response` (message type 2) to the host endpoint.
// Records are not buffered while delivery is disabled or uploads are
// switched off. Event thread only; the buffers are static, a message is a
// heap copy handed to the runtime.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace chre::tarvix {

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

class TarvixSiteDataProvider {
 public:
  // Sends `size` bytes of SiteData to `endpoint`; true when sent.
  using Publisher = bool (*)(void* context, const uint8_t* data, size_t size, uint16_t endpoint);

  TarvixSiteDataProvider();

  void SetPublisher(Publisher publisher, void* context) {
    publisher_ = publisher;
    publisher_context_ = context;
  }
  void InitBuffers();
  void SetHostEndpoint(uint16_t endpoint) { host_endpoint_ = endpoint; }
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

  // The SiteData bytes of the buffered sections, into `out` (or only their
  // size, with an empty span); false when encoding fails.
  bool EncodeSiteData(std::span<uint8_t> out, size_t* size) const;

 private:
  static constexpr size_t kSections = 9;
  SiteDataSectionBuffer* Find(uint8_t record_type);
  void PublishNewRecord(uint8_t record_type, std::span<const uint8_t> bytes);
  bool FlushDataBuffers();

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
