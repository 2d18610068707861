#pragma once

// The markup inspector, a development aid that runs while feature flag 19
// is on: for every element of every loaded view it keeps where the element
// came from (source path and line) and the history of each attribute with
// the origin of every change; the history of a run of like animation or
// application changes is folded into a skip marker after 12 records. The
// records are read as console text, as JSON for a host-side tool, and as a
// red highlight of the element the last JSON request selected.
//
// Callers check flag 19; the recording functions do not. All memory is of
// kind 17. Offsets are element buffer offsets; element and attribute
// handles are those of the document model.
//
// JSON output escapes every text it writes (names, paths, origins and
// values), keeps values to whole UTF-8 characters, and ends a failed
// request as valid JSON with an "error" member.

#include <stdint.h>

#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kInspectorMemoryKind = 17,
  kInspectorValueSize = 128,
  kInspectorPathSize = 512,
  kInspectorSkipRun = 12,
  kInspectorJsonCapacity = 512,
  kInspectorSelectionPending = 114,
};

// Origin kinds of an attribute change; kInspectorKindMarker + n marks n
// folded changes.
enum {
  kInspectorKindXml = 0,
  kInspectorKindCss = 1,
  kInspectorKindAnimation = 2,
  kInspectorKindApplication = 3,
  kInspectorKindWidget = 4,
  kInspectorKindLocalized = 5,
  kInspectorKindClassChange = 6,
  kInspectorKindPipe = 7,
  kInspectorKindMarker = 9,
};

#define INSPECTOR_NO_OFFSET 0x80000000u

typedef struct inspector_attr_record inspector_attr_record;
struct inspector_attr_record {
  inspector_attr_record* next;  // the next older change
  char* origin;
  int32_t kind;
  char value[kInspectorValueSize];
  uint32_t handle;
};

typedef struct inspector_element_record {
  inspector_attr_record** lists;  // one per attribute index, newest first
  svgml* reference_view;
  uint32_t reference_offset;
  uint32_t offset;
  uint32_t tag_type;
  int32_t deleted;
  int32_t reference_deleted;
  uint32_t attribute_count;
  int32_t line;
  int32_t css_cleared;
  char path[kInspectorPathSize];
} inspector_element_record;

typedef struct inspector_svgml_record {
  svgml* view;
  uint32_t count, capacity;
  uint8_t freed;
  char path[kInspectorPathSize];
  inspector_element_record* elements;
} inspector_svgml_record;

typedef struct inspector {
  gluecontext* ctx;
  uint32_t count, capacity;
  inspector_svgml_record* records;
  uint32_t selected_offset;
  svgml* selected_view;
  svgml* mouse_selected_view;
  int32_t enabled;
} inspector;

// The writer of JSON output: its first member is called with each piece.
typedef struct inspector_json_writer inspector_json_writer;
struct inspector_json_writer {
  int (*write)(inspector_json_writer* writer, const char* text, int length);
};

// Lifetime (create_inspector, enable_inspector, is_inspector_enabled and
// delete_inspector are declared with the views) and view deletion.
int free_inspector_svgml(svgml* view);

// Recording.
int save_inspector_element(svgml* view, uint32_t offset, int line);
int add_inspector_tspan(svgml* view, uint32_t text_offset, uint32_t span_offset);
int copy_inspector_element(svgml* view, svgml* source_view, uint32_t offset, uint32_t source_offset);
int update_inspector_element_type(svgml* view, uint32_t offset);
int update_inspector_offset(svgml* view, uint32_t element, uint32_t attribute, const char* origin, int line,
                            uint32_t animation_offset);
// Records every attribute of every element of the view as a change from
// the origin; a record that repeats the previous one is dropped.
int update_all_inspector_elements(svgml* view, const char* origin);
int update_inspector_css(svgml* view, uint32_t element, uint32_t attribute, const char* value, svgml* style_view,
                         uint32_t style_element);
int reapply_inspector_css_attribute(svgml* view, uint32_t element, uint32_t attribute, int done);
// Not selective: every list. Selective (instancing): for a `usemask` the
// identity lists, then the lists an instance takes of its definition, then
// the widget-specific ones.
int copy_inspector_attribute_history(svgml* view, svgml* source_view, uint32_t offset, uint32_t source_offset,
                                     int selective);
void adjust_inspector_offsets(svgml* view, uint32_t start, uint32_t end_limit, int32_t delta);

// Queries.
inspector_svgml_record* get_svgml_record(svgml* view);
inspector_element_record* get_element_record_by_offset(svgml* view, uint32_t offset, int include_deleted);
int get_element_record_line_and_path(const inspector_element_record* record, int* out_line, const char** out_path);
int get_inspector_element_line_and_path_from_offset(svgml* view, uint32_t offset, int* out_line, const char** out_path);

// Highlight: one list for the process, under its own lock.
int is_inspector_highlight_offset(svgml* view, uint32_t offset);
int add_inspector_highlight(svgml* view, const float* rectangle, const void* matrix, int matrix_size);
// Copies up to capacity rectangles (four floats each) out; the count.
int get_inspector_svgml_highlight(float* rectangles, int capacity, int* out_count);
// Copies up to capacity rectangles from the first'th on, with their matrices
// when matrix_size matches the list's (else none are copied); the number
// copied and the list's count.
int get_inspector_svgml_highlight_from(int first, float* rectangles, void* matrices, int matrix_size, int capacity,
                                       int* out_copied, int* out_count);
int clear_inspector_highlight(void);

// Output.
int print_inspector(gluecontext* ctx, const char* id, const char* attribute);
int print_inspector_element(svgml* view, const inspector_element_record* record, const char* attribute, int indent);
int print_inspector_element_and_children(svgml* view, const inspector_element_record* record);
int print_inspector_svgml_json(inspector_json_writer* writer, gluecontext* ctx, int line, const char* path,
                               uint32_t offset);
// The request text (kind 17, the caller frees it) and its length + 1.
int set_inspector_mouse_select_element(svgml* view, uint32_t offset, char** out_text, int* out_length);

#ifdef __cplusplus
}
#endif
