// Reports messages that the VudMsgGet templates refuse, and reads and builds NUL-terminated text
// fields. A null, misaligned or malformed buffer ends in one of three report functions, which log
// it and hand back kErrInvalidMsg for the template to return. The three share one limiter, so a
// burst of one kind also holds back the log lines of the others. Text field errors are logged
// directly, outside that limit and count.
#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_msg.h"

#include <cstring>

#include "pw_chrono/system_clock.h"
#include "pw_log/log.h"
#include "vek/shared/refusal_log.h"

namespace vud {
namespace internal {
namespace {

// Messages come from peers: one limit on the lines of every refused one.
constinit vek::shared::RefusalLog g_refused;

auto Now() { return pw::chrono::SystemClock::now().time_since_epoch(); }

}  // namespace

VudErr VudMsgReportNull() {
  VEK_LOG_REFUSAL(g_refused, Now(), PW_LOG_ERROR, "No VUD message data.");
  return kErrInvalidMsg;
}

VudErr VudMsgReportMalformed() {
  VEK_LOG_REFUSAL(g_refused, Now(), PW_LOG_ERROR, "Malformed VUD message.");
  return kErrInvalidMsg;
}

VudErr VudMsgReportMisaligned(const void* bytes) {
  VEK_LOG_REFUSAL(g_refused, Now(), PW_LOG_ERROR, "VUD message at misaligned address %p.", bytes);
  return kErrInvalidMsg;
}

uint32_t VudMsgRefusedCount() { return g_refused.total(); }

}  // namespace internal

namespace {

VudErr GetCString(const void* data, uint32_t size, const char** out) {
  *out = nullptr;
  if (data == nullptr) {
    PW_LOG_ERROR("FlatBuffer vector does not contain a C string.");
    return kErrInvalidMsg;
  }
  // Testing for zero first keeps size - 1 from wrapping. Only the last byte is looked at: a field
  // of a, NUL, b, NUL passes and reads as the one-letter string a.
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
  return fbb.CreateVector(reinterpret_cast<const uint8_t*>(s), strlen(s) + 1);
}

}  // namespace vud
