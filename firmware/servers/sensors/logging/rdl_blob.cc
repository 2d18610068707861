/*
 * Writes records to the log stream, describing a blob's type at the first enabled push after a
 * Reset and reusing the id it got from then on. A priority blob differs only in carrying its own
 * copy of the type with a suffixed name, and PutString adds text to the payloads that PushBlob
 * takes.
 */
#include "vek/sensors/logging/rdl_blob.h"

#include <algorithm>
#include <cstdio>

#include "pw_assert/check.h"

namespace vek::sensors::logging {

vud::VudErr CustomRdlBlob::PushBlob(uint64_t time_ns, const void* data, uint32_t size) {
  if (!enabled_) return vud::kErrNone;
  if (!defined_) {
    const rdl::DefineResult def = stream_.DefineType(time_ns, type_, id_);
    // defined_ stays false here, so this record is not written and the next push tries the
    // definition again.
    if (def.err != vud::kErrNone) return def.err;
    defined_ = true;
    id_ = def.id;
  }
  return stream_.LogBlob(time_ns, id_, data, size);
}

void CustomRdlBlob::Reset() {
  defined_ = false;
  id_ = 0;
}

PriorityCustomRdlBlob::PriorityCustomRdlBlob(rdl::LogStream& stream,
                                             const rdl::CustomTypeDefine& base, uint32_t priority)
    : CustomRdlBlob(stream, base), own_type_(base) {
  if (priority != 0) {
    const int required_chars =
        std::snprintf(type_name_with_priority_, sizeof(type_name_with_priority_), "%s_%u",
                      base.name, static_cast<unsigned>(priority));
    PW_CHECK_INT_GT(required_chars, 0, "snprintf for PriorityCustomRdlBlob failed");
    // snprintf returns the length without the terminator. With 22 bytes, a 19-character name and
    // priority 2 need 21 and pass; a 20-character name needs 22 and fails.
    PW_CHECK_INT_LT(required_chars,
                    (sizeof(type_name_with_priority_) / sizeof(*type_name_with_priority_)),
                    "PriorityCustomRdlBlob needs a larger buffer for snprintf");
    own_type_.name = type_name_with_priority_;
  }
  SetType(own_type_);
}

void RecordPacker::PutString(const char* s, size_t max_chars) {
  const size_t len = std::min(std::strlen(s), max_chars);
  // The extra byte is the terminator, which max_chars does not count: "abcdef" with max_chars 4
  // takes 5 bytes. A string that does not fit is left out whole.
  if (size_ + len + 1 > sizeof(bytes_)) {
    overflow_ = true;
    return;
  }
  std::memcpy(bytes_ + size_, s, len);
  bytes_[size_ + len] = 0;
  size_ += len + 1;
}

}  // namespace vek::sensors::logging
