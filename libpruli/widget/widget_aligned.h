#pragma once

// The aligned-content widgets: AlignedArc with its image and text items, and
// AlignedLine.

#include "widget/widget.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const pruliwidgetdefinition pruliAlignedArc;
extern const pruliwidgetdefinition pruliAlignedArcImage;
extern const pruliwidgetdefinition pruliAlignedArcText;
extern const pruliwidgetdefinition pruliAlignedLine;

#ifdef __cplusplus
}
#endif
