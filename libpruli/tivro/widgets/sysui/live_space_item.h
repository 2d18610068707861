#pragma once

// The live space's item widget "SysUI_LiveSpaceItem" and the item-level
// operations the live space uses: an item's visual state read and written as
// one record, copies between items, key/value data into an item, and the
// small attribute accessors both share. Everything here has C linkage so the
// peer engine's build of the live space links the same operations.

#include <stdint.h>

#include "pruliapi/pruliapi.h"
#include "widget/widget.h"

#ifdef __cplusplus
extern "C" {
#endif

// The visual state of one item; a NaN float (or a length whose flags carry
// bit 0) leaves its attribute as it is.
typedef struct live_space_item_state {
  pruli_length arc_start_angle;
  float arc_sweep;
  float arc_opacity;
  float icon_angle;
  float icon_scale;
  float icon_opacity;
  float icon_protection_opacity;
  pruli_length text_start_angle;
  pruli_length text_width;
  float text_opacity;
  uint8_t text_ellipsis;
  float update_text_opacity;
} live_space_item_state;

extern const pruliwidgetdefinition gSysUiLiveSpaceItem;

int get_item_state(svgml* view, uint32_t item, live_space_item_state* out);
int set_item_state(svgml* view, uint32_t item, const live_space_item_state* state);
int copy_item(svgml* view, uint32_t from, uint32_t to, int copy_icon, int copy_text);
int set_item_data(svgml* view, uint32_t item, const char* text, const char* update_text,
                  const char* icon_href, const char* text_expression, const char* aria_text,
                  const char* aria_expression, int32_t* out_old_width, int32_t* out_new_width);
int force_copy_item_text(svgml* view, uint32_t item);

float get_arc_sweep_angle(svgml* view, uint32_t arc);
int set_arc_sweep_angle(svgml* view, uint32_t arc, float degrees);
pruli_length get_arc_start_angle(svgml* view, uint32_t arc);
int set_arc_start_angle(svgml* view, uint32_t arc, const pruli_length* angle);
int32_t get_arc_width(svgml* view, uint32_t arc, int32_t reference);
int32_t get_circle_radius(svgml* view, uint32_t circle);
float get_textarc_radius(svgml* view, uint32_t text, int32_t reference);
float get_element_opacity(svgml* view, uint32_t element);
int set_element_opacity(svgml* view, uint32_t element, float opacity);
float get_section_angle(svgml* view, uint32_t section);
int set_section_angle(svgml* view, uint32_t section, float degrees);
float get_section_scale(svgml* view, uint32_t section);
int set_section_scale(svgml* view, uint32_t section, float x, float y);
int get_text_overflow_ellipsis(svgml* view, uint32_t text);
int set_text_overflow_ellipsis(svgml* view, uint32_t text, int on);
pruli_length get_text_width(svgml* view, uint32_t text);
int set_text_width(svgml* view, uint32_t text, const pruli_length* width);
int set_element_height(svgml* view, uint32_t element, float px);
int set_element_y(svgml* view, uint32_t element, float percent, float px);
int set_image_href(svgml* view, uint32_t image, const char* href);
int set_text_buffer(svgml* view, uint32_t text, const char* value);
int set_text_tnum(svgml* view, uint32_t item, uint32_t text, int on);
int is_aria_expression_defined(svgml* view, uint32_t item);
int set_expression(svgml* view, uint32_t element, const char* text);

void live_space_item_function(void);

#ifdef __cplusplus
}

namespace sysui {

// A temporary handle of the first element with the id at or below root
// (any scope), or 0; Drop deletes it.
uint32_t Child(svgml* view, uint32_t root, const char* id);
void Drop(svgml* view, uint32_t handle);
// Logs error 22 naming the operation, calls the debug-break hook and
// returns 22.
int Fault(const char* operation);
// Whether a descendant "text-expression" carries a defined expression.
bool HasTextExpression(svgml* view, uint32_t item);
// The defined text of an attribute (false when missing or undefined).
bool ReadText(svgml* view, uint32_t element, const char* name, char* buffer, int size);

}  // namespace sysui
#endif
