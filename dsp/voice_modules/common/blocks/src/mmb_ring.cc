// Calibrator rings of bytes and of block-floating-point values, and two small
// BFP helpers.
#include "mmb_calib.h"

namespace {

// Checks that head indexes a slot and count fits the capacity before the ring is used, as Push and
// Front index storage without further tests. The fields are widened first so that they compare as
// signed 32-bit values.
template <typename Ring>
bool Broken(const Ring* r) {
  if (r == nullptr || r->storage == nullptr || r->capacity == 0) return true;
  const int32_t cap = r->capacity, head = r->head, count = r->count;
  return head < 0 || head >= cap || count < 0 || count > cap;
}

// The ring borrows the storage, which must outlive it. The slots are not cleared; count 0 keeps
// them from being read.
template <typename Ring, typename T>
int32_t Init(Ring* r, T* storage, uint16_t capacity) {
  if (r == nullptr || storage == nullptr || capacity == 0) return 2;
  r->storage = storage;
  r->capacity = capacity;
  r->capacity_copy = capacity;
  r->head = 0;
  r->count = 0;
  return 0;
}

template <typename Ring, typename T>
int32_t Push(Ring* r, const T& v) {
  if (Broken(r)) return 2;
  if (r->count < (int32_t)r->capacity) {
    r->storage[(r->head + r->count) % r->capacity] = v;
    ++r->count;
  } else {
    // When full, the new value replaces the oldest and head moves on. With capacity 4 and head 0,
    // a fifth push lands in slot 0 and slot 1 becomes the oldest.
    r->storage[r->head] = v;
    r->head = (int16_t)((r->head + 1) % r->capacity);
  }
  return 0;
}

// Returns 2 for a broken ring and 1 for an empty one, leaving out as it was in both cases; callers
// preset it to zero for that reason.
template <typename Ring, typename T>
int32_t Front(const Ring* r, T* out) {
  if (Broken(r) || out == nullptr) return 2;
  if (r->count == 0) return 1;
  *out = r->storage[r->head];
  return 0;
}

}  // namespace

extern "C" {

int32_t mmb_ring8_init(mmb_ring8_t* r, uint8_t* storage, uint16_t capacity) {
  return Init(r, storage, capacity);
}
int32_t mmb_ring8_push(mmb_ring8_t* r, uint8_t v) { return Push(r, v); }
int32_t mmb_ring8_front(const mmb_ring8_t* r, uint8_t* out) { return Front(r, out); }

int32_t mmb_bfp_ring_init(mmb_bfp_ring_t* r, vx_bfp_t* storage, uint16_t capacity) {
  return Init(r, storage, capacity);
}
int32_t mmb_bfp_ring_push(mmb_bfp_ring_t* r, vx_bfp_t v) { return Push(r, v); }
int32_t mmb_bfp_ring_front(const mmb_bfp_ring_t* r, vx_bfp_t* out) { return Front(r, out); }

// Adds from oldest to newest, starting at zero, so an empty ring sums to zero.
int32_t mmb_bfp_ring_sum(const mmb_bfp_ring_t* r, vx_bfp_t* out) {
  if (Broken(r) || out == nullptr) return 2;
  *out = vx_bfp_t{0, 0};
  for (int32_t i = 0; i < r->count; ++i) {
    const vx_bfp_t& v = r->storage[(r->head + i) % r->capacity];
    *out = vx_bfp_add(out->mantissa, out->exponent, v.mantissa, v.exponent);
  }
  return 0;
}

vx_bfp_t mmb_bfp_neg(vx_bfp_t x) { return vx_bfp_t{vxf_neg32(x.mantissa), x.exponent}; }

vx_bfp_t mmb_bfp_mul3(vx_bfp_t a, vx_bfp_t b, vx_bfp_t c) {
  const vx_bfp_t ab = vx_bfp_mul(a.mantissa, a.exponent, b.mantissa, b.exponent);
  return vx_bfp_mul(ab.mantissa, ab.exponent, c.mantissa, c.exponent);
}

}  // extern "C"
