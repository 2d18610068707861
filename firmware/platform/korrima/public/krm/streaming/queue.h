#pragma once

// A byte ring over caller-given storage.

#include <cstdint>

struct krm_Queue {
  uint8_t* storage;
  uint32_t capacity;
  uint32_t head;  // next byte to pop
  uint32_t tail;  // next byte to push
  uint32_t count;
};

void krm_Queue_Init(krm_Queue* queue, uint8_t* storage, uint32_t capacity);
// False, copying nothing, when `size` exceeds the free space.
bool krm_Queue_Push(krm_Queue* queue, const uint8_t* data, uint32_t size);
// `size` must not exceed the bytes queued.
void krm_Queue_Pop(krm_Queue* queue, uint8_t* out, uint32_t size);
void krm_Queue_Clear(krm_Queue* queue);

inline uint32_t krm_Queue_Count(const krm_Queue* queue) { return queue->count; }
inline uint32_t krm_Queue_Free(const krm_Queue* queue) { return queue->capacity - queue->count; }
