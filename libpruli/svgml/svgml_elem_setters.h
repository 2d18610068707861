#pragma once

// Layout values of element records, set with their change bookkeeping. The
// record comes from get_svgelem; the caller holds the context's mutex.

#include <stdint.h>

#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Equal when both are NaN, the same infinity, or less than 0.00001 apart.
int svgml_float_equal(float a, float b);

// Stores a group's rotation (the angle of its transform at record offset
// 140, 16.16 degrees) when it differs; a record with change flags then has
// its rotation-changed bit (0x20) set.
int set_svgml_group_rotation(svgelement* record, int32_t rotation);

// Stores a section's x (offsets 112-120) or y (124-132) length unless both
// parts are equal and the kind's low two bits are those stored. A change
// marks the view's sections as moved when a view is given with `flag`, else
// sets the record's section-moved bit (0x40).
int set_svgml_section_x(svgml* view, svgelement* record, float absolute, float percentage, uint32_t kind, int flag);
int set_svgml_section_y(svgml* view, svgelement* record, float absolute, float percentage, uint32_t kind, int flag);

// 1 when the length is automatic with both parts zero, or has the expected
// kind bits and parts.
int is_length_value_undefined_or_expected(float absolute, float percentage, uint32_t flags, float expected_absolute,
                                          float expected_percentage, uint32_t expected_flags);
// 1 when the 16.16 value is undefined or equals the integer.
int is_fixed_value_undefined_or_expected(int32_t value, int expected);

#ifdef __cplusplus
}
#endif
