#pragma once

// Engine offload messages: the wire between the application processor's
// engine (high power) and the MCU's engine (low power), one definition for
// both ends.
//
// A message is two buffers that travel together: the header buffer (the
// 20-byte common header, then 0-40 bytes of message-specific header) and the
// payload buffer (possibly empty). Every integer is little-endian:
//
//   0 payload length (u32)   4 version (u32)   8 session number (u32)
//   12 reserved (u32, 0)     16 message id (u16)   18 type (u8)   19 pad
//
// Sending: writers build the header in a zeroed 60-byte buffer
// (build_tivro_message_header), add their message-specific header after it
// and hand both buffers to send_tivro_header_and_data, which goes out
// through the host's offload send operation (offload_host.h). Every failure
// of the send is returned to the writer.
//
// Receiving: the carrier calls offload_message_callback with both buffers.
// The header is validated, the message dispatched to its type's handler under
// the engine's multithreading mutex, and a payload buffer stays the caller's
// unless the call returns 1 (a CACHE BUFFER the engine stored: it was
// allocated with glueAllocMemory and the cache frees it).

#include <stddef.h>
#include <stdint.h>

#include "glue/glue_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kTivroHeaderSize = 20,
  kTivroMaxSpecificHeaderSize = 40,
  kTivroHeaderBufferSize = kTivroHeaderSize + kTivroMaxSpecificHeaderSize,
  kTivroMessageTypeCount = 47,
};

// Header versions: the offload protocol (high half 0x0015, low half the
// common header's length) and the older pipe form.
#define TIVRO_OFFLOAD_VERSION 0x00150014u
#define TIVRO_PIPE_VERSION 0x0014008Cu
// The oldest peer version the link talks to.
#define TIVRO_MIN_PEER_VERSION 0x00140000u

// Field offsets of the common header.
enum {
  kTivroPayloadLengthAt = 0,
  kTivroVersionAt = 4,
  kTivroSessionAt = 8,
  kTivroReservedAt = 12,
  kTivroMessageIdAt = 16,
  kTivroTypeAt = 18,
  kTivroPadAt = 19,
  // A pipe-form header keeps this byte 0.
  kTivroPipeMarkerAt = 13,
};

// Message types.
typedef enum tivro_message_type {
  TIVRO_STREAM_PIPE_MSG = 0,
  TIVRO_PIPE_TEST_MSG = 1,
  TIVRO_VIEW_REQUEST = 2,
  TIVRO_VIEW_PUSH = 3,
  TIVRO_VIEW_BUFFER = 4,
  TIVRO_ASSET_REQUEST = 5,
  TIVRO_ASSET_PUSH = 6,
  TIVRO_ASSET_KEEP = 7,
  TIVRO_CACHE_HEADER = 8,
  TIVRO_CACHE_BUFFER = 9,
  TIVRO_LOPOWER_READY = 10,
  TIVRO_COLOR_LIST = 11,
  TIVRO_EVENT_LIST = 12,
  TIVRO_LOCALE_LIST = 13,
  TIVRO_VIEW_DATA = 14,
  TIVRO_VIEW_DATA_BUFFER = 15,
  TIVRO_CACHE_RESET = 16,
  TIVRO_MESSAGE_CHUNK = 17,
  TIVRO_SETTINGS_PUSH = 18,
  TIVRO_INIT_APP = 19,
  TIVRO_TROVE_PUSH = 20,
  TIVRO_READY_TO_INTERACTIVE_MODE = 21,
  TIVRO_TEXT_BLOB = 22,
  TIVRO_FILE_NOT_FOUND = 23,
  TIVRO_ASSET_DISCARD = 24,
  TIVRO_TIME_SYNC = 25,
  TIVRO_CACHE_BUFFER_RLE = 26,
  TIVRO_LOPOWER_ERROR = 29,
  TIVRO_REUSE_VIEW = 30,
  TIVRO_TIMED_ASSET_PUSH = 31,
  TIVRO_PRE_READY_TO_INTERACTIVE_MODE = 32,
  TIVRO_REMOTE_SHELL_CMD = 33,
  TIVRO_TIMED_ASSET_FINISH = 34,
  TIVRO_ATTRIBUTE_PUSH = 35,
  TIVRO_UPDATE_FONTS = 36,
  TIVRO_TEXT_BLOB_UPDATE = 37,
  TIVRO_SET_ATTRIBUTE = 39,
  TIVRO_ELEMENT_OPERATION = 40,
  TIVRO_VIEW_OPERATION = 41,
  TIVRO_BLOB_SEND = 42,
  TIVRO_DEOFFLOAD_REQUEST = 43,
  TIVRO_UPDATE_START = 44,
  TIVRO_UPDATE_READY = 45,
  TIVRO_RESET = 46,
} tivro_message_type;

// What a handler learns of the common header.
typedef struct tivro_message_record {
  uint32_t session_number;
  uint32_t reserved;
  uint16_t message_id;
  uint8_t type;
  // Set by a CACHE BUFFER handler that took the payload buffer over.
  uint8_t payload_kept;
} tivro_message_record;

// A message type's handler: 0 on success or an errno-style code.
typedef int (*tivro_message_handler)(gluecontext* ctx, tivro_message_record* record,
                                     const uint8_t* msh, int msh_length, uint8_t* payload,
                                     int payload_length);

// Writes the 20-byte header for the link's header version; 20, or -1 with a
// report (22) for a missing context, a short buffer or an unknown version.
int build_tivro_message_header(gluecontext* ctx, uint8_t* buffer, int buffer_size, int type,
                               int message_id);
// The message-specific header's place in a header buffer (null under 20
// bytes), and the common header's length.
uint8_t* get_message_specific_header_ptr(uint8_t* buffer, int buffer_size);
int get_message_header_length(void);

// Stores the payload length in the header and hands both buffers to the
// host. 0 on success (the host answered 0 or the byte total); 22 for a bad
// header; any other host answer is reported and returned.
int send_tivro_pipe_message(gluecontext* ctx, uint8_t* header, int header_length,
                            const uint8_t* payload, int payload_length);
// send_tivro_pipe_message with the send trace; every failure is logged and
// returned (never turned into success).
int send_tivro_header_and_data(gluecontext* ctx, uint8_t* header, int header_length,
                               const uint8_t* payload, int payload_length, int message_id,
                               int type);
// The next message id of the engine (never 0).
uint16_t get_tivro_message_id(gluecontext* ctx);
const char* message_to_string_implementation(int type);

// The receive entry: validates, dispatches; 1 when the engine kept the
// payload buffer, else 0.
int offload_message_callback(gluecontext* ctx, const uint8_t* header, int header_length,
                             uint8_t* payload, int payload_length);
// Dispatch of a validated message: 0 when handled or dropped, 95 for an
// unsupported type, 22 for missing arguments.
int tivro_message_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                           int msh_length, uint8_t* payload, int payload_length, int* out_kept);
// The handler of a type (null when the type has none).
tivro_message_handler tivro_message_handler_of(int type);

// Little-endian field access.
static inline uint32_t tivro_get32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static inline uint16_t tivro_get16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static inline void tivro_put32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}
static inline void tivro_put16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
static inline void tivro_put64(uint8_t* p, uint64_t v) {
  tivro_put32(p, (uint32_t)v);
  tivro_put32(p + 4, (uint32_t)(v >> 32));
}

#ifdef __cplusplus
}  // extern "C"

#include <optional>

namespace tivro {

// The parsed common header that a carrier reads before it allocates the
// payload (the MCU render session picks the payload's memory kind by it).
class OffloadMessageHeader {
 public:
  OffloadMessageHeader(const unsigned char* bytes, int size);

  // A valid header whose payload length equals `payload_size`.
  bool isValid(unsigned payload_size) const;
  bool valid() const { return valid_; }
  // The memory kind for the payload: the cache's (5) for a CACHE BUFFER.
  std::optional<int> getPayloadAllocatorType() const;

  uint32_t payloadLength() const { return payload_length_; }
  uint32_t sessionNumber() const { return session_number_; }
  uint32_t reserved() const { return reserved_; }
  uint16_t messageId() const { return message_id_; }
  uint8_t type() const { return type_; }

 private:
  bool valid_ = false;
  uint32_t payload_length_ = 0;
  uint32_t session_number_ = 0;
  uint32_t reserved_ = 0;
  uint16_t message_id_ = 0;
  uint8_t type_ = 0;
};

}  // namespace tivro
#endif
