#pragma once

// The complication data record the host gives as key/value strings.

#include <stdint.h>

namespace ostel_jni {

// Fills the 244-byte record: type "empty", texts empty, numbers 0, the seven
// colours undefined, then the recognised keys in order (the last of a key
// wins; texts cut to their fields; "sw-N"/"sc-N" for N 0-6; a timestamp
// that does not read whole becomes 0 and is logged). Null entries are
// skipped.
void ComplicationRecordFromStrings(const char* const* keys, const char* const* values, int count, uint8_t* record);

}  // namespace ostel_jni
