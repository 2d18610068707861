// The NN library's monitor records and their sizes, built from the
// processing state.
#include <algorithm>
#include <cstring>

#include "voice/nn_library.h"
#include "vx_compat.h"

namespace {

void Put16(uint8_t* p, uint32_t off, uint32_t v) {
  const uint16_t h = static_cast<uint16_t>(v);
  std::memcpy(p + off, &h, 2);
}
void Put32(uint8_t* p, uint32_t off, uint32_t v) { std::memcpy(p + off, &v, 4); }

uint32_t Round4(uint32_t n) { return (n + 3u) & ~3u; }

bool LecExists(const NnProcState& st) { return st.lecPresent != 0 && st.lec != nullptr; }

// The diagnostic snapshot: presence flags (+0, seven words: network runner,
// post-filter, comfort noise, mute detection, echo canceller, noise
// suppression, its frame state), the reference configuration (+28: u16
// referencesIn, referencesCombined, rateFactor), per near channel the echo
// canceller's filter length (+36, two words) and the five filters' record 5
// +40 settings (+44, u16 each), then the working buffers' addresses (+64,
// low 32 bits each): spectrum work, three analysis blocks, six network
// blocks, echo canceller, noise-suppression state and frame state,
// post-filter state, upper-band residual and FIFO buffer.
void Snapshot(const NnProcState& st, const NnConfig& c, uint8_t* out) {
  const void* present[7] = {st.runner, st.pfState, st.pfComfort,   st.mute,
                            st.lec,    st.nsState, st.nsFrameState};
  for (uint32_t i = 0; i < 7; ++i) Put32(out, 4 * i, present[i] != nullptr ? 1u : 0u);
  Put16(out, 28, static_cast<uint32_t>(st.referencesIn));
  Put16(out, 30, static_cast<uint32_t>(st.referencesCombined));
  Put16(out, 32, static_cast<uint32_t>(st.rateFactor));
  for (uint32_t ch = 0; ch < 2; ++ch) Put32(out, 36 + 4 * ch, st.lecFilterLength[ch]);
  for (uint32_t p = 0; p < NN_FILTERS; ++p) {
    int16_t v;
    std::memcpy(&v, c.filter[p], 2);
    Put16(out, 44 + 2 * p, static_cast<uint16_t>(v));
  }
  const void* addrs[] = {st.work,         st.analysis[0], st.analysis[1],   st.analysis[2],
                         st.netFft[0],    st.netFft[1],   st.netFft[2],     st.netFft[3],
                         st.netFft[4],    st.netFft[5],   st.lec,           st.nsState,
                         st.nsFrameState, st.pfState,     st.upperResidual, st.upperFifo.buffer};
  uint32_t at = 64;
  for (const void* a : addrs) {
    Put32(out, at, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a)));
    at += 4;
  }
}

}  // namespace

extern "C" {

int32_t nn_monitor_size(const NnProcState* st, const NnConfig* c, uint32_t size_pid,
                        uint32_t* size) {
  if (st == nullptr || c == nullptr || size == nullptr) return NN_FAIL;
  const uint32_t near = static_cast<uint32_t>(c->nearChannels);
  switch (size_pid) {
    case 0x2000:
      *size = Round4(24 + 2 * static_cast<uint32_t>(st->binCount));
      return NN_OK;
    case 0x2020:
      *size = 12;
      return NN_OK;
    case 0x2001:
      *size = LecExists(*st) ? 16 + 20 * near : 16;
      return NN_OK;
    case 0x2005: {
      uint32_t n = 4;
      if ((c->featureFlags & NN_FEAT_LEC) != 0 && LecExists(*st)) {
        for (uint32_t ch = 0; ch < near; ++ch) n += 4 * st->lecFilterLength[ch] + 4;
      }
      *size = n;
      return NN_OK;
    }
    case 0x2002:
      *size = 640;
      return NN_OK;
    case 0x2003:
      *size = 12;
      return NN_OK;
    case 0x2011:
      *size = 24;
      return NN_OK;
    case 0x2021:
      *size = 8;
      return NN_OK;
    case 0x2022:
      *size = 24;
      return NN_OK;
    case 0x2023:
      *size = 4;
      return NN_OK;
    case 0x2024:
      *size = 28;
      return NN_OK;
    default:
      return NN_FAIL;
  }
}

int32_t nn_read_monitor(const NnProcState* st, const NnConfig* c, const NnIoParams* io,
                        uint32_t pid, void* buffer, uint32_t capacity, uint32_t* size_out) {
  if (st == nullptr || c == nullptr || io == nullptr || buffer == nullptr) return NN_FAIL;
  auto* out = static_cast<uint8_t*>(buffer);
  const uint32_t near = static_cast<uint32_t>(c->nearChannels);
  uint32_t size;
  switch (pid) {
    case 0x14:
      size = Round4(24 + 2 * static_cast<uint32_t>(st->binCount));
      break;
    case 0x37:
      size = 12;
      break;
    case 0x38:
      size = 24;
      break;
    case 0x39:
      size = 4;
      break;
    case 0x1011:
      size = 640;
      break;
    case 0x1012:
      size = 12;
      break;
    case 0x1013:
      size = 4;
      break;  // grows per channel below
    case 0x1015:
      size = LecExists(*st) ? 16 + 20 * near : 16;
      break;
    case 0x1022:
      size = 24;
      break;
    case 0x1023:
      size = 8;
      break;
    case 0x1030:
      size = 28;
      break;
    case 0xEEEE:
      size = 816;
      break;
    default:
      return NN_FAIL;
  }
  if (capacity < size) return NN_BAD_SIZE;
  std::memset(out, 0, size);
  switch (pid) {
    case 0x14:
      // The per-bin gains follow once the noise-suppression state runs.
      Put16(out, 0, static_cast<uint32_t>(st->binCount));
      break;
    case 0x1013:
      if ((c->featureFlags & NN_FEAT_LEC) != 0 && LecExists(*st)) {
        Put32(out, 0, near);
        for (uint32_t ch = 0; ch < near; ++ch) {
          const uint32_t n = st->lecFilterLength[ch];
          const uint32_t entry = 4 + 4 * n;
          if (capacity < size + entry) return NN_BAD_SIZE;
          std::memset(out + size, 0, entry);
          Put16(out, size, n);
          int16_t setting;
          std::memcpy(&setting, c->filter[ch == 0 ? 0 : 1] + 2, 2);
          Put16(out, size + 2, static_cast<uint16_t>(setting));
          // The taps start cleared; frames adapt them.
          size += entry;
        }
      }
      break;
    case 0x1015:
      if (LecExists(*st)) Put16(out, 12, near);
      break;
    case 0x1022:
      if (st->agc != nullptr) {
        const auto* agc = static_cast<const uint8_t*>(st->agc);
        std::memcpy(out, agc, 4);
        for (uint32_t off : {4u, 6u, 8u, 10u, 14u, 18u, 20u}) std::memcpy(out + off, agc + off, 2);
      }
      break;
    case 0x1023:
      if (st->detectorModels[0] != nullptr) Put32(out, 0, 32767);
      break;
    case 0x1030:
      Put16(out, 0, st->swapState == 2 ? 1u : 0u);
      Put16(out, 2, st->swapState == 1 ? 1u : 0u);
      for (uint32_t i = 0; i < 6; ++i) Put32(out, 4 + 4 * i, static_cast<uint32_t>(st->levels[i]));
      break;
    case 0xEEEE:
      Snapshot(*st, *c, out);
      break;
    default:
      break;  // stages that have not run yet carry zeros
  }
  if (size_out != nullptr) *size_out = size;
  return NN_OK;
}

}  // extern "C"
