#pragma once

// Encoding of one `pw.log.LogEntry` and the field numbers of the log
// messages (platform/pigweed/pw_log/log.proto).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pw_bytes/span.h"
#include "pw_result/result.h"

namespace vek::log {

// pw.log.LogEntry
inline constexpr uint32_t kLogEntryMessageField = 1;
inline constexpr uint32_t kLogEntryLineLevelField = 2;
inline constexpr uint32_t kLogEntryFlagsField = 3;
inline constexpr uint32_t kLogEntryTimestampField = 4;
inline constexpr uint32_t kLogEntryDroppedField = 6;
inline constexpr uint32_t kLogEntryModuleField = 7;
// pw.log.LogEntries
inline constexpr uint32_t kLogEntriesEntriesField = 1;
inline constexpr uint32_t kLogEntriesFirstSequenceIdField = 2;

// The reason text of a fatal tokenized log: prefixed Base64 of the message.
inline constexpr size_t kFatalReasonSize = 174;
// The reason text of a fatal string log.
inline constexpr size_t kFatalStringSize = 180;

// message, line_level, flags (when non-zero), timestamp and module (when
// not empty), in that order.
pw::Result<pw::ConstByteSpan> EncodeLogEntry(pw::ByteSpan buffer, pw::ConstByteSpan message,
                                             uint32_t line_level, uint32_t flags,
                                             uint64_t timestamp, std::string_view module);

}  // namespace vek::log
