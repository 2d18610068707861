#pragma once

// Views: creating, constructing, loading, finding, ordering and deleting the
// markup views of an engine context, and the unique id numbers of their
// elements. All views of a context form one doubly linked list whose head
// (the bottom of the display stack) is the context's view slot.

#include <stdint.h>

#include "glue/glue_types.h"
#include "svgml/svgml_buffer.h"
#include "svgml/svgml_events.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

svgml* create_svgml(gluecontext* ctx, const char* path, int32_t width, int32_t height, uint32_t load_flags,
                    void* user_data, svgml_view_callback view_callback,
                    svgml_script_event_callback script_event_callback, svgml_post_event_handler post_event_handler);
svgml* construct_svgml(svgml* parent, gluecontext* ctx, const char* path, int32_t width, int32_t height,
                       uint32_t load_flags, void* user_data, svgml_view_callback view_callback,
                       svgml_script_event_callback script_event_callback, svgml_post_event_handler post_event_handler);
svgml* load_svgml(svgml* parent, gluecontext* ctx, const char* path, int32_t width, int32_t height, uint32_t load_flags,
                  void* user_data, svgml_view_callback view_callback, svgml_script_event_callback script_event_callback,
                  svgml_post_event_handler post_event_handler);
// A view without a path holding one `section` element with the id
// "root-view".
svgml* create_root_svgml(svgml* after, gluecontext* ctx, int32_t width, int32_t height, uint32_t load_flags,
                         void* user_data, svgml_view_callback view_callback,
                         svgml_script_event_callback script_event_callback,
                         svgml_post_event_handler post_event_handler);
// Destroys the view and everything it owns; 22 for a view without context.
int delete_svgml(svgml* view);
int move_svgml(svgml* view, svgml* after);
svgml* find_svgml_by_path(svgml* view, const char* path);
svgml* search_for_view_definition(svgml* view, const char* path, uint32_t* out_offset);
int make_svgml_path(gluecontext* ctx, const char* base, const char* path, char* out, int size);
uint32_t get_svgml_handle(svgml* view);
svgml* find_svgml_by_handle(svgml* view, uint32_t handle);
uint64_t get_svgml_elem_unique_id_number(svgml* view, const svgelement* element);
void get_unique_id_number_components(uint64_t number, uint32_t* out_view_handle, uint32_t* out_element_number);
int get_xml_version(int* out_major, int* out_minor);
int invalidate_svgml_rendering_surface(svgml* view);
int is_3d_supported(gluecontext* ctx);
// Task interface of the low-power build.
void* get_topmost_task(void* task);
void* get_next_task(void* task);
void* get_task_application_context(gluecontext* ctx);

// Reads a constructed view (compiled markup file or markup); 0 or a code.
int read_svgml(svgml* view, uint32_t flags);

// View state and reset.
int update_svgml_state(svgml* view);
int reset_svgml(svgml* view);
// Finds an element by id path ("a/b", "#a", "./a") from the start element
// (first element when 0) to the end offset; SVGML_NO_OFFSET when none.
// Flags: 1 top-level only, 2 pass over named elements, 8 include the start.
uint32_t find_svgml_elem(svgml* view, uint32_t start, uint32_t end, int flags, uint32_t type, const char* path);

// The markup inspector of the engine context.
void* create_inspector(gluecontext* ctx);
int enable_inspector(gluecontext* ctx, int on);
int is_inspector_enabled(gluecontext* ctx);
void delete_inspector(gluecontext* ctx, void* inspector);

#ifdef __cplusplus
}
#endif
