#pragma once

// The bidirectional algorithm for one paragraph, explicit embeddings and
// overrides only (no isolates), with paired parentheses and square
// brackets, at most 10 nested embeddings.

#include <stdint.h>

#include "glue/glue_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kBidiL = 1,
  kBidiR = 2,
  kBidiAL = 3,
  kBidiEN = 4,
  kBidiAN = 5,
  kBidiES = 6,
  kBidiET = 7,
  kBidiCS = 8,
  kBidiNSM = 9,
  kBidiBN = 10,
  kBidiB = 11,
  kBidiS = 12,
  kBidiWS = 13,
  kBidiON = 14,
  kBidiLRE = 17,
  kBidiRLE = 18,
  kBidiPDF = 19,
  kBidiLRO = 20,
  kBidiRLO = 21,
  kBidiLRI = 22,
  kBidiRLI = 23,
  kBidiFSI = 24,
  kBidiPDI = 25,
};

enum { kBidiMaxDepth = 10, kBidiMaxBrackets = 15 };

// The Bidi_Class of a code point (numbered as above).
int prulibidi_get_class(uint32_t code);
// The Bidi_Mirroring_Glyph of a code point, or the code point itself.
uint32_t prulibidi_get_mirror(uint32_t code);

// Resolves one paragraph. `codes` is rewritten in place (characters at odd
// levels are mirrored); order[v] receives the logical index shown at visual
// position v. direction: 0 left-to-right, 1 right-to-left, 2 automatic (set
// to the resolved paragraph direction). 0, 22, 12 or 75 (more than 10
// nested embeddings).
int prulibidi(gluecontext* ctx, uint32_t* codes, int* order, int count, int* direction);

#ifdef __cplusplus
}
#endif
