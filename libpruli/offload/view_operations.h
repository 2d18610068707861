#pragma once

// A view travels to the peer engine as a stream of messages that rebuild it
// element by element: VIEW OPERATION start, BLOB SEND of its path, handle,
// local names and bytecode, VIEW OPERATION modify buffers that pack element
// records with their attribute entries, SET ATTRIBUTE for values longer than
// 255 bytes, and VIEW OPERATION end. Elements are named by their element
// number (ein) on both sides; attributes and element types travel as the
// one-byte identifiers of the document model.
//
// Element record (16 bytes, little-endian): u32 ein, u32 owner ein (0 at
// the top level), u16 widget major, u16 widget minor, u8 type identifier,
// u8 attribute entries that follow, u8 operation (0 append, 1 continue an
// existing element), u8 0. Attribute entry: a u32 word (bits 0-15 kind,
// 16-23 identifier, 24-31 value length), then the value bytes.

#include <stdint.h>

#include "glue/glue_types.h"
#include "offload/offload_message.h"
#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kViewOpStartModify = 0,
  kViewOpEndModify = 1,
  kViewOpModify = 2,
  kElementOpAppend = 0,
  kElementOpSelect = 1,
  kElementRecordSize = 16,
  kViewModifyBufferSize = 7976,
  kAttributeInlineMax = 255,
  kBlobPath = 2,
  kBlobBytecode = 3,
  kBlobLocalNames = 5,
  kBlobHandle = 6,
  kBlobBytecodeVersion = 0x10000028,
};

// A view data buffer on the wire: its 36-byte header written field by
// field in the 32-bit engine's layout (so both engines read it alike,
// whatever their pointer size), then the buffer's bytes after its header
// as they are (heap offsets and 32-bit values only). Header (little-endian):
// u32 0 (previous buffer), u32 1 when another buffer follows else 0, u32
// buffer size with the header, u32 entry table offset, u32 0 (the table's
// address), u16 entry count, u16 unused entries, u16 free list head, u16
// used list head, u16 search start, 6 bytes 0.
enum {
  kViewDataWireNextAt = 4,
  kViewDataWireSizeAt = 8,
  kViewDataWireTableAt = 12,
  kViewDataWireEntriesAt = 20,
  kViewDataWireUnusedAt = 22,
  kViewDataWireFreeAt = 24,
  kViewDataWireUsedAt = 26,
  kViewDataWireSearchAt = 28,
};

// Attribute kinds of an entry (bit 0: styled).
enum {
  kAttrKindStandard = 4,
  kAttrKindStandardStyled = 5,
  kAttrKindWidget = 6,
  kAttrKindWidgetStyled = 7,
  kAttrKindField = 8,
  kAttrKindStyle = 9,
  kAttrKindWidgetField = 10,
};

// The wire form of a style's buffer (element field 22): u16 selector
// length, u16 string-area length, u8 declaration count, then the selector,
// the string area and the declaration slots (8 bytes each, the last
// declaration first).
enum { kStyleBufferWireHeader = 5 };

typedef int (*tivro_send_function)(gluecontext* ctx, uint8_t* header, int header_length,
                                   const uint8_t* payload, int payload_length, int message_id,
                                   int type);

// The writer state of one view transfer: the modify buffer (capacity
// 7976), its write offset, the current element record and where it lies in
// the buffer, and the transfer's counters.
typedef struct view_op_writer {
  gluecontext* ctx;
  tivro_send_function send;
  uint8_t* buffer;
  int offset;
  int capacity;
  int record_at;
  uint8_t record[kElementRecordSize];
  int elements, attributes, header_bytes, data_bytes, messages, wasted;
} view_op_writer;

void view_op_writer_init(view_op_writer* w, gluecontext* ctx, tivro_send_function send,
                         uint8_t* buffer);
// A new element record (operation append) in the buffer.
int view_op_start_element(view_op_writer* w, uint32_t ein, uint32_t owner, uint8_t type_identifier);
// Values of at most 255 bytes go into the buffer (a full buffer is sent and
// the element continues in the next after a continuation record); longer
// ones travel alone as SET ATTRIBUTE.
int add_attribute_to_view_op(view_op_writer* w, uint32_t identifier, uint32_t kind,
                             const void* value, uint32_t length);
// Writes the current record and sends the buffer unless it holds only a
// continuation record without attributes.
int view_op_finish_buffer(view_op_writer* w);

// Sends the view (null send function: the standard one, or the corrupting
// one while force_offload_svgml_corruption is set).
int send_view(svgml* view, tivro_send_function send);
// The standard send with every payload byte overwritten first.
int fake_send_tivro_header_and_data(gluecontext* ctx, uint8_t* header, int header_length,
                                    const uint8_t* payload, int payload_length, int message_id,
                                    int type);

// The offset of the element with this ein, SVGML_NO_OFFSET when none.
uint32_t find_elem_by_ein(svgml* view, uint32_t ein);
// A host-side attribute change of an offloaded view, sent to the peer as
// ATTRIBUTE PUSH (text-buffer attributes inside UPDATE START ... UPDATE
// READY).
int handle_direct_attribute_update(svgml* view, uint32_t element, uint32_t attribute,
                                   const char* value);

// VIEW DATA and a VIEW DATA BUFFER for each of the view's data buffers,
// all with one new message id; nothing for a view without data.
int view_data_push(svgml* view, tivro_send_function send);

// Receive handlers (the dispatcher's table).
int view_request_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*, int);
int view_data_push_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*,
                            int);
int view_data_buffer_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*,
                              int);
int view_op_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*, int);
int element_op_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*, int);
int set_attribute_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*, int);
int view_blob_send_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*,
                            int);
int attribute_push_callback(gluecontext*, tivro_message_record*, const uint8_t*, int, uint8_t*,
                            int);

#ifdef __cplusplus
}
#endif
