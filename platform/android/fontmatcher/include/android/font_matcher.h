#pragma once

// The system font matcher: for a family, style and locale list, the font
// that draws the start of a text and the length of the run it covers.

#include <stdbool.h>
#include <stdint.h>

#include <android/font.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AFontMatcher AFontMatcher;

// Null when the system's font configuration cannot be loaded.
AFontMatcher* AFontMatcher_create(void);
void AFontMatcher_destroy(AFontMatcher* matcher);
// Weight 1-1000 (default 400) and italic (default false).
void AFontMatcher_setStyle(AFontMatcher* matcher, uint16_t weight, bool italic);
// Comma-separated BCP 47 language tags (default: none); the first is used.
void AFontMatcher_setLocales(AFontMatcher* matcher, const char* language_tags);
// The font for the text's first character and, in run_length, the number of
// UTF-16 units from the start that it covers (at least one character; marks
// and joiners stay with their base). A character no font covers gets the
// family's first font. Null only when the family has no fonts at all or the
// text is empty; close the font with AFont_close.
AFont* AFontMatcher_match(const AFontMatcher* matcher, const char* family_name,
                          const uint16_t* text, uint32_t text_length, uint32_t* run_length);

#ifdef __cplusplus
}
#endif
