#pragma once

// The view data heap: variable-size data of a view's elements, kept in a
// chain of buffers and named by 32-bit data handles (entry index in bits
// 0-15, the entry's sequence number in bits 16-31), so blocks can move
// without touching the elements. Heap offsets run over the whole chain;
// every buffer starts with a 36-byte header, and the first buffer's header
// holds the heap's control fields. The entry table is itself a used block
// (entry 0).

#include <stdint.h>

#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t datahandle;

enum {
  kViewDataHeaderSize = 36,
  kViewDataEntrySize = 16,
  kViewDataTableStep = 10,      // entries added when the table grows
  kViewDataEndOfList = 0x8000,  // ends a list; never a valid index
};
#define VIEW_DATA_RESERVED 0x80000000u

// Buffer header. Control fields are used in the first buffer only.
#pragma pack(push, 4)
struct view_data_buffer {
  view_data_buffer* prev;
  view_data_buffer* next;
  uint32_t size;  // bytes including the header
  uint32_t table_offset;
  uint16_t entry_count;
  uint16_t unused_count;
  uint16_t free_head;
  uint16_t used_head;
  uint16_t search_start;
};
#pragma pack(pop)

typedef struct view_data_entry {
  uint32_t offset;  // 0 unused, VIEW_DATA_RESERVED while being set up
  uint32_t size;
  uint16_t sequence;
  uint16_t in_use;  // 1 while the entry is on the used list
  uint16_t prev;
  uint16_t next;
} view_data_entry;

uint32_t datahandle2uint(datahandle handle);
datahandle uint2datahandle(uint32_t value);

datahandle alloc_view_data(svgml* view, int32_t size);
datahandle realloc_view_data(svgml* view, datahandle handle, int32_t size);
int free_view_data(svgml* view, datahandle handle);
void* get_view_data_pointer(svgml* view, datahandle handle, uint32_t* out_size);
int get_view_data_memory_usage(svgml* view, uint32_t* out_used, uint32_t* out_free);
int delete_view_data(svgml* view);
int defragment_view_data(svgml* view);
int check_view_data_validity(svgml* view, int print);
// Attaches a buffer received from elsewhere: 11 when it still links to a
// following buffer (attach that one next).
int relocate_view_data(svgml* view, view_data_buffer* buffer);

// Steps of the operations above.
datahandle alloc_view_data_block(svgml* view, uint32_t size);
int free_view_data_block(svgml* view, uint16_t index);
int find_free_entry(svgml* view);
view_data_buffer* alloc_view_data_buffer(svgml* view, uint32_t size);
// Lists: 0 the used blocks, 1 the free blocks (each in ascending offset order).
int attach_entry_to_list(svgml* view, int list, uint16_t index);
int merge_adjacent_free_blocks(svgml* view, uint16_t index);

#ifdef __cplusplus
}
#endif
