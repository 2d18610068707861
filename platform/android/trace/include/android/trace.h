#pragma once

// Android's NDK system trace calls on the host. Sections are recorded while
// the trace is enabled (see trace_capture.h); otherwise they cost nothing.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

bool ATrace_isEnabled(void);
void ATrace_beginSection(const char* sectionName);
void ATrace_endSection(void);
void ATrace_beginAsyncSection(const char* sectionName, int32_t cookie);
void ATrace_endAsyncSection(const char* sectionName, int32_t cookie);
void ATrace_setCounter(const char* counterName, int64_t counterValue);

#ifdef __cplusplus
}
#endif
