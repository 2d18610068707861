#pragma once

// A system font chosen by the font matcher (android/font_matcher.h).

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AFont AFont;

void AFont_close(AFont* font);
// The font file's absolute path; valid until the font is closed.
const char* AFont_getFontFilePath(const AFont* font);
// The weight, 1-1000 (400 regular, 700 bold).
uint16_t AFont_getWeight(const AFont* font);
// The index of the font in its collection file (0 for a single font).
size_t AFont_getCollectionIndex(const AFont* font);
// The number of variation axes: 0 for a static font. fontconfig does not
// list a font's axes: a variable font reports 1.
size_t AFont_getAxisCount(const AFont* font);

#ifdef __cplusplus
}
#endif
