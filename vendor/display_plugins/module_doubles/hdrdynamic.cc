// The HDR10+ metadata module's double.
#include <cstring>

#include "hdr/hdr_records.h"

// Recognises HDR10+ metadata by a fixed 6-byte header, marks it as parsed and builds the infoframe
// payload from the bytes behind it. Parsing and packet building each check the header themselves,
// so neither depends on the other having run; tone mapping is refused with -95.
#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

MODULE_EXPORT int get_revision_hdrdynamic(float* branch, uint32_t* minor, uint32_t* patch,
                                          uint32_t* struct_size) {
  *branch = 256.0f;
  *minor = 4;
  *patch = 0;
  *struct_size = HDRDYNAMIC_STRUCT_SIZE;
  return 0;
}

MODULE_EXPORT int parse_and_derive(const TmMetaDataInput* input, const void* params,
                                   DerivedContentParams* derived) {
  static constexpr uint8_t kHeader[6] = {0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04};
  if (input == nullptr || input->meta == nullptr || derived == nullptr) {
    return -22;
  }
  const ColorMetaData& meta = *input->meta;
  // The length test comes first so memcmp never reads past the stated length. Six bytes are
  // refused because nothing would follow the header.
  if (meta.dynamicMetaDataLen <= sizeof(kHeader) ||
      memcmp(meta.dynamicMetaDataPayload, kHeader, sizeof(kHeader)) != 0) {
    return -22;
  }
  // Or-ing adds the value 4 and keeps flags that were already set.
  derived->flags |= 1u << 2;  // HDR10+ metadata parsed
  return 0;
}

MODULE_EXPORT int tone_mapping_core_HDR10Plus(const void*, const void*, const void*, float**, void*,
                                              void*) {
  return -95;
}

// The infoframe's payload: type, version, length and the first OUI byte,
// then the metadata after its 6-byte header (at most 23 bytes).
MODULE_EXPORT int generate_vsif_packet(HdrVsifRequest* request) {
  static constexpr uint8_t kHeader[6] = {0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04};
  if (request == nullptr || request->bytes == nullptr || request->length <= sizeof(kHeader) ||
      request->length > kDynamicMetaDataMax ||
      memcmp(request->bytes, kHeader, sizeof(kHeader)) != 0) {
    return -22;
  }
  static constexpr uint8_t kPacket[4] = {0x81, 0x01, 0x1B, 0x8B};
  size_t body = request->length - sizeof(kHeader);
  // A 40-byte input leaves 34 after the header and is cut to 23, so the payload is 4 + 23 = 27
  // bytes.
  if (body > 23) {
    body = 23;
  }
  request->payload.assign(kPacket, kPacket + sizeof(kPacket));
  request->payload.insert(request->payload.end(), request->bytes + sizeof(kHeader),
                          request->bytes + sizeof(kHeader) + body);
  return 0;
}
