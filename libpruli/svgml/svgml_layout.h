#pragma once

// Element geometry without drawing: the frame an element's percentages
// refer to, its box in that frame, its corner points in the coordinates of
// the view or an ancestor, the box of a container's visible content and the
// size of flexible containers. All return 0 or 22 (reported).

#include <stdint.h>

#include "gl/gfx_types.h"
#include "svgml/svgml_datatypes.h"
#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The element for "the view itself".
#define SVGML_LAYOUT_VIEW 0x80000000u

int get_container_size_float(svgml* view, uint32_t element, float* out_width, float* out_height);
int get_container_size(svgml* view, uint32_t element, int* out_width, int* out_height);
int get_vertexes(float flow_x, float flow_y, float frame_width, float frame_height, svgml* view, uint32_t element,
                 float* out_x0, float* out_y0, float* out_x1, float* out_y1);
// The start of a text or textArc before its anchor and arc: where the
// canvas places its first line.
int get_text_start(svgml* view, uint32_t element, float flow_x, float flow_y, float frame_width, float frame_height,
                   float* out_x, float* out_y);
int get_elem_vertexes_float(svgml* view, uint32_t ancestor, float* out_frame_width, float* out_frame_height,
                            uint32_t element, int count, float* out_points, GLMatrix* out_matrix);
int get_elem_vertexes(svgml* view, uint32_t ancestor, int* out_frame_width, int* out_frame_height, uint32_t element,
                      int count, float* out_points, GLMatrix* out_matrix);
int get_elem_position_and_size_in_frame_float(svgml* view, uint32_t ancestor, float* out_frame_width,
                                              float* out_frame_height, uint32_t element, float* out_x, float* out_y,
                                              float* out_width, float* out_height);
int get_elem_position_and_size_in_frame(svgml* view, uint32_t ancestor, int* out_frame_width, int* out_frame_height,
                                        uint32_t element, int* out_x, int* out_y, int* out_width, int* out_height);
int get_elem_size(svgml* view, uint32_t element, int* out_width, int* out_height);
int get_elem_position_and_size(svgml* view, uint32_t element, int* out_x, int* out_y, int* out_width, int* out_height);
int get_content_position_and_size_float(svgml* view, uint32_t element, float* out_x, float* out_y, float* out_width,
                                        float* out_height, int mode, const uint32_t* types, int type_count);
int get_content_position_and_size(svgml* view, uint32_t element, int* out_x, int* out_y, int* out_width,
                                  int* out_height, int mode, const uint32_t* types, int type_count);
int set_flexible_element_size(svgml* view, uint32_t element, svgelement* record, int display);
int requires_set_flexible_element_size(const svgelement* record, int display);
// Moves the start by the anchor keyword (109-117) and the size.
int apply_anchor(int anchor, svgml_length* x, svgml_length* y, const svgml_length* width, const svgml_length* height);
svgml_length LENGTH_ADD(svgml_length a, svgml_length b);
svgml_length LENGTH_SUBTRACT(svgml_length a, svgml_length b);

#ifdef __cplusplus
}
#endif
