#pragma once

// Element references and instancing: definitions found by name (`symbol`,
// elements of the same kind, masks), merged into the elements that refer to
// them; widget data areas; animation targets; `set` elements; the final
// values of animations; and the finalisation passes after parsing and at
// preload.

#include <stdint.h>

#include "svgml/svgml_parser.h"
#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Largest widget data area of an element.
#define SVGML_MAX_DATA_SIZE 296
// Largest element buffer that instancing may grow a view to; a copy beyond
// it fails (nested definitions could otherwise multiply without end).
#define SVGML_MAX_INSTANCED_BUFFER (4u * 1024u * 1024u)

// Element kinds.
int svgml_is_top_level_kind(uint32_t type);
int svgml_is_definition_kind(uint32_t type);
int svgml_is_text_kind(uint32_t type);

// Finds a definition by name: "file#id" in the definition view of that file,
// else an id path in the view and then in the last view of its definition
// chain. 0 when found.
int find_symbol_elem(svgml* view, uint32_t type, const char* name, svgml** out_view, uint32_t* out_element);
// Gives a viewport element its widget data area of `data_size` bytes.
int realloc_svg_elem(svgml* view, uint32_t element, int32_t data_size);
// The handle of a widget-specific attribute of the parser's current widget
// element or symbol, sizing its widget data area on first use; 0 (with a
// markup error) when the element has no widget or no such attribute.
uint32_t set_widget_attr_type(svgml_parser* parser, const char* name, int length);
// Merges a definition (in its own view) into an instance.
int copy_svgml_block(svgml* view, uint32_t instance, svgml* definition_view, uint32_t definition, int outside);
// Adds a mask instance (`usemask`) named `mask` under the element.
int add_use_elem(svgml* view, uint32_t element, uint16_t mask, int outside);
// Byte offset of the animated component inside a `transform` value.
uint32_t calculate_animate_transform_relative_offset(uint32_t type);
// Places the animated values of the animation elements of a view that was
// built outside the parser (as the parser does when it closes one): the
// offset of each target in its parent's record, without which an animation
// never runs. An element that cannot animate is logged and stays without a
// target.
int place_svgml_animation_targets(svgml* view);

// The parts of saving an element that concern definitions (before styles)
// and references (after styles). *failed is set when the element must be
// removed. `held` is the current element's record as the caller holds it
// (null: it is looked up); save_elem_definition leaves it there when the
// record stayed where it was, else sets it to null.
int save_elem_definition(svgml_parser* parser, svgelement** held, int outside, svgml** out_view,
                         uint32_t* out_definition, int* failed);
int save_elem_references(svgml_parser* parser, svgelement** held, int outside, svgml* definition_view,
                         uint32_t definition, int* failed);

// Records the target's current value as the final value of a `final`
// "restore" animation.
int record_final_value(svgml* view, uint32_t offset);
// Completes a preloaded view.
int svgml_preload_finish(svgml* view);

#ifdef __cplusplus
}
#endif
