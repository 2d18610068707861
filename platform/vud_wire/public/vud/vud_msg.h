#pragma once

// Reading sensor-framework messages: every buffer is verified as its root
// table before any field of it is used, and is read in place only when it
// starts on a 4-byte boundary.

#include <cstddef>
#include <cstdint>

#include "flatbuffers/flatbuffers.h"
#include "vud/vud_err.h"
#include "vud_msg_generated.h"

namespace vud {

inline constexpr unsigned kVudMsgVerifyMaxDepth = 64;
inline constexpr unsigned kVudMsgVerifyMaxTables = 1000000;

// Request types (`req_type`, and `resp_type` of a response with data).
enum VudMsgReqType : int32_t {
  kVudReqEcho = 1,
  kVudReqStatGetRows = 2,
  kVudReqGetServer = 3,
  kVudReqSensorInfo = 4,
  kVudReqSensorList = 5,
  kVudReqSpiTransfer = 6,
  kVudReqI2cTransfer = 7,
  kVudReqStartSampling = 8,
  kVudReqStopSampling = 9,
  kVudReqReconfigSampling = 10,
  kVudReqSyncTime = 11,
  kVudReqFlush = 14,
  kVudReqRegSampleChannel = 15,
  kVudReqUnregSampleChannel = 16,
  kVudReqSetSampleTransform = 17,
  kVudReqClearSampleTransform = 18,
  kVudReqSelfTest = 19,
  kVudReqUsbChargingCurrent = 20,
  kVudReqRegistryGet = 21,
  kVudReqRegistrySet = 22,
  kVudReqRegistryRemove = 23,
  kVudReqRegistryLoadScript = 24,
  kVudReqGetTime = 25,
  kVudReqTest = 26,
  kVudReqRegistryProdScript = 27,
  kVudReqGetSampleTransform = 28,
  kVudReqStatList = 29,
  kVudReqStatReset = 30,
  kVudReqDebugBuffer = 35,
  kVudReqRegistryProdScriptNode = 40,
  kVudReqDisplayInfo = 1001,
  kVudReqSensorListStatus = 1007,
  // Served by the sensors themselves.
  kVudReqRegisterDump = 1003,
  kVudReqPingHwSensor = 1005,
  kVudReqRegisterWrite = 1010,
  kVudReqSetPpgLedChannels = 1012,
  kVudReqSetGsrEnforce = 1013,
  kVudReqSensorMode = 1014,
};

// The display's state, the `status` of a VudMsgDisplayInfoEvent.
enum VudMsgDisplayStatus : uint8_t {
  kVudMsgDisplayStatusOff = 0,
  kVudMsgDisplayStatusOn = 1,
  kVudMsgDisplayStatusAod = 2,
  kVudMsgDisplayStatusHbm = 3,
};

// Messages are read in place: the root offset, vector lengths and offsets
// are loaded as 4-byte words, so a buffer must start on a 4-byte boundary
// (the verifier checks alignment relative to the buffer's start only). A
// buffer carried in a byte vector of an aligned message is aligned as well,
// since the verifier makes every vector start on a 4-byte boundary. Wider
// fields are read through the FlatBuffers scalar loads, which allow this.
inline constexpr size_t kVudMsgAlignment = alignof(flatbuffers::uoffset_t);

inline bool VudMsgIsAligned(const void* bytes) {
  return (reinterpret_cast<uintptr_t>(bytes) & (kVudMsgAlignment - 1)) == 0;
}

namespace internal {
VudErr VudMsgReportNull();
VudErr VudMsgReportMalformed();
VudErr VudMsgReportMisaligned(const void* bytes);
// Messages refused as null, misaligned or malformed since start-up; their
// log lines are limited to the first and one a minute after it.
uint32_t VudMsgRefusedCount();
}  // namespace internal

// A received message in storage that may be read in place: the caller's own
// bytes when they are aligned, otherwise a copy owned by this object. A link
// may hand over a message at any address; the receive path puts it here
// before any of it is read.
class VudMsgAlignedBytes {
 public:
  VudMsgAlignedBytes() = default;
  VudMsgAlignedBytes(const VudMsgAlignedBytes&) = delete;
  VudMsgAlignedBytes& operator=(const VudMsgAlignedBytes&) = delete;
  ~VudMsgAlignedBytes();

  // Refers to `bytes`, or copies them when they are not aligned. Fails with
  // kErrNoMem when the copy cannot be allocated (nothing is then readable).
  VudErr Set(const void* bytes, size_t size);

  const void* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const void* data_ = nullptr;
  size_t size_ = 0;
  void* copy_ = nullptr;
};

template <typename T>
using VudMsgGetRootFn = const T* (*)(const void*);
using VudMsgVerifyFn = bool (*)(flatbuffers::Verifier&);

// Verifies `size` bytes as a buffer whose root is T and returns the root.
template <typename T>
VudErr VudMsgGet(const void* bytes, size_t size, VudMsgGetRootFn<T> get_root, VudMsgVerifyFn verify,
                 const T** out) {
  *out = nullptr;
  if (bytes == nullptr) return internal::VudMsgReportNull();
  if (!VudMsgIsAligned(bytes)) return internal::VudMsgReportMisaligned(bytes);
  flatbuffers::Verifier::Options opts;
  opts.max_depth = kVudMsgVerifyMaxDepth;
  opts.max_tables = kVudMsgVerifyMaxTables;
  opts.check_alignment = true;
  flatbuffers::Verifier verifier(static_cast<const uint8_t*>(bytes), size, opts);
  if (!verify(verifier)) return internal::VudMsgReportMalformed();
  *out = get_root(bytes);
  return kErrNone;
}

template <typename T>
VudErr VudMsgGet(const flatbuffers::Vector<uint8_t>* vec, VudMsgGetRootFn<T> get_root,
                 VudMsgVerifyFn verify, const T** out) {
  if (vec == nullptr) {
    *out = nullptr;
    return internal::VudMsgReportNull();
  }
  return VudMsgGet<T>(vec->data(), vec->size(), get_root, verify, out);
}

// A text field: present, non-empty and ending in NUL. On failure `*out` is
// null and the result kErrInvalidMsg.
VudErr VudFlatBuffersGetCString(const flatbuffers::Vector<int8_t>* vec, const char** out);
VudErr VudFlatBuffersGetCString(const flatbuffers::Vector<uint8_t>* vec, const char** out);

// Get-root and verify functions of every table that travels as a buffer of
// its own. VudMsg's come from the generated code.
#define VUD_MSG_ROOT_TABLE(T)                                                                    \
  inline const T* Get##T(const void* buf) { return flatbuffers::GetRoot<T>(buf); }               \
  inline bool Verify##T##Buffer(flatbuffers::Verifier& v) { return v.VerifyBuffer<T>(nullptr); } \
  inline VudErr VudMsgGet(const flatbuffers::Vector<uint8_t>* vec, const T** out) {              \
    return VudMsgGet<T>(vec, &Get##T, &Verify##T##Buffer, out);                                  \
  }                                                                                              \
  inline VudErr VudMsgGet(const void* bytes, size_t size, const T** out) {                       \
    return VudMsgGet<T>(bytes, size, &Get##T, &Verify##T##Buffer, out);                          \
  }

// One X(table) a table; a list clang-format cannot lay out stably.
// clang-format off
#define VUD_MSG_ROOT_TABLES(X)                                                 \
  X(VudMsgReq) X(VudMsgResp) X(VudMsgFrag) X(VudMsgBatch) X(VudMsgEvent)       \
  X(VudMsgFlushShMem) X(VudMsgEchoReq) X(VudMsgEchoResp) X(VudMsgGetServerReq) \
  X(VudMsgGetServerResp) X(VudMsgSensorListResp) X(VudMsgSensorInfoResp)       \
  X(VudMsgStartSamplingReq) X(VudMsgStartSamplingResp) X(VudMsgStopSamplingReq) \
  X(VudMsgReconfigSamplingReq) X(VudMsgFlushReq) X(VudMsgSyncTimeReq)          \
  X(VudMsgGetTimeResp) X(VudMsgRegSampleChannelReq) X(VudMsgRegSampleChannelResp) \
  X(VudMsgUnregSampleChannelReq) X(VudMsgSetSampleTransformReq)                \
  X(VudMsgGetSampleTransformReq) X(VudMsgGetSampleTransformResp)               \
  X(VudMsgSelfTestResp) X(VudMsgUsbChargingCurrent) X(VudMsgRegistryGetReq)    \
  X(VudMsgRegistryGetResp) X(VudMsgRegistrySetReq) X(VudMsgRegistryRemoveReq)  \
  X(VudMsgRegistryLoadScriptReq) X(VudMsgRegistryProdScriptReq)                \
  X(VudMsgRegistryProdScriptResp) X(VudMsgRegistryProdScriptNodeReq)           \
  X(VudMsgRegistryProdScriptNodeResp) X(VudMsgStatReq) X(VudMsgStatGetRowsReq) \
  X(VudMsgStatGetRowsResp) X(VudMsgStatListResp) X(VudMsgDebugBufferReq)       \
  X(VudMsgDebugBufferResp) X(VudMsgSpiTransferReq) X(VudMsgSpiTransferResp)    \
  X(VudMsgI2cTransferReq) X(VudMsgI2cTransferResp)                             \
  X(VudMsgStartSampleInjectionReq) X(VudMsgStartSampleInjectionResp)           \
  X(VudMsgStopSampleInjectionResp) X(VudMsgSampleInjectionReq)                 \
  X(VudMsgSampleInjectionResp) X(VudMsgSampleInjectionStatusResp)              \
  X(VudMsgDisplayInfoEvent) X(VudMsgDisplayInfoEventResp)                      \
  X(VudMsgGetRegisterDumpResp) X(VudMsgPingHwSensorResp)                       \
  X(VudMsgGetSensorListStatusResp) X(VudMsgRegisterWriteReq)                   \
  X(VudMsgRegisterWriteResp) X(VudMsgSetPpgLedChannelsReq)                     \
  X(VudMsgSetPpgLedChannelsResp) X(VudMsgSetGsrEnforceReq)                     \
  X(VudMsgSetGsrEnforceResp) X(VudMsgSensorModeReq) X(VudMsgSensorModeResp)    \
  X(VudMsgTestReq) X(VudMsgTestResp) X(VudMsgTest)
// clang-format on

VUD_MSG_ROOT_TABLES(VUD_MSG_ROOT_TABLE)

inline VudErr VudMsgGet(const void* bytes, size_t size, const VudMsg** out) {
  return VudMsgGet<VudMsg>(bytes, size, &GetVudMsg, &VerifyVudMsgBuffer, out);
}
inline VudErr VudMsgGet(const flatbuffers::Vector<uint8_t>* vec, const VudMsg** out) {
  return VudMsgGet<VudMsg>(vec, &GetVudMsg, &VerifyVudMsgBuffer, out);
}

// The payload of a response, read as T.
template <typename T>
VudErr VudRespGetMsg(const VudMsgResp* resp, const T** out) {
  return VudMsgGet(resp->data(), out);
}

// Copies a C string into a text field: its bytes and the NUL.
inline flatbuffers::Offset<flatbuffers::Vector<int8_t>> VudMsgCreateCString(
    flatbuffers::FlatBufferBuilder& fbb, const char* s, size_t len) {
  return fbb.CreateVector(reinterpret_cast<const int8_t*>(s), len + 1);
}
flatbuffers::Offset<flatbuffers::Vector<int8_t>> VudMsgCreateCString(
    flatbuffers::FlatBufferBuilder& fbb, const char* s);
flatbuffers::Offset<flatbuffers::Vector<uint8_t>> VudMsgCreateUCString(
    flatbuffers::FlatBufferBuilder& fbb, const char* s);

}  // namespace vud
