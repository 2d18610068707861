#pragma once

// The arithmetic of the sprite widgets: the source rectangle of a sprite
// sheet's cell, and the frame number in an image sequence's file name.

#include <stdint.h>

#include "widget/widget.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const pruliwidgetdefinition pruliSprite;
extern const pruliwidgetdefinition pruliSpriteImage;

#ifdef __cplusplus
}

namespace pruli_widgets {

struct SpriteSource {
  int32_t x, y, width, height;
};

// The cell of `index` (undefined: 0) on a sheet of count_x by count_y cells;
// false unless both counts and both sizes are defined and at least 1.
bool SpriteCell(int32_t index, int32_t width, int32_t height, int32_t padding, int32_t count_x, int32_t count_y,
                SpriteSource* out);

// Replaces the digits of the rightmost "_<digits>." with `number`, padded
// with zeros to the former count of digits; 1, or 0 when the text has no
// such part (or the result would not fit in `capacity`).
int SetNextImageFile(char* text, int capacity, int32_t number);

}  // namespace pruli_widgets
#endif
