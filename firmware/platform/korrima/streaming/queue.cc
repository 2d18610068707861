/*
 * Moves bytes through a circular buffer with at most two copies, one up to the end of the storage
 * and one from its start. Head and tail are equal both when the ring is empty and when it is full,
 * so the count tells the two apart. There is no locking here, so callers must serialise access.
 */
#include "krm/streaming/queue.h"

#include <cstring>

#include "pw_assert/check.h"

void krm_Queue_Init(krm_Queue* queue, uint8_t* storage, uint32_t capacity) {
  queue->storage = storage;
  queue->capacity = capacity;
  krm_Queue_Clear(queue);
}

void krm_Queue_Clear(krm_Queue* queue) {
  queue->head = 0;
  queue->tail = 0;
  queue->count = 0;
}

bool krm_Queue_Push(krm_Queue* queue, const uint8_t* data, uint32_t size) {
  if (size > krm_Queue_Free(queue)) return false;
  const uint32_t first =
      size < queue->capacity - queue->tail ? size : queue->capacity - queue->tail;
  std::memcpy(queue->storage + queue->tail, data, first);
  std::memcpy(queue->storage, data + first, size - first);
  // The modulo needs a nonzero capacity. With capacity 8, tail 6 and size 5, two bytes go to the
  // end, three to the start, and tail becomes 3.
  queue->tail = (queue->tail + size) % queue->capacity;
  queue->count += size;
  return true;
}

void krm_Queue_Pop(krm_Queue* queue, uint8_t* out, uint32_t size) {
  // Popping too much is a caller error that stops the program, unlike a push that does not fit.
  PW_CHECK_UINT_LE(size, queue->count);
  const uint32_t first =
      size < queue->capacity - queue->head ? size : queue->capacity - queue->head;
  std::memcpy(out, queue->storage + queue->head, first);
  std::memcpy(out + first, queue->storage, size - first);
  queue->head = (queue->head + size) % queue->capacity;
  queue->count -= size;
}
