#pragma once

// The style-sheet grammar of the markup parser (rules, declarations,
// comments, media blocks) and the parser's style steps: declarations of
// markup `style` elements, saving rules, and when elements are styled.

#include <stdint.h>

#include "svgml/svgml_parser.h"

#ifdef __cplusplus
extern "C" {
#endif

int is_css_selector(int c);
int is_css_at(int c);
int is_css_begin(int c);
int is_css_end(int c);
int is_semicolon(int c);
int is_open_parent(int c);
int is_close_parent(int c);

int alloc_style_elem(svgml_parser* parser, uint8_t c);
int set_attr_value_and_save_elem(svgml_parser* parser, uint8_t c);
int call_media_fsm(svgml_parser* parser, uint8_t c);
int execute_media_query(svgml_parser* parser, uint8_t c);
int invalid_media_query(svgml_parser* parser, uint8_t c);
int call_ignore_block_fsm(svgml_parser* parser, uint8_t c);
int call_css_fsm(svgml_parser* parser, uint8_t c);

extern const svgml_fsm_entry css_reset[];
extern const svgml_fsm_entry css_selector[];
extern const svgml_fsm_entry css_start[];
extern const svgml_fsm_entry css_property[];
extern const svgml_fsm_entry widget_property[];
extern const svgml_fsm_entry css_colon[];
extern const svgml_fsm_entry css_value[];
extern const svgml_fsm_entry css_single_quote[];
extern const svgml_fsm_entry css_double_quote[];
extern const svgml_fsm_entry css_space_quote[];
extern const svgml_fsm_entry css_parent_quote[];
extern const svgml_fsm_entry css_end[];
extern const svgml_fsm_entry media_reset[];
extern const svgml_fsm_entry ignore_block[];
// Holds the level below a linked sheet while the sheet is read: a sheet
// that pops its own level (a stray "}") cannot pop the markup's levels,
// and the rest of it is passed over.
extern const svgml_fsm_entry css_sheet_guard[];

// The attribute type a name of a markup `style` element reads into: the
// `selector`, a new declaration's key, or 0 for a refused name.
uint32_t set_style_attr_type(svgml_parser* parser, const char* name, int length);
// The value of the `selector` or of the last declaration of a `style`.
int set_style_attr_value(svgml_parser* parser, const char* text, int length);
// A `style` ends its start tag: shrunk to its used size; 22 (reported)
// when it has no compiled selector.
int finish_style_rule(svgml* view, uint32_t style);
// A saved rule joins the view's style chain and style cache.
int link_style_rule(svgml* view, uint32_t style);
// An element other than `style` ends its start tag: resolves its
// apply-style mode and styles it when the mode says so now. `parent` is a
// handle of the element's parent the caller holds (0: none), read instead
// of looking the parent up by its offset.
int style_saved_element(svgml* view, uint32_t element, uint32_t parent, int outside_definitions);
// style_saved_element for an element whose record the caller holds, and
// svgml_view_has_style_rules(view) the caller read with nothing changed
// since.
int style_saved_record(svgml* view, uint32_t element, svgelement* record, uint32_t parent, int outside_definitions,
                       int has_style_rules);
// A linked sheet was read (its levels above `depth` are left): reports
// and removes what it left unfinished.
int finish_style_sheet(svgml_parser* parser, uint32_t depth);

#ifdef __cplusplus
}
#endif
