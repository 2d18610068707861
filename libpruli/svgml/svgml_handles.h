#pragma once

// Element handles: small integers that keep naming an element while bytes
// move around it. One context per engine context holds the handles of all
// its views in one array of index-linked entries: a free list, a temporary
// list (freed in bulk when the temporary scope that made them closes) and a
// persistent list. A handle value carries the entry index (bits 0-15) and
// the entry's generation (bits 16-29); a stale or forged value resolves to
// the empty entry. The last five free handles are kept for the engine: user
// requests are refused when only five remain.

#include <stdint.h>

#include "glue/glue_types.h"
#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Context.
svgml_handle_context* create_handle_context(gluecontext* ctx);
int delete_handle_context(svgml_handle_context* handles);
int initialize_svgml_handle_context(svgml* view);

// Temporary scopes.
uint32_t create_temporary_handle_stack(gluecontext* ctx);
int delete_temporary_handle_stack(gluecontext* ctx, uint32_t mark);
int delete_temporary_handles(gluecontext* ctx);

// Making and freeing handles.
uint32_t create_xml_elem_handle_to_list(svgml* view, uint32_t offset, int list);
uint32_t get_xml_elem_handle(svgml* view, uint32_t offset);
uint32_t create_persistent_xml_elem_handle(svgml* view, uint32_t offset);
uint32_t get_xml_elem_handle_by_user(svgml* view, uint32_t offset);
uint32_t create_persistent_xml_elem_handle_by_user(svgml* view, uint32_t offset);
uint32_t get_copy_of_xml_elem_handle(svgml* view, uint32_t handle);
uint32_t get_copy_of_xml_elem_handle_by_user(svgml* view, uint32_t handle);
uint32_t promote_to_persistent_xml_elem_handle(svgml* view, uint32_t handle);
int delete_xml_elem_handle(svgml* view, uint32_t handle);
int delete_xml_elem_handles(svgml* view);
int is_xml_user_elem_handle_available(svgml* view);
int32_t update_xml_user_counter(svgml* view, int32_t delta);
int is_xml_elem_by_user(svgml* view, uint32_t handle);
int update_xml_elem_user_flag(svgml* view, uint32_t handle, int on);

// Resolving handles.
svgelement* get_svgelem(svgml* view, uint32_t handle, uint32_t* out_offset);
uint32_t get_xml_elem_offset(svgml* view, uint32_t handle);
svgml* get_xml_elem_svgml(svgml* view, uint32_t handle);
uint32_t get_xml_elem_owner(svgml* view, uint32_t handle);
int is_top_level_xml_elem(svgml* view, uint32_t handle);
uint32_t get_xml_elem_tag_type(svgml* view, uint32_t handle);
const char* get_xml_elem_id(svgml* view, uint32_t handle);
const char* get_xml_elem_class(svgml* view, uint32_t handle);
const char* get_xml_elem_type(svgml* view, uint32_t handle);

// Walking: step 1 the next record in document order, 2 the next sibling.
uint32_t get_first_xml_elem(svgml* view, uint32_t parent);
uint32_t get_next_xml_elem(svgml* view, int step, uint32_t parent, uint32_t handle);

// Pointer handles: pointer variables into the element buffer that move with
// the bytes under them.
int create_pointer_handle(svgml* view, void** address);
int delete_pointer_handle(svgml* view, void** address);

// Diagnostics.
int get_xml_elem_handle_usage(gluecontext* ctx, int* out_peak, int* out_total);
int print_xml_elem_handles_usage(gluecontext* ctx, const char* title);
int print_xml_elem_handles(gluecontext* ctx);
int print_handles_from_list_head(svgml_handle_context* handles, int list);

// Adjusting after a shift of the element buffer.
int adjust_element_handles(svgml* view, int list, uint32_t start, uint32_t end, int32_t delta);
int adjust_pointer_handles(svgml* view, uint8_t* new_address, uint8_t* old_address, uint32_t length);

#ifdef __cplusplus
}
#endif
