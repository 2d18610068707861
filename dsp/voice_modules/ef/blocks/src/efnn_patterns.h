// The pattern detector's three reference patterns (printed by
// tools/gen_efnn_patterns.py).
#ifndef VOICE_EFNN_PATTERNS_H_
#define VOICE_EFNN_PATTERNS_H_

#include <stdint.h>

namespace efnn {

extern const uint32_t kPatternRefs1[8 * 64];
extern const uint32_t kPatternRefs2[8 * 64];
extern const uint32_t kPatternRefs3[8 * 64];
extern const int32_t kPatternWeights1[64];
extern const int32_t kPatternWeights2[64];
extern const int32_t kPatternWeights3[64];

}  // namespace efnn

#endif  // VOICE_EFNN_PATTERNS_H_
