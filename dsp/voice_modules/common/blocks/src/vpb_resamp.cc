// Sample-rate converter: zero stuffing by L, a cascade of Q14 biquad sections
// chosen by the conversion ratio, keeping every M-th sample.
#include <stdint.h>
#include <string.h>

#include "vpb_blocks.h"

namespace {

struct FilterSet {
  int32_t gain;
  int32_t n;
  int16_t num[VPB_RESAMP_MAX_SECTIONS][3];
  int16_t den[VPB_RESAMP_MAX_SECTIONS][2];
};

constexpr int16_t kB0 = 16384;

const FilterSet kRatio2 = {
    4852788,
    7,
    {{kB0, 16384, 0},
     {kB0, 26543, kB0},
     {kB0, 15985, kB0},
     {kB0, 8551, kB0},
     {kB0, 4451, kB0},
     {kB0, 2412, kB0},
     {kB0, 1579, kB0}},
    {{-9234, 0},
     {-16074, 6678},
     {-11135, 9727},
     {-6765, 12448},
     {-3934, 14265},
     {-2394, 15370},
     {-1745, 16084}},
};

const FilterSet kRatio3 = {
    627051,
    8,
    {{kB0, 27763, kB0},
     {kB0, 7021, kB0},
     {kB0, -5565, kB0},
     {kB0, -11275, kB0},
     {kB0, -13903, kB0},
     {kB0, -15152, kB0},
     {kB0, -15739, kB0},
     {kB0, -15974, kB0}},
    {{-23437, 8759},
     {-22034, 10297},
     {-20193, 12319},
     {-18693, 13972},
     {-17723, 15054},
     {-17178, 15692},
     {-16914, 16059},
     {-16844, 16289}},
};

const FilterSet kRatio4 = {
    228504,
    7,
    {{kB0, 23682, kB0},
     {kB0, -3762, kB0},
     {kB0, -15250, kB0},
     {kB0, -19610, kB0},
     {kB0, -21457, kB0},
     {kB0, -22274, kB0},
     {kB0, -22592, kB0}},
    {{-25889, 10456},
     {-25381, 11609},
     {-24703, 13160},
     {-24148, 14462},
     {-23805, 15339},
     {-23656, 15881},
     {-23678, 16236}},
};

const FilterSet kRatio6 = {
    83434,
    7,
    {{kB0, 14624, kB0},
     {kB0, -16366, kB0},
     {kB0, -24053, kB0},
     {kB0, -26508, kB0},
     {kB0, -27484, kB0},
     {kB0, -27905, kB0},
     {kB0, -28067, kB0}},
    {{-28195, 12242},
     {-28237, 13039},
     {-28296, 14118},
     {-28353, 15029},
     {-28407, 15646},
     {-28472, 16029},
     {-28574, 16279}},
};

// The set's values 3, 1, 2, 4 and 5 (the values are 31, 30, 14, 30, 44).
const int32_t kSetValues[5] = {14, 31, 30, 30, 44};

bool rate_ok(int32_t r) {
  return r == 8000 || r == 16000 || r == 24000 || r == 32000 || r == 48000;
}

const FilterSet* select_set(int32_t inter, int32_t base) {
  switch (inter) {
    case 16000:
      return &kRatio2;
    case 24000:
      return &kRatio3;
    case 32000:
      return base == 16000 ? &kRatio2 : &kRatio4;
    case 48000:
      return base == 24000 ? &kRatio2 : (base == 16000 ? &kRatio3 : &kRatio6);
    case 96000:
      return base == 24000 ? &kRatio4 : &kRatio3;
    default:
      return nullptr;
  }
}

int32_t round8(int32_t v) { return (v + 7) & ~7; }

}  // namespace

extern "C" {

int32_t vpb_resamp_config(vpb_resamp_state_t* st, int32_t in_rate, int32_t out_rate, int32_t bits,
                          int32_t in_len, int32_t* out_len) {
  *out_len = 0;
  if (bits != 16 || in_len <= 0 || in_len % 8 != 0 || !rate_ok(in_rate) || !rate_ok(out_rate)) {
    return 1;
  }
  memset(st, 0, sizeof *st);
  st->in_rate = in_rate;
  st->out_rate = out_rate;
  st->bits = 16;
  st->in_len = in_len;
  st->q_in = 15;
  st->q_out = 15;
  int32_t l = 1, m = 1;
  struct Pair {
    int32_t in, out, l, m;
  };
  static const Pair kRational[] = {{32000, 48000, 3, 2}, {48000, 32000, 2, 3},
                                   {24000, 16000, 2, 3}, {16000, 24000, 3, 2},
                                   {32000, 24000, 3, 4}, {24000, 32000, 4, 3}};
  bool rational = false;
  for (const Pair& p : kRational) {
    if (p.in == in_rate && p.out == out_rate) {
      l = p.l;
      m = p.m;
      rational = true;
    }
  }
  if (rational) {
    st->up = 1;
    st->down = 1;
  } else if (in_rate > out_rate) {
    m = in_rate / out_rate;
    st->down = 1;
  } else if (in_rate < out_rate) {
    l = out_rate / in_rate;
    st->up = 1;
  }
  st->l = l;
  st->m = m;
  st->inter_rate = l * in_rate;
  st->base_rate = in_rate < out_rate ? in_rate : out_rate;
  st->out_len = l * in_len / m;
  st->inter_len = l * in_len;
  st->work_size = round8(st->inter_len * 4);
  const FilterSet* set = select_set(st->inter_rate, st->base_rate);
  if (set != nullptr) {
    st->gain = set->gain;
    st->n_sections = set->n;
    memcpy(st->set_values, kSetValues, sizeof kSetValues);
    for (int32_t i = 0; i < set->n; ++i) {
      st->num[i] = set->num[i];
      st->den[i] = set->den[i];
    }
  }
  st->mem_size =
      VPB_RESAMP_SECTIONS_AT + 8 + VPB_RESAMP_SECTION_BYTES * st->n_sections + st->work_size;
  *out_len = st->out_len;
  return 0;
}

int32_t vpb_resamp_get_mem_size(const vpb_resamp_state_t* st, int32_t* size) {
  *size = st->mem_size;
  return 0;
}

int32_t vpb_resamp_init(const vpb_resamp_state_t* st, void* mem, int32_t size) {
  if (size < st->mem_size) return 1;
  memset(mem, 0, (size_t)st->mem_size);
  uint8_t* base = (uint8_t*)mem;
  vpb_resamp_mem_t* h = (vpb_resamp_mem_t*)mem;
  uint8_t* sec = base + VPB_RESAMP_SECTIONS_AT;
  for (int32_t i = 0; i < st->n_sections; ++i) {
    h->sec_x[i] = (int32_t*)(sec + VPB_RESAMP_SECTION_BYTES * i);
    h->sec_y[i] = (int32_t*)(sec + VPB_RESAMP_SECTION_BYTES * i + 16);
  }
  const uintptr_t end = (uintptr_t)(sec + VPB_RESAMP_SECTION_BYTES * st->n_sections);
  h->work = (int32_t*)((end + 7) & ~(uintptr_t)7);
  return 0;
}

int32_t vpb_resamp_process(const vpb_resamp_state_t* st, void* mem, const int16_t* in,
                           int32_t in_len, int16_t* out, int32_t out_len) {
  if (in_len != st->in_len || out_len != st->out_len) return 1;
  if (!st->up && !st->down) {
    memmove(out, in, (size_t)out_len * sizeof(int16_t));
    return 0;
  }
  vx_iir_resample16(st, in, in_len, out, out_len, mem, st->inter_len);
  return 0;
}

}  // extern "C"
