// What the host knows of dynamic_sample: its load header (the fields of the
// load request) and its message types.
#pragma once

#define DYNAMIC_SAMPLE_APP_ID 0x0000564B00000096ull
#define DYNAMIC_SAMPLE_APP_VERSION 1u
#define DYNAMIC_SAMPLE_API_VERSION 0x010C0000u
#define DYNAMIC_SAMPLE_APP_FLAGS 0u

// Nanoapp to host: the tick count (u32, little-endian), every 500 ms.
#define DYNAMIC_SAMPLE_TICK 0x5101u
// Host to nanoapp: up to 64 bytes, answered with the same bytes.
#define DYNAMIC_SAMPLE_ECHO_REQUEST 0x5102u
#define DYNAMIC_SAMPLE_ECHO_REPLY 0x5103u
