// Constant tables of the mixed-radix FFT and the real-FFT block (Q31 pairs
// and windows), printed by tools/gen_efnn_tables.py.
#ifndef VOICE_EFNN_FFT_TABLES_H_
#define VOICE_EFNN_FFT_TABLES_H_

#include <stdint.h>

namespace efnn {

extern const int32_t kStageTwiddles64[126];
extern const int32_t kStageTwiddles80[158];
extern const int32_t kStageTwiddles128[254];
extern const int32_t kStageTwiddles160[318];
extern const int32_t kStageTwiddles256[510];
extern const int32_t kStageTwiddles320[638];
extern const int32_t kStageTwiddles512[1022];
extern const int32_t kSplitTwiddles128[66];
extern const int32_t kSplitTwiddles160[82];
extern const int32_t kSplitTwiddles256[130];
extern const int32_t kSplitTwiddles320[162];
extern const int32_t kSplitTwiddles512[258];
extern const int32_t kSplitTwiddles640[322];
extern const int32_t kSplitTwiddles1024[514];
extern const int32_t kSineWindow80[80];
extern const int32_t kSineWindow160[160];
extern const int32_t kSineWindow320[320];

}  // namespace efnn

#endif  // VOICE_EFNN_FFT_TABLES_H_
