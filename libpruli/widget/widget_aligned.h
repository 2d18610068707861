#pragma once

// The aligned-content widgets: AlignedArc and its image and text items.

#include "widget/widget.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const pruliwidgetdefinition pruliAlignedArc;
extern const pruliwidgetdefinition pruliAlignedArcImage;
extern const pruliwidgetdefinition pruliAlignedArcText;

#ifdef __cplusplus
}
#endif
