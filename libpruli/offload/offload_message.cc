// Engine offload messages: header building, sending, message ids, receive
// validation and dispatch.
#include "offload/offload_message.h"

#include <cstdio>

#include "event/event_context.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "offload/offload.h"
#include "offload/offload_host.h"

// Outgoing messages get a header in the link's version, then their payload length, and leave
// through the host; incoming ones are checked by version form, reduced to a record and passed to
// their type's handler. Version and session number come from the context's offload interface,
// which building, sending and the session check share. OffloadMessageHeader repeats the header
// checks on their own, so that a carrier can choose memory for the payload before the receive
// entry runs.
extern "C" void pipe_callback_function(void) {}

namespace {

enum { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3 };
enum { kTraceMessages = 0x1 };
constexpr int kCacheMemory = 5;

#define OFFLOAD_LOG(level, ...) glueLogPrint(__FILE__, __LINE__, (level), nullptr, __VA_ARGS__)

constexpr const char* kMissingName = "(missing dbg string)";

// Indexed by message type, so order and holes must follow the enum: 27, 28 and 38 have no type and
// stay nullptr.
constexpr const char* kTypeNames[kTivroMessageTypeCount] = {
    "STREAM PIPE MSG",
    "PIPE TEST MSG",
    "VIEW REQUEST",
    "VIEW PUSH",
    "VIEW BUFFER",
    "ASSET REQUEST",
    "ASSET PUSH",
    "ASSET KEEP",
    "CACHE HEADER",
    "CACHE BUFFER",
    "LOPOWER_READY",
    "COLOR LIST",
    "EVENT LIST",
    "LOCALE LIST",
    "VIEW DATA",
    "VIEW DATA BUFFER",
    "CACHE RESET",
    "MESSAGE CHUNK",
    "SETTINGS PUSH",
    "INIT APP",
    "TROVE PUSH",
    "READY TO INTERACTIVE MODE",
    "TEXT BLOB",
    "FILE NOT FOUND",
    "ASSET DISCARD",
    "TIME SYNC",
    "CACHE BUFFER RLE",
    nullptr,
    nullptr,
    "LOPOWER_ERROR",
    "REUSE VIEW",
    "TIMED ASSET PUSH",
    "PRE READY TO INTERACTIVE MODE",
    "REMOTE SHELL CMD",
    "TIMED ASSET FINISH",
    "ATTRIBUTE PUSH",
    "UPDATE FONTS",
    "TEXT BLOB UPDATE",
    nullptr,
    "SET ATTRIBUTE",
    "ELEMENT OPERATION",
    "VIEW OPERATION",
    "BLOB SEND",
    "DEOFFLOAD REQUEST",
    "UPDATE START",
    "UPDATE READY",
    "RESET",
};

// Rejects a malformed header: the error line and a report (22); the message
// is dropped.
int Reject(const char* file, int line, const char* text) {
  glueLogPrint(file, line, kError, nullptr, "%s", text);
  fatal_error(file, line, text, nullptr, nullptr, kPruliInvalid);
  // To the carrier 0 means the payload was not kept, so it still owns the buffer of a rejected
  // message.
  return 0;
}
// A macro so that the file and line name the failed check. It returns from the enclosing function,
// and text beyond 127 characters is cut.
#define REJECT(...)                              \
  do {                                           \
    char text_[128];                             \
    snprintf(text_, sizeof(text_), __VA_ARGS__); \
    return Reject(__FILE__, __LINE__, text_);    \
  } while (0)

// The fallback 0 matches neither known version, so a context without an offload interface can
// neither build nor send.
uint32_t HeaderVersion(gluecontext* ctx) {
  const offload_interface* interface = offload_get_interface(ctx);
  return interface != nullptr && interface->context != nullptr ? interface->context->header_version
                                                               : 0;
}

uint32_t SessionNumber(gluecontext* ctx) {
  const offload_interface* interface = offload_get_interface(ctx);
  return interface != nullptr && interface->context != nullptr ? interface->context->session_number
                                                               : 0;
}

// Types the low-power engine takes whatever their session: they carry the
// high-power side's new session number.
bool AcceptsAnySession(gluecontext* ctx, int type) {
  if (!glueIsEnabled(ctx, kGlueFeatureLowPowerRole)) return false;
  return type == TIVRO_PIPE_TEST_MSG || type == TIVRO_INIT_APP || type == TIVRO_RESET;
}

}  // namespace

extern "C" {

const char* message_to_string_implementation(int type) {
  // Holes in the table are caught along with out-of-range types, so the result is never null and
  // can go straight into a log format.
  if (type < 0 || type >= kTivroMessageTypeCount || kTypeNames[type] == nullptr)
    return kMissingName;
  return kTypeNames[type];
}

uint8_t* get_message_specific_header_ptr(uint8_t* buffer, int buffer_size) {
  // A buffer of exactly 20 bytes yields its end pointer, which leaves no room to write; the caller
  // has to size the buffer for its specific header.
  return buffer != nullptr && buffer_size >= kTivroHeaderSize ? buffer + kTivroHeaderSize : nullptr;
}

int get_message_header_length(void) { return kTivroHeaderSize; }

uint16_t get_tivro_message_id(gluecontext* ctx) { return glueGetUniqueMessageId(ctx); }

int build_tivro_message_header(gluecontext* ctx, uint8_t* buffer, int buffer_size, int type,
                               int message_id) {
  if (ctx == nullptr || buffer == nullptr || buffer_size < kTivroHeaderSize) {
    PRULI_REPORT(kPruliInvalid);
    return -1;
  }
  uint32_t version = HeaderVersion(ctx);
  if (version == TIVRO_OFFLOAD_VERSION) {
    // A placeholder: send_tivro_pipe_message stores the real length once the payload is known.
    tivro_put32(buffer + kTivroPayloadLengthAt, 0);
    tivro_put32(buffer + kTivroVersionAt, TIVRO_OFFLOAD_VERSION);
    tivro_put32(buffer + kTivroSessionAt, SessionNumber(ctx));
  } else if (version == TIVRO_PIPE_VERSION) {
    tivro_put32(buffer + kTivroPayloadLengthAt, 0);
    tivro_put32(buffer + kTivroVersionAt, TIVRO_PIPE_VERSION);
    // The pipe form carries a fixed 1 in place of the link's session number.
    tivro_put32(buffer + kTivroSessionAt, 1);
  } else {
    // Nothing has been written yet, so a failed build leaves the buffer as it was.
    PRULI_REPORT(kPruliInvalid);
    return -1;
  }
  // Clears bytes 12 to 15, and with them the marker at 13 that a receiver of the pipe form
  // requires to be 0.
  tivro_put32(buffer + kTivroReservedAt, 0);
  // The id is cut to 16 bits, so 65537 would travel as 1.
  tivro_put16(buffer + kTivroMessageIdAt, static_cast<uint16_t>(message_id));
  buffer[kTivroTypeAt] = static_cast<uint8_t>(type);
  buffer[kTivroPadAt] = 0;
  return kTivroHeaderSize;
}

int send_tivro_pipe_message(gluecontext* ctx, uint8_t* header, int header_length,
                            const uint8_t* payload, int payload_length) {
  uint32_t version = HeaderVersion(ctx);
  // A null payload is fine with length 0 but not with a positive length.
  if ((version != TIVRO_OFFLOAD_VERSION && version != TIVRO_PIPE_VERSION) || header == nullptr ||
      header_length < kTivroHeaderSize || payload_length < 0 ||
      (payload == nullptr && payload_length > 0)) {
    return PRULI_REPORT(kPruliInvalid);
  }
  // Written into the caller's own buffer, over whatever length it held.
  tivro_put32(header + kTivroPayloadLengthAt, static_cast<uint32_t>(payload_length));
  int result = glueOffloadSendMessage(ctx, header, header_length, payload, payload_length);
  // With a 24-byte header and 100 bytes of payload, 0 and 124 both mean success; an answer of 60
  // is reported and returned as the error code.
  if (result == 0 || result == header_length + payload_length) return 0;
  return PRULI_REPORT(result);
}

int send_tivro_header_and_data(gluecontext* ctx, uint8_t* header, int header_length,
                               const uint8_t* payload, int payload_length, int message_id,
                               int type) {
  // Traced before the send, so a message that fails to go out still leaves its line.
  if ((glueGetTraceFlags(ctx, 1) & kTraceMessages) != 0) {
    OFFLOAD_LOG(kDebug, ">  sent %s header size %d data size %d message_id %d",
                message_to_string_implementation(type), header_length, payload_length, message_id);
  }
  int result = send_tivro_pipe_message(ctx, header, header_length, payload, payload_length);
  if (result != 0) {
    write_log_entry(__FILE__, __LINE__, result, "Pipe send failed", nullptr, nullptr, result);
    return result;
  }
  const offload_interface* interface = offload_get_interface(ctx);
  // Only pipe test messages are counted, and only once their send has succeeded.
  if (interface != nullptr && interface->context != nullptr && type == TIVRO_PIPE_TEST_MSG) {
    offload_pipe_counts& counts = interface->context->pipe_counts;
    counts.messages_sent++;
    counts.bytes_sent += static_cast<uint64_t>(header_length + payload_length);
  }
  return 0;
}

int offload_message_callback(gluecontext* ctx, const uint8_t* header, int header_length,
                             uint8_t* payload, int payload_length) {
  // Eight bytes just hold the length and version words; nothing beyond them may be read until a
  // branch below has checked its own minimum.
  if (header == nullptr || header_length < 8) REJECT("Invalid Ostel message received");
  uint32_t version = tivro_get32(header + kTivroVersionAt);
  // 0x00150014 splits into 0x0015, which picks the branch, and 0x0014, a header length of 20. The
  // pipe branch does not use the low half as a length.
  uint32_t high = version >> 16;
  uint32_t low = version & 0xFFFF;
  tivro_message_record record{};
  const uint8_t* msh = nullptr;
  int msh_length = 0;
  if (high == 0x0015) {
    if (header_length < kTivroHeaderSize) {
      REJECT("Invalid offload message header (length %d < %d)", header_length, kTivroHeaderSize);
    }
    if (low < kTivroHeaderSize)
      REJECT("Invalid offload header length (%d < %d)", static_cast<int>(low), kTivroHeaderSize);
    // Past this check low can only be 20, so the specific header starts right behind the common
    // one.
    if (version != TIVRO_OFFLOAD_VERSION) {
      REJECT("Offload version mismatch (expected: 0x%x, actual: 0x%x)", TIVRO_OFFLOAD_VERSION,
             static_cast<unsigned>(version));
    }
    uint32_t declared = tivro_get32(header + kTivroPayloadLengthAt);
    // Compared in 64 bits so that a declared 0xFFFFFFFF cannot match a payload_length of -1.
    if (static_cast<int64_t>(declared) != payload_length) {
      REJECT("Payload length error (in header %d parameter %d): Offload failed.",
             static_cast<int>(declared), payload_length);
    }
    record.session_number = tivro_get32(header + kTivroSessionAt);
    record.reserved = tivro_get32(header + kTivroReservedAt);
    // A 32-byte header gives 12 bytes from offset 20; one of exactly 20 leaves msh null with
    // length 0.
    if (header_length > static_cast<int>(low)) {
      msh = header + low;
      msh_length = header_length - static_cast<int>(low);
    }
  } else if (high == 0x0014) {
    // Sixteen bytes cover the marker at 13, which is checked first; the id and type at 16 to 18
    // wait for the full 20-byte check below.
    if (header_length <= 15)
      REJECT("Invalid Ostel message received (length %d < %d)", header_length, 16);
    if (version != TIVRO_PIPE_VERSION) {
      REJECT("Pipe version mismatch (expected: 0x%x, actual: 0x%x)", TIVRO_PIPE_VERSION,
             static_cast<unsigned>(version));
    }
    if (header[kTivroPipeMarkerAt] != 0) REJECT("Received message is not a Tivro message");
    uint32_t declared = tivro_get32(header + kTivroPayloadLengthAt);
    if (static_cast<int64_t>(declared) != payload_length) {
      REJECT("Payload length error (in header %d parameter %d): Offload failed.",
             static_cast<int>(declared), payload_length);
    }
    if (header_length < kTivroHeaderSize) REJECT("Invalid header length");
    if (header_length > kTivroHeaderSize) {
      msh = header + kTivroHeaderSize;
      msh_length = header_length - kTivroHeaderSize;
    }
  } else {
    REJECT("Unknown Ostel message version 0x%x", static_cast<unsigned>(version));
  }
  record.message_id = tivro_get16(header + kTivroMessageIdAt);
  record.type = header[kTivroTypeAt];
  // Handlers get either a pointer with a positive length or null with 0, never a mix.
  if (payload_length == 0 || payload == nullptr) {
    payload = nullptr;
    payload_length = 0;
  }
  // Starts at 0 because the dispatch result is ignored and a null context returns before writing
  // it. Unsupported, dropped and failed messages thus all leave the payload with the caller.
  int kept = 0;
  tivro_message_callback(ctx, &record, msh, msh_length, payload, payload_length, &kept);
  return kept;
}

int tivro_message_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                           int msh_length, uint8_t* payload, int payload_length, int* out_kept) {
  if (ctx == nullptr || record == nullptr || out_kept == nullptr) {
    OFFLOAD_LOG(kError, "Illegal or missing parameter for Tivro message callback");
    return PRULI_REPORT(kPruliInvalid);
  }
  *out_kept = 0;
  int type = record->type;
  // Looked up before the session check, so an unsupported type is answered as such whatever its
  // session.
  tivro_message_handler handler = tivro_message_handler_of(type);
  if (handler == nullptr) {
    OFFLOAD_LOG(kError, "Unsupported message type (%d)", type);
    return kPruliNotSupported;
  }
  uint32_t session = SessionNumber(ctx);
  // A session number of 0 always passes. Pipe-form messages rely on this, as their record never
  // gets a number.
  if (record->session_number != 0 && record->session_number != session &&
      !AcceptsAnySession(ctx, type)) {
    OFFLOAD_LOG(
        kWarning,
        "Dropping message with session number mismatch (expected: %d, actual: %d, type: %s)",
        static_cast<int>(session), static_cast<int>(record->session_number),
        message_to_string_implementation(type));
    return 0;
  }
  // The handler runs entirely under this mutex, so every return from here on has to release it
  // first.
  if (glueLockMultithreadingMutex(ctx) != 0) return PRULI_REPORT(kPruliInvalid);
  auto* events = static_cast<event_context*>(glueGetEventContext(ctx));
  int entered = 0;
  // Attribute pushes alone run inside an event context; entered carries the result of entering to
  // the matching exit.
  if (type == TIVRO_ATTRIBUTE_PUSH) {
    int rc = event_enter_context(events, glueMonotonicTime(ctx), &entered);
    if (rc != 0) {
      glueUnlockMultithreadingMutex(ctx);
      return PRULI_REPORT(rc);
    }
  }
  const char* name = message_to_string_implementation(type);
  start_recording(name);
  // Cleared so that only this handler's own answer counts.
  record->payload_kept = 0;
  int result = handler(ctx, record, msh, msh_length, payload, payload_length);
  stop_recording(name);
  // The exit runs even when the handler failed, to balance the enter, and before the mutex is
  // released. A failing exit is reported but leaves the handler's result alone.
  if (type == TIVRO_ATTRIBUTE_PUSH &&
      event_exit_context(events, glueMonotonicTime(ctx), entered) != 0) {
    PRULI_REPORT(kPruliInvalid);
  }
  glueUnlockMultithreadingMutex(ctx);
  // A handler's error is logged and goes no further. Because payload_kept is read only after
  // success, a handler must not take the buffer over and then fail: the caller would still treat
  // it as its own.
  if (result != 0) {
    OFFLOAD_LOG(kError, "Error %d during tivro message type (%d) handling", result, type);
  } else if (type == TIVRO_CACHE_BUFFER && record->payload_kept) {
    *out_kept = 1;
  }
  return 0;
}

}  // extern "C"

namespace tivro {

// Each early return comes before any field is set, so an invalid header reads as all zeros with
// valid_ false. Failures are only logged here, not reported as in the receive entry.
OffloadMessageHeader::OffloadMessageHeader(const unsigned char* bytes, int size) {
  if (bytes == nullptr || size < 4) {
    OFFLOAD_LOG(kError, "Failed to validate message header:%p size: %d",
                static_cast<const void*>(bytes), size);
    return;
  }
  // The version word lies past the first four bytes: a header that is too
  // short to hold it is no known version.
  uint32_t version = size >= 8 ? tivro_get32(bytes + kTivroVersionAt) : 0;
  uint32_t high = version >> 16;
  if (high == 0x0015) {
    if (size < kTivroHeaderSize) {
      OFFLOAD_LOG(kError, "Header too small for OFFLOAD_MESSAGE_HEADER: (expected: %d, actual %d)",
                  kTivroHeaderSize, size);
      return;
    }
    // The whole word is compared, so a version such as 0x00150018, with a longer common header, is
    // refused too and the fixed offsets hold.
    if (version != TIVRO_OFFLOAD_VERSION) {
      OFFLOAD_LOG(kError, "Offload version mismatch (expected: 0x%x, actual: 0x%x)",
                  TIVRO_OFFLOAD_VERSION, static_cast<unsigned>(version));
      return;
    }
    session_number_ = tivro_get32(bytes + kTivroSessionAt);
    reserved_ = tivro_get32(bytes + kTivroReservedAt);
  } else if (high == 0x0014) {
    if (size < kTivroHeaderSize) {
      OFFLOAD_LOG(kError, "Header too small for TIVRO_MESSAGE_HEADER: (expected: %d, actual %d)",
                  kTivroHeaderSize, size);
      return;
    }
    if (version != TIVRO_PIPE_VERSION) {
      OFFLOAD_LOG(kError, "Pipe version mismatch (expected: 0x%x, actual: 0x%x)",
                  TIVRO_PIPE_VERSION, static_cast<unsigned>(version));
      return;
    }
    // Session number and reserved word stay 0 for the pipe form, as they do in the receive entry's
    // record.
    if (bytes[kTivroPipeMarkerAt] != 0) {
      OFFLOAD_LOG(kError, "Received message is not a Tivro message");
      return;
    }
  } else {
    OFFLOAD_LOG(kError, "Unsupported offload API version %d", static_cast<int>(version));
    return;
  }
  // Both branches have made sure of 20 bytes by now, so the reads up to offset 18 stay in bounds.
  payload_length_ = tivro_get32(bytes + kTivroPayloadLengthAt);
  message_id_ = tivro_get16(bytes + kTivroMessageIdAt);
  type_ = bytes[kTivroTypeAt];
  valid_ = true;
}

bool OffloadMessageHeader::isValid(unsigned payload_size) const {
  // Silent, because the constructor has already logged the reason.
  if (!valid_) return false;
  if (payload_length_ != payload_size) {
    OFFLOAD_LOG(kError, "Payload length mismatch: (expected: %d, actual %d)",
                static_cast<int>(payload_length_), static_cast<int>(payload_size));
    return false;
  }
  return true;
}

std::optional<int> OffloadMessageHeader::getPayloadAllocatorType() const {
  // The kind must be known before allocation, since the engine may keep this very buffer. An
  // invalid header and any other type give no value, which leaves the choice to the carrier.
  if (valid_ && type_ == TIVRO_CACHE_BUFFER) return kCacheMemory;
  return std::nullopt;
}

}  // namespace tivro
