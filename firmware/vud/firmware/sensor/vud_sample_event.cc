/*
 * Lays out sample events and batches in memory and copies samples in and out of them. A batch
 * lives in one caller-supplied buffer: a header, then equal strides that each hold an event
 * followed by its values. The heap event differs in that it owns its value array. Reports read a
 * batch by index, checking the index first and the target's room before copying.
 */
#include "vud/vud_sample_event.h"

#include <cstring>
#include <new>

#include "pw_assert/check.h"

namespace vud {

VudErr VudSampleEventNewHeap::Init(VudHeapEnum heap, uint32_t cap) {
  // Frees an earlier array, so Init may be repeated. A capacity of 0 leaves the event empty and
  // still succeeds.
  Deinit();
  if (cap == 0) return kErrNone;
  values = static_cast<float*>(VudAlloc(heap, cap * sizeof(float)));
  if (values == nullptr) return kErrNoMem;
  capacity = cap;
  return kErrNone;
}

void VudSampleEventNewHeap::Deinit() {
  VudFree(values);
  values = nullptr;
  capacity = 0;
  count = 0;
}

VudSampleEventBatchNew* VudSampleEventBatchNew::CreateIn(void* buffer, size_t size, uint32_t values,
                                                         int32_t max_events) {
  // A buffer with room for the header alone is refused too.
  if (buffer == nullptr || size <= HeaderSize()) return nullptr;
  auto* batch = new (buffer) VudSampleEventBatchNew();
  batch->values_per_event_ = values;
  batch->stride_ = static_cast<uint32_t>(StrideFor(values));
  batch->first_ = static_cast<uint8_t*>(buffer) + HeaderSize();
  // No division when the asked number of events fits (every sample asks for
  // a batch).
  const size_t room = size - HeaderSize();
  uint32_t cap;
  // A negative max_events asks for as many as fit. With 100 bytes of room and a stride of 32,
  // asking for 2 gives 2, while 5 or -1 gives 100 / 32 = 3, so callers must look at the capacity
  // they got.
  if (max_events >= 0 && size_t{static_cast<uint32_t>(max_events)} * batch->stride_ <= room) {
    cap = static_cast<uint32_t>(max_events);
  } else {
    cap = static_cast<uint32_t>(room / batch->stride_);
  }
  batch->capacity_ = cap;
  for (uint32_t i = 0; i < cap; ++i) {
    uint8_t* slot = batch->first_ + size_t{i} * batch->stride_;
    auto* ev = new (slot) VudSampleEventNew();
    ev->values = reinterpret_cast<float*>(slot + sizeof(VudSampleEventNew));
    ev->capacity = values;
  }
  return batch;
}

void VudSampleEventBatchNew::CopyEvent(uint32_t i, const VudSampleEventNew& event) {
  // Stops the program rather than letting the values run into the next event's slot.
  PW_CHECK_UINT_LE(event.count, values_per_event_);
  Get(i)->Assign(event);
}

void VudSampleEventBatchNew::CopyEvent(uint32_t i, const float* values, uint32_t n,
                                       uint64_t timestamp_ns, uint8_t accuracy) {
  PW_CHECK_UINT_LE(n, values_per_event_);
  VudSampleEventNew* ev = Get(i);
  ev->CopyDataFrom(values, n);
  ev->timestamp_ns = timestamp_ns;
  ev->accuracy = accuracy;
}

uint32_t VudSampleEventBatchReport::GetDataCount() const {
  // The first sample speaks for the whole batch; an empty batch answers with its layout size.
  return batch_->count() != 0 ? batch_->Get(0)->count : batch_->values_per_event();
}

VudErr VudSampleEventBatchReport::GetSampleTime(uint32_t i, uint64_t* out) const {
  if (i >= batch_->count()) return kErrOutOfRange;
  *out = batch_->Get(i)->timestamp_ns;
  return kErrNone;
}

VudErr VudSampleEventBatchReport::GetSample(uint32_t i, VudSampleEventNew* event) const {
  if (i >= batch_->count()) return kErrOutOfRange;
  const VudSampleEventNew* src = batch_->Get(i);
  // Checked before the copy, so on kErrNoSpace the caller's event is unchanged.
  if (src->count > event->capacity) return kErrNoSpace;
  event->Assign(*src);
  return kErrNone;
}

}  // namespace vud
