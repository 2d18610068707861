// RORIRA V2 records read from the data memory for logging and debugging.
#include <cstring>
#include <iterator>

#include "rorira_v2_chain.h"
#include "voice/rorira_v2.h"

namespace {

uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The diagnostic snapshot: which sub-blocks exist, the frame geometry and the
// sub-blocks' addresses, for on-target debugging tools.
void Snapshot(const rorira_v2_data_t* d, uint8_t* out) {
  std::memset(out, 0, RORIRA_V2_SNAPSHOT_SIZE);
  if (d == nullptr) return;
  const void* blocks[] = {
      d->nearDelay[0],  d->micHighPass,   d->farHighPass[0], d->farHighPass[1], d->farHighPassCoefs,
      d->nearBands[0],  d->farBands[0],   d->farBands[1],    d->outBands[0],    d->outBands[1],
      d->outBands[2],   d->binMap,        d->unityGain,      d->spectralVad,    d->frameVad,
      d->spectrum[0],   d->spectrum[1],   d->packed[0],      d->packed[1],      d->work[0],
      d->work[1],       d->farSpectra[0], d->farSpectra[1],  d->farSpectra[2],  d->farSpectra[3],
      d->farSpectra[4], d->muteState};
  uint32_t words[12 + std::size(blocks)] = {};
  uint32_t presence = 0;
  for (size_t i = 0; i < std::size(blocks); ++i) {
    if (blocks[i] != nullptr) presence |= 1u << i;
    words[12 + i] = Address(blocks[i]);
  }
  words[0] = presence;
  words[1] = d->rateFactor;
  words[2] = d->nearChannels;
  words[3] = d->farInUse;
  words[4] = d->farMode;
  words[5] = d->rateFactor;  // bands per frame
  words[6] = d->bins;
  words[7] = d->fftSize;
  words[8] = d->bandLength;
  words[9] = d->nearDelayLength;
  words[10] = d->lastEnergy;
  words[11] = d->diagnostic;
  static_assert(sizeof(words) <= RORIRA_V2_SNAPSHOT_SIZE, "snapshot holds its words");
  std::memcpy(out, words, sizeof(words));
}

constexpr uint32_t kSpectralEchoFlag = 1u << 0;
constexpr uint32_t kEchoControl = 1u << 3;
constexpr uint32_t kFullBandEcho = 1u << 6;

const vpb_lec_state_t* Lec(const rorira_v2_data_t* d) {
  return d != nullptr ? static_cast<const vpb_lec_state_t*>(d->lec) : nullptr;
}

int16_t Hi(int32_t v) { return static_cast<int16_t>(v >> 16); }

// The filter paths that the filter records list: each near channel's, then
// the high-band filter above 8000 Hz.
uint32_t FilterPaths(const rorira_v2_tuning_t* t, const rorira_v2_io_cfg_t* io, uint32_t* paths,
                     bool status_record) {
  uint32_t n = 0;
  for (uint32_t c = 0; c < io->near_channels && c < 4; ++c) paths[n++] = c;
  const bool both = (t->featureFlags & kEchoControl) != 0 && (t->featureFlags & kFullBandEcho) != 0;
  if (io->sample_rate > 8000 && (!status_record || !both)) paths[n++] = 4;
  return n;
}

uint32_t FilterLength(const rorira_v2_tuning_t* t, uint32_t path) {
  return static_cast<uint32_t>(t->filters[path].length);
}

uint32_t SizeOf(const rorira_v2_data_t* d, const rorira_v2_tuning_t* t,
                const rorira_v2_io_cfg_t* io, uint32_t pid) {
  uint32_t paths[5];
  switch (pid) {
    case 21:
    case 0x2000:
      return 24;
    case 22:
    case 0x2001:
      return Lec(d) != nullptr ? 16 + 20 * FilterPaths(t, io, paths, true) : 16;
    case 23:
    case 0x2002:
      return 640;
    case 0x1012:
    case 0x2003:
      return 12;
    case 0x1014:
    case 0x2004:
      return 52;
    case 0x1013:
    case 0x2005: {
      if ((t->featureFlags & kEchoControl) == 0 || Lec(d) == nullptr) return 4;
      uint32_t size = 4;
      const uint32_t n = FilterPaths(t, io, paths, false);
      for (uint32_t i = 0; i < n; ++i) size += 4 + 4 * FilterLength(t, paths[i]);
      return size;
    }
    case 26:
    case 0x2010:
      return 4 + 2 * (io->sample_rate == 8000 ? 65u : 129u);
    case 0x1022:
    case 0x2011:
      return 24;
    default:
      return 0;
  }
}

void PutHalf(uint8_t* out, uint32_t index, int32_t v) {
  const auto h = static_cast<uint16_t>(v);
  std::memcpy(out + 2 * index, &h, 2);
}

// Record 22: the canceller's status and one entry per listed filter.
void FilterStatus(const vpb_lec_state_t* lec, uint32_t entries, const uint32_t* paths,
                  uint8_t* out) {
  std::memset(out, 0, 16 + 20 * entries);
  if (lec == nullptr) return;
  const vpb_lec_path_t* primary = lec->path[0];
  const int32_t head[8] = {lec->active1,
                           lec->flag_h1,
                           lec->flag_h2,
                           lec->flag_comb,
                           lec->soft,
                           primary != nullptr ? primary->filt.good : 0,
                           static_cast<int32_t>(entries),
                           0};
  for (uint32_t i = 0; i < 8; ++i) PutHalf(out, i, head[i]);
  for (uint32_t e = 0; e < entries; ++e) {
    const vpb_lec_path_t* p = lec->path[paths[e]];
    if (p == nullptr) continue;
    const vpb_lec_filter_t& f = p->filt;
    int32_t marks = 0;
    for (int16_t m : f.mark) marks |= m;
    const int32_t v[10] = {marks,    f.good,   f.better,  f.no_flag1,  f.diverge,
                           Hi(f.eb), Hi(f.ef), Hi(f.mic), f.countdown, Hi(f.candidates)};
    for (uint32_t i = 0; i < 10; ++i) PutHalf(out + 16 + 20 * e, i, v[i]);
  }
}

// Record 0x1013: per listed filter its length, its seventh setting and the
// upper halves of both coefficient sets.
int32_t Filters(const vpb_lec_state_t* lec, const rorira_v2_data_t* d, uint32_t entries,
                const uint32_t* paths, uint8_t* out, uint32_t capacity) {
  std::memset(out, 0, 4);
  if (lec == nullptr) return RORIRA_V2_OK;
  const auto* cfg = static_cast<const vpb_lec_cfg_t*>(d->lecCfg);
  PutHalf(out, 0, static_cast<int32_t>(entries));
  uint32_t at = 4;
  for (uint32_t e = 0; e < entries; ++e) {
    const vpb_lec_path_t* p = lec->path[paths[e]];
    const int32_t taps = cfg->path[paths[e]][0];
    if (at + 4 + 4u * static_cast<uint32_t>(taps) > capacity) return RORIRA_V2_BAD_SIZE;
    PutHalf(out + at, 0, taps);
    PutHalf(out + at, 1, cfg->path[paths[e]][6]);
    at += 4;
    for (int32_t set = 0; set < 2; ++set) {
      const int32_t* w = p == nullptr ? nullptr : set == 0 ? p->filt.fg[0] : p->filt.bg[0];
      for (int32_t k = 0; k < taps; ++k)
        PutHalf(out + at, static_cast<uint32_t>(k), w ? Hi(w[k]) : 0);
      at += 2 * static_cast<uint32_t>(taps);
    }
  }
  return RORIRA_V2_OK;
}

}  // namespace

extern "C" int32_t rorira_v2_get_monitor(const rorira_v2_data_t* data,
                                         const rorira_v2_tuning_t* tuning,
                                         const rorira_v2_io_cfg_t* io, uint32_t pid, void* buffer,
                                         uint32_t buffer_size, uint32_t* size_out) {
  if (tuning == nullptr || io == nullptr || buffer == nullptr || size_out == nullptr) {
    return RORIRA_V2_FAIL;
  }
  const uint32_t size = SizeOf(data, tuning, io, pid);
  if (pid >= 0x2000 && pid <= 0x2011 && size != 0) {
    if (buffer_size < 4) return RORIRA_V2_BAD_SIZE;
    std::memcpy(buffer, &size, 4);
    *size_out = 4;
    return RORIRA_V2_OK;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t paths[5];
  if (size != 0 && buffer_size < size) return RORIRA_V2_BAD_SIZE;
  switch (pid) {
    case 21: {
      // The frame energy, then the noise suppressor's fields when it exists
      // (else they stay as they were): the noise-level tracker's ratio to its
      // floor (Q8, from the frame state); from the main state its frame
      // count, bin count and noise magnitude exponent, and the last frame's
      // power over its noise reference (Q8); the speech flag and the
      // adaptation decision.
      if (data != nullptr) std::memcpy(out, &data->lastEnergy, 4);
      const auto* ns = data != nullptr ? static_cast<const rorira_v2_ns_t*>(data->ns) : nullptr;
      if (ns != nullptr) {
        const auto* ctl = static_cast<const vpb_nsctl_state_t*>(data->nsFrame);
        const auto* st = static_cast<const vpb_ns_state_t*>(data->nsMain);
        std::memcpy(out + 4, &ctl->vad_ratio, 4);
        std::memcpy(out + 8, &ns->frames, 4);
        PutHalf(out, 6, ns->bins);
        PutHalf(out, 7, st->e_ns_mag);
        std::memcpy(out + 16, &ns->ratio, 4);
        PutHalf(out, 10, ns->speech);
        PutHalf(out, 11, ns->decision.run);
      }
      break;
    }
    case 22:
      FilterStatus(Lec(data), Lec(data) != nullptr ? FilterPaths(tuning, io, paths, true) : 0,
                   paths, out);
      break;
    case 23: {
      const vpb_lec_state_t* lec = Lec(data);
      if (lec != nullptr && lec->path[0] != nullptr && lec->path[0]->filt.fg[0] != nullptr) {
        const uint32_t taps = FilterLength(tuning, 0);
        const uint32_t n = 4 * taps < 576 ? 4 * taps : 576;
        std::memcpy(out, lec->path[0]->filt.fg[0], n);
      }
      break;
    }
    case 26: {
      const uint32_t bins = io->sample_rate == 8000 ? 65u : 129u;
      PutHalf(out, 0, static_cast<int32_t>(bins));
      PutHalf(out, 1, 0);
      // The noise suppressor's final gains of the last frame, zeros without it.
      std::memset(out + 4, 0, 2 * bins);
      const auto* ns = data != nullptr ? static_cast<const rorira_v2_ns_t*>(data->ns) : nullptr;
      if (ns != nullptr) std::memcpy(out + 4, ns->gains, 2 * bins);
      break;
    }
    case 0x1012: {
      std::memset(out, 0, 12);
      const auto* m =
          data != nullptr ? reinterpret_cast<const vpb_actgate_state_t*>(data->muteState) : nullptr;
      if (m != nullptr) {
        const uint32_t low = static_cast<uint16_t>(m->user[0]);
        std::memcpy(out, &low, 4);
        PutHalf(out, 2, m->user[3]);
        PutHalf(out, 3, m->gate.flag);
        PutHalf(out, 4, m->gate.hits);
        PutHalf(out, 5, m->gate.decision);
      }
      break;
    }
    case 0x1013: {
      const vpb_lec_state_t* lec = (tuning->featureFlags & kEchoControl) != 0 ? Lec(data) : nullptr;
      const int32_t r =
          Filters(lec, data, lec != nullptr ? FilterPaths(tuning, io, paths, false) : 0, paths, out,
                  buffer_size);
      if (r != RORIRA_V2_OK) return r;
      break;
    }
    case 0x1014: {
      // The spectral echo suppressor, when it exists (else the record stays
      // as it was): its frame count; its far-activity flag, hangover, count
      // of far-active frames, the mean, lowest and highest gain of the last
      // frame (Q15), its bin count, the far frames it remembers and 0; the
      // far power, the echo estimate and the sum of the newest frame's
      // couplings (Q12), each as a 64-bit pair; the lowest and the highest
      // coupling of the newest frame; the gain of bin 0.
      const auto* st = data != nullptr && (tuning->featureFlags & kEchoControl) != 0 &&
                               (tuning->featureFlags & kSpectralEchoFlag) != 0
                           ? static_cast<const rorira_v2_echo_t*>(data->echo)
                           : nullptr;
      if (st == nullptr) break;
      const int32_t bins = static_cast<int32_t>(data->bins);
      int64_t sum = 0, coupling = 0;
      int32_t lo = 32767, hi = 0, clo = INT32_MAX, chi = 0;
      for (int32_t k = 0; k < bins; ++k) {
        sum += st->gains[k];
        lo = st->gains[k] < lo ? st->gains[k] : lo;
        hi = st->gains[k] > hi ? st->gains[k] : hi;
        coupling += st->coupling[0][k];
        clo = st->coupling[0][k] < clo ? st->coupling[0][k] : clo;
        chi = st->coupling[0][k] > chi ? st->coupling[0][k] : chi;
      }
      std::memcpy(out, &st->frames, 4);
      const int32_t hw[9] = {st->farActive,
                             st->hold,
                             static_cast<int32_t>(st->activeFrames),
                             static_cast<int32_t>(sum / bins),
                             lo,
                             hi,
                             bins,
                             kRoriraEchoFrames,
                             0};
      for (uint32_t i = 0; i < 9; ++i) PutHalf(out, 2 + i, hw[i]);
      const int64_t pairs[3] = {st->farLevel, st->echoLevel, coupling};
      std::memcpy(out + 22, pairs, sizeof(pairs));
      PutHalf(out, 23, clo > 32767 ? 32767 : clo);
      PutHalf(out, 24, chi > 32767 ? 32767 : chi);
      PutHalf(out, 25, st->gains[0]);
      break;
    }
    case 0x1022: {
      // The level control's gain, then its fraction bits, energy, level,
      // peak, valley and state; halfwords 6 and 8 stay as they were.
      const auto* lc =
          data != nullptr ? static_cast<const rorira_v2_level_t*>(data->levelCtl) : nullptr;
      vx_blk_state_t st{};
      if (lc != nullptr) st = lc->state;
      const uint32_t gain = static_cast<uint32_t>(st.gain);
      std::memcpy(out, &gain, 4);
      PutHalf(out, 2, st.e8);
      PutHalf(out, 3, static_cast<int16_t>(st.energy >> 16));
      PutHalf(out, 4, st.energy_q);
      PutHalf(out, 5, static_cast<int16_t>(st.level >> 16));
      PutHalf(out, 7, static_cast<int16_t>(st.peak >> 16));
      PutHalf(out, 9, static_cast<int16_t>(st.valley >> 16));
      PutHalf(out, 10, static_cast<int16_t>(st.converged));
      PutHalf(out, 11, 0);
      break;
    }
    default:
      break;
  }
  if (size != 0) {
    *size_out = size;
    return RORIRA_V2_OK;
  }
  switch (pid) {
    case 0xEEEE:
      if (buffer_size < RORIRA_V2_SNAPSHOT_SIZE) return RORIRA_V2_BAD_SIZE;
      Snapshot(data, static_cast<uint8_t*>(buffer));
      *size_out = RORIRA_V2_SNAPSHOT_SIZE;
      return RORIRA_V2_OK;
    default:
      return RORIRA_V2_FAIL;
  }
}
