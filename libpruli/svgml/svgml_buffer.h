#pragma once

// The element buffer of a view: element records in a chain of blocks
// (8000-byte data areas), addressed by logical offsets that run over all
// blocks. A record never spans two blocks. Element access needs the engine
// context's multithreading mutex held by the caller.

#include <stdint.h>

#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Lookup.
uint8_t* get_svgml_buffer_block(svgml* view, uint32_t offset, uint32_t* out_remaining);
uint8_t* get_svgml_buffer_pointer(svgml* view, uint32_t offset, uint32_t minimum);
svgelement* get_svgml_elem_pointer(svgml* view, uint32_t offset);
// The record at the offset after checking its header (and its type when
// `type` is not 0).
svgelement* get_svgml_elem(svgml* view, uint32_t offset, uint32_t type);
uint32_t get_svgml_offset_from_pointer(svgml* view, const void* pointer);
svgml_block* get_svgml_buffer_start(svgml_block* block, uint32_t offset);
// The type name of a container record, else "".
const char* get_svgelem_type(svgml* view, uint32_t offset);

// Editing the bytes.
int insert_svgml_block(svgml* view, uint32_t offset, uint32_t parent, uint32_t size, svgml* source,
                       uint32_t source_offset);
int delete_svgml_block(svgml* view, uint32_t offset, uint32_t parent, uint32_t size);
int resize_xml_elem_in_svgml_buffer(svgml* view, uint32_t handle, uint32_t new_size);
int adjust_svgml_for_block_shift(svgml* view, uint32_t offset, uint32_t rescan, uint32_t parent, int32_t delta);
svgml_block* create_svgml_buffer(svgml* view, uint32_t capacity);
int realloc_svgml_buffer(svgml* view, uint32_t size);
int compact_svgml_buffer(svgml* view);
int delete_svgml_buffer_chain(svgml* view, svgml_block* block);
int free_svgml_buffer(svgml* view);
int calculate_memory_used_by_svgml(svgml* view, uint32_t* out_view, uint32_t* out_names, uint32_t* out_descriptors,
                                   uint32_t* out_data);

#ifdef __cplusplus
}
#endif
