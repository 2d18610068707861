// Prepares raw message bytes for reading as a FlatBuffer and converts between C strings and byte
// vectors. Aligned input is borrowed from the caller, and only misaligned input is copied to the
// heap. String readers share one check, so both vector types follow the same rule about the
// closing zero.
#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_msg.h"

#include <cstring>

#include "pw_log/log.h"
#include "vud/vud_mem.h"

namespace vud {
namespace internal {

VudErr VudMsgReportNull() {
  PW_LOG_ERROR("No VUD message data.");
  return kErrInvalidMsg;
}

VudErr VudMsgReportMalformed() {
  PW_LOG_ERROR("Malformed VUD message.");
  return kErrInvalidMsg;
}

VudErr VudMsgReportMisaligned(const void* bytes) {
  PW_LOG_ERROR("VUD message at misaligned address %p.", bytes);
  return kErrInvalidMsg;
}

}  // namespace internal

VudMsgAlignedBytes::~VudMsgAlignedBytes() { VudFree(copy_); }

VudErr VudMsgAlignedBytes::Set(const void* bytes, size_t size) {
  VudFree(copy_);
  copy_ = nullptr;
  data_ = nullptr;
  size_ = 0;
  // Borrowed, not copied: the caller's bytes must outlive this object's use of them.
  if (bytes == nullptr || size == 0 || VudMsgIsAligned(bytes)) {
    data_ = bytes;
    size_ = size;
    return kErrNone;
  }
  // VudAlloc gets a 32-bit size. A size of 0x100000010 would be cut to 16, and the memcpy below
  // would overrun the block.
  if (size != static_cast<uint32_t>(size)) return kErrInvalidMsg;
  copy_ = VudAlloc(kVudHeapMain, static_cast<uint32_t>(size));
  if (copy_ == nullptr) {
    PW_LOG_ERROR("Failed to allocate %zu bytes to align a VUD message.", size);
    return kErrNoMem;
  }
  std::memcpy(copy_, bytes, size);
  data_ = copy_;
  size_ = size;
  return kErrNone;
}

namespace {

VudErr GetCString(const void* data, uint32_t size, const char** out) {
  *out = nullptr;
  if (data == nullptr) {
    PW_LOG_ERROR("FlatBuffer vector does not contain a C string.");
    return kErrInvalidMsg;
  }
  // The empty case goes first because size - 1 would wrap. Only the last byte is tested, so {'a',
  // 0, 'b', 0} passes and reads as "a".
  if (size == 0 || static_cast<const char*>(data)[size - 1] != '\0') {
    PW_LOG_ERROR("FlatBuffer vector does not contain a valid C string.");
    return kErrInvalidMsg;
  }
  *out = static_cast<const char*>(data);
  return kErrNone;
}

}  // namespace

VudErr VudFlatBuffersGetCString(const flatbuffers::Vector<int8_t>* vec, const char** out) {
  return GetCString(vec ? vec->data() : nullptr, vec ? vec->size() : 0, out);
}

VudErr VudFlatBuffersGetCString(const flatbuffers::Vector<uint8_t>* vec, const char** out) {
  return GetCString(vec ? vec->data() : nullptr, vec ? vec->size() : 0, out);
}

flatbuffers::Offset<flatbuffers::Vector<int8_t>> VudMsgCreateCString(
    flatbuffers::FlatBufferBuilder& fbb, const char* s) {
  return VudMsgCreateCString(fbb, s, strlen(s));
}

flatbuffers::Offset<flatbuffers::Vector<uint8_t>> VudMsgCreateUCString(
    flatbuffers::FlatBufferBuilder& fbb, const char* s) {
  // The extra byte stores the terminator that GetCString demands: "abc" becomes four bytes.
  return fbb.CreateVector(reinterpret_cast<const uint8_t*>(s), strlen(s) + 1);
}

}  // namespace vud
