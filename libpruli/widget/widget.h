#pragma once

// Widget definitions and their registry.
//
// A widget is an element type implemented in code: a container element whose
// `type` names a widget gets the widget's data area behind its record, the
// widget's typed attributes ("<widget>.<attribute>") and its event callback.
//
// The registry has three layers, searched in this order: the engine's
// built-in widgets (handles 0xFF01 + index), the device layer's widget list
// `tivro_vendor_widget_list` (handles 0xFF10 + index) and up to
// PRULI_MAX_REGISTERED_WIDGETS definitions registered at run time (handles
// after the device list's). Every layer is kept sorted by name. Handles
// 0xFF01-0xFFFE are widget handles, 0 and 0xFFFF are invalid, any other value
// is an interned name of the view.

#include <stdint.h>

#include "glue/glue.h"
#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PRULI_MAX_REGISTERED_WIDGETS 20
#define PRULI_MAX_VENDOR_WIDGETS 218
#define PRULI_WIDGET_NAME_MAX 255
// Longest name the start-up check accepts.
#define PRULI_WIDGET_CHECKED_NAME_MAX 55
#define PRULI_WIDGET_HANDLE_FIRST 0xFF01u
#define PRULI_WIDGET_HANDLE_VENDOR 0xFF10u
#define PRULI_WIDGET_HANDLE_LAST 0xFFFEu
// Seed of widget versions and of the widget-set checksum; compiled markup
// and the peer engine use the same value.
#define PRULI_WIDGET_LAYOUT_SEED 20231009u

// Callback kinds.
enum {
  PRULI_WIDGET_EVENT_HANDLER = 1,  // markup event numbers, element offsets
  PRULI_WIDGET_CALLBACK = 2,       // engine event numbers, element handles
};

// Widget callback: (view, source, target, time, event, x, y, z). For a
// widget callback the target is the widget element and the source the
// element the event concerns, both as temporary element handles. The third
// argument is pointer-wide: requests pass texts and buffers in it.
typedef int (*pruli_widget_callback)(svgml* view, uint32_t source, uint32_t target, int64_t time, int32_t event,
                                     int32_t x, intptr_t y, intptr_t z);
// Called after a widget attribute's value changed: (view, element handle,
// attribute handle).
typedef void (*pruli_widget_attr_changed)(svgml* view, uint32_t element, uint32_t handle);

typedef struct pruliwidgetenum {
  int32_t value;
  const char* name;
} pruliwidgetenum;

// A widget attribute: its name is the widget's name, a point and the
// attribute's name. `type` holds 0xFF in its low byte and the datatype in
// bits 8-12. `defined` 0 marks a removed entry that keeps its index.
typedef struct pruliwidgetattribute {
  const char* name;
  uint32_t type;
  pruli_widget_attr_changed changed;
  const pruliwidgetenum* enumeration;
  uint32_t reserved;
  int32_t offset;             // in the level's data
  int32_t size;               // bytes; a string's capacity
  uint32_t enumeration_size;  // bytes of `enumeration`
  uint32_t defined;
} pruliwidgetattribute;

// A data field the peer engine may overwrite by index.
typedef struct pruliwidgetfield {
  const char* type;
  const char* name;
  int32_t offset;
  int32_t size;
  uint32_t supported;
} pruliwidgetfield;

// Initial bytes of part of a level's data.
typedef struct pruliwidgetdefault {
  const void* bytes;
  int32_t offset;
  int32_t size;
  uint32_t enabled;
} pruliwidgetdefault;

// A widget definition; `base` is the definition whose data block precedes
// this one's in the element (the chain's data sizes add up).
typedef struct pruliwidgetdefinition {
  const char* name;
  const pruliwidgetattribute* attributes;
  const pruliwidgetfield* fields;
  const struct pruliwidgetdefinition* base;
  pruli_widget_callback callback;
  uint32_t callback_kind;
  int32_t data_size;
  uint32_t attribute_count;
  int32_t field_count;
  uint16_t version_major;
  uint16_t version_minor;
  const pruliwidgetdefault* defaults;
  uint32_t default_count;
} pruliwidgetdefinition;

// The device layer's widget list, sorted by name (tests may replace it).
extern const pruliwidgetdefinition* const* tivro_vendor_widget_list;
extern int tivro_vendor_widget_count;

// Registry. Lookups answer 0 or 2 (not found); bad arguments 22.
int register_widget_definition(gluecontext* ctx, const pruliwidgetdefinition* definition);
int unregister_widget_definition(gluecontext* ctx, const pruliwidgetdefinition* definition);
int get_widget_definition_by_index(int index, const pruliwidgetdefinition** out_definition);
int check_widget_specific_attribute_names(const pruliwidgetdefinition* definition);
// Sum of the data sizes of the chain.
int32_t get_widget_chain_data_size(const pruliwidgetdefinition* definition);
// The element's stored widget version word is checked against its
// definition (bit 0 of the word marks it verified); 0 or 22.
int check_widget_version(svgml* view, uint32_t element, int force);
// Runs a widget callback with engine numbering and element handles, or a
// raw event handler with markup numbering and element offsets.
int invoke_widget_callback(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event, int32_t x,
                           intptr_t y, intptr_t z, pruli_widget_callback callback);
int invoke_event_handler(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event, int32_t x,
                         intptr_t y, intptr_t z, pruli_widget_callback handler);
// A widget callback that ignores every event.
int null_widget_event(svgml* view, uint32_t source, uint32_t target, int64_t time, int32_t event, int32_t x, intptr_t y,
                      intptr_t z);

// The behaviour every widget inherits (markup events, element offsets):
// children's interaction events go on to the widget's parent, states start
// their animations and styles, value and mode changes notify the parent,
// texts and images are read and written through the pointer-wide y and z
// ("gettext", "settext", "getimage", "setimage"), and links below the
// widget follow their events.
int default_widget_event(svgml* view, uint32_t source, uint32_t target, int64_t time, uint32_t event, int32_t x,
                         intptr_t y, intptr_t z);
// Swaps the class word of the opposite state for the event's own (18
// "focusin", 19 "focusout", 20 "select", 21 "unselect"); others 22.
int apply_event_style(svgml* view, uint32_t element, uint32_t event);
int is_scroll_indicator_widget(svgml* view, uint32_t element);
int is_position_observer(svgml* view, uint32_t element);
// The element types that take events directly.
int event_get_elem_type_names(const char* const** out_list, int* out_count);

// Public API.
int pruliRegisterWidgetDefinition(svgml* view, const pruliwidgetdefinition* definition);
int pruliUnregisterWidgetDefinition(svgml* view, const pruliwidgetdefinition* definition);
int pruliGetWidgetDefinition(svgml* view, int index, const pruliwidgetdefinition** out_definition);
// The element's data block of the definition (a level of its chain), or
// null when the element does not carry that widget.
void* pruliGetWidgetContext(svgml* view, uint32_t element, const pruliwidgetdefinition* definition);
int pruliSetWidgetValue(svgml* view, uint32_t element, int32_t value, int animate);

#ifdef __cplusplus
}
#endif
