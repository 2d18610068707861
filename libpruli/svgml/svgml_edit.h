#pragma once

// Element tree editing: allocating, appending, copying, inserting, moving
// and deleting element records of a view, with parent offsets, subtree
// sizes, handles, the style chain and the event loop's element offsets kept
// right; change flags and flexible sizes propagated to the ancestors.

#include <stdint.h>

#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

uint32_t alloc_xml_elem_to_svgml_buffer(svgml* view, uint32_t offset, uint32_t parent, uint32_t type);
uint32_t append_xml_elem_to_svgml_buffer(svgml* view, uint32_t parent, uint32_t type);
uint32_t insert_xml_elem_before(svgml* view, uint32_t before, uint32_t parent, const char* id, svgml* source,
                                uint32_t source_handle);
uint32_t insert_xml_elem_after(svgml* view, uint32_t after, uint32_t parent, const char* id, svgml* source,
                               uint32_t source_handle);
uint32_t insert_xml_elem_before_by_user(svgml* view, uint32_t before, uint32_t parent, const char* id, svgml* source,
                                        uint32_t source_handle);
uint32_t insert_xml_elem_after_by_user(svgml* view, uint32_t after, uint32_t parent, const char* id, svgml* source,
                                       uint32_t source_handle);
// The insert_xml_elem_after functions with `after` 0 append the copy as the
// parent's last child.
int copy_elems_to_svgml_buffer(svgml* view, uint32_t offset, uint32_t parent, svgml* source, uint32_t source_offset,
                               uint32_t count);
int copy_svgml_to_new_svgml_buffer(svgml* view, svgml* source, uint32_t source_offset);
int remove_xml_elem_from_svgml_buffer(svgml* view, uint32_t handle);
int delete_xml_elem(svgml* view, uint32_t handle);
uint32_t move_xml_elem_before(svgml* view, uint32_t before, uint32_t parent, uint32_t handle);
uint32_t move_xml_elem_after(svgml* view, uint32_t after, uint32_t parent, uint32_t handle);
int set_change_flags(svgml* view, uint32_t offset, svgelement* element, uint8_t events, int* counter);
int reset_flexible_size(svgml* view, uint32_t offset, svgelement* element, uint8_t* out_changed);

// Children-first walk: the pre-callback answers 0 to descend,
// SVGML_WALK_SKIP_CHILDREN to skip the children (any other answer fails the
// walk); the post-callback runs when a record's subtree ends.
enum { SVGML_WALK_SKIP_CHILDREN = kPruliNotSupported };
typedef int (*svgml_walk_callback)(svgml* view, uint32_t offset, svgelement* element, void* user);
int process_xml_children_first(svgml* view, uint32_t offset, svgml_walk_callback pre, svgml_walk_callback post,
                               void* user);
int xml_procession_evaluate_true(svgml* view, uint32_t offset, svgelement* element, void* user);
int svgelem_contains(svgml* view, uint32_t ancestor, uint32_t offset);

// The blob area of a `path` record and the data of one of its items.
uint8_t* get_xml_elem_blob(svgml* view, uint32_t handle);
uint8_t* get_svgelem_blob(svgelement* element);
uint8_t* get_svgelem_blob_data(uint8_t* blob, uint8_t* item);

// Re-interns the names a copied run of records uses in the destination view.
int change_svgml_name_refs(svgml* view, uint32_t offset, svgml* source, uint32_t source_offset, uint32_t size);
// 1 when the next sibling of the element inside the container has an own
// length marked relative ("$").
int is_next_sibling_relative(svgml* view, uint32_t container, uint32_t offset);

#ifdef __cplusplus
}
#endif
