// The PRO VR status and monitor records (ids 9, 13, 0x1011-0x1015, 0xEEEE).
#ifndef VOICE_PROVR_STATUS_H_
#define VOICE_PROVR_STATUS_H_

#include <stdint.h>

#include "provr_data.h"

#ifdef __cplusplus
extern "C" {
#endif

// 0, 1 for a missing pointer or another id, 3 for a buffer smaller than the
// record.
int32_t provr_read_status(const provr_data_hdr_t* h, const uint8_t* tuning,
                          const sonvyre_io_cfg_t* io, uint32_t id, void* buffer, uint32_t size,
                          uint32_t* actual);

// Size of the echo-canceller filter status (id 0x1015): 16 without a
// time-domain canceller, else 16 + 20 per near channel and one more entry for
// the high band above 8 kHz unless feature bits 3 and 6 are both set.
uint32_t provr_lec_status_size(const provr_data_hdr_t* h, uint32_t flags, uint32_t rate);

// Size of the echo-canceller coefficient record (id 0x1013): 4, plus 4 + 4
// x filter length for each filter (the near channels, and the high band
// above 8 kHz except at 16 kHz with feature bit 6) with feature bit 3 and a
// time-domain canceller.
uint32_t provr_lec_taps_size(const provr_data_hdr_t* h, uint32_t flags, uint32_t rate);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // VOICE_PROVR_STATUS_H_
