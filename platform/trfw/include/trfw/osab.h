// OS abstraction of the audio DSP: heap memory (plain and aligned) and the
// diagnostic data log.
#ifndef TRFW_OSAB_H_
#define TRFW_OSAB_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void* osab_memory_malloc(uint32_t size, uint32_t heap_id);
void osab_memory_free(void* ptr);
// alignment must be a power of two.
void* osab_memory_aligned_malloc(uint32_t size, uint32_t alignment, uint32_t heap_id);
void osab_memory_aligned_free(void* ptr);

// Log-info record handed over with each committed data-log buffer.
typedef struct osab_log_info_t {
  uint32_t log_code;
  uint32_t buf_size;
  uint32_t log_id;
  uint32_t tap_id;
  uint8_t format;
  uint8_t reserved[3];
  uint32_t reserved_words[2];
} osab_log_info_t;

#define OSAB_DATA_LOG_FORMAT_RAW 1u

void* osab_data_log_alloc(uint32_t size, uint32_t log_code, uint32_t format);
// Takes the buffer whatever the result; 0 on success.
int32_t osab_data_log_commit(void* buffer, const osab_log_info_t* info);
void osab_data_log_free(void* buffer);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // TRFW_OSAB_H_
