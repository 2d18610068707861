#pragma once

// The complication widget's data: the 244-byte data record of setdata kind
// 103, its decoding (every text read within its field, terminated or not),
// the segment colours and the validity window.

#include <stdint.h>

#include "svgml/svgml_types.h"

#ifdef __cplusplus
extern "C" {
#endif
// Gives every descendant of element whose id begins with "complication-"
// the sample data of the same id (test and demonstration views); 0.
int simulateComplicationData(svgml* view, uint32_t element);
#ifdef __cplusplus
}
#endif

namespace pruli_widgets {

constexpr int32_t kComplicationRecordSize = 244;
constexpr int32_t kSetDataKeyValues = 104, kSetDataRecord = 103, kSetDataNone = 100;
constexpr uint32_t kColorUndefined = 0x80000000u;
constexpr int kSegments = 7;
// Validity timers wait at most a week.
constexpr int64_t kValidityCapSeconds = 604800;
constexpr int32_t kValidityTimerData = 100;
constexpr int64_t kUnboundedFrom = -31557014167219200LL;
constexpr int64_t kUnboundedUntil = 31556889864403199LL;

struct ComplicationRecord {
  char type[33];
  char title[33];
  char text[65];
  char small_image_type[13];
  float value, minimum, maximum;
  char value_type[13];
  float weights[kSegments];
  uint32_t colors[kSegments];
  uint32_t background;
  int64_t valid_from, valid_until;
  uint8_t has_image, gradient;
};

// Decodes a record of exactly kComplicationRecordSize bytes.
void DecodeComplicationRecord(const uint8_t* bytes, ComplicationRecord* out);

// Segment colours of a non-weighted record: the defined leading colours,
// stretched over six segments (seven colours) when they form a gradient.
// Returns the segment count (0 when the first colour is undefined).
int ExpandSegmentColors(const uint32_t colors[kSegments], bool gradient_byte, uint32_t out[kSegments],
                        bool* out_gradient);

// The type number of a complication type name, or -1.
int ComplicationTypeNumber(const char* name);
const char* ComplicationTypeName(int type);

// What the validity check does at `now` (seconds): shown or hidden, and the
// timer delay in ms (0: cancel).
struct Validity {
  bool shown;
  int64_t delay_ms;
};
Validity CheckValidity(int64_t now, int64_t valid_from, int64_t valid_until);

}  // namespace pruli_widgets
