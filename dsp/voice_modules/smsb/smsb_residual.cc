// The residual-echo post stage: per hop, a band gain from the near power
// against the echo estimate's power (raised to the far power shifted by the
// echo-level offset), computed every fourth hop and applied to the near
// spectrum between those hops; the comfort-noise shape and fill with bit 9.
#include <cstring>

#include "smsb_internal.h"
#include "vx_compat.h"

namespace {

// Words of the 0x1018 record the stage reads: the band count is the curve
// length (word 15), the bin map's corner word 16 (1000 Hz while it is 0), the
// band smoothing and crossfade words 50-52, the band weighting and the gain
// tables words 87-94, the echo-level offset word 17, the smoother bank words
// 95-99 and the frame-energy detector words 0-13.
constexpr int kCornerWord = 16;
constexpr int16_t kDefaultCorner = 1000;
constexpr int kOffsetWord = 17;
constexpr int kSmoothWords = 50;
constexpr int kTableWords = 87;
constexpr int kComfortWords = 95;
constexpr int kMaxBins = 257;

// The bins the stage works on and the bin map's grid for them: 257 bins are
// 0 to 8 kHz of every bank with more, 129 bins 0 to 4 kHz.
int32_t UsedBins(int32_t bins) { return bins < kMaxBins ? bins : kMaxBins; }
int32_t GridRate(int32_t used) { return used == kMaxBins ? 2 : 1; }
int32_t GridLength(int32_t used) { return used == kMaxBins ? 256 : 2 * (used - 1); }

void BandCfg(const SmsbConfig* c, vpb_band_cfg_t* cfg) {
  std::memset(cfg, 0, sizeof(*cfg));
  for (int i = 0; i < 3; ++i) cfg->f[i] = c->curveRecord[kSmoothWords + i];
  std::memcpy(&cfg->f[3], c->curveA, sizeof(c->curveA));
  std::memcpy(&cfg->f[1540], c->curveB, sizeof(c->curveB));
  for (int i = 0; i < 8; ++i) cfg->f[6152 + i] = c->curveRecord[kTableWords + i];
}

vpb_actdet_cfg_t ActivityCfg(const SmsbConfig* c) {
  vpb_actdet_cfg_t a{};
  for (int i = 0; i < 14; ++i) a.c[i] = c->curveRecord[i];
  return a;
}

// x shifted left by s (right when negative), saturated.
int32_t Shift(int64_t x, int32_t s) {
  if (s >= 0) return vxf_sat32(vx_shl64_sat(x, s > 62 ? 62 : s));
  return vxf_sat32(vxf_asr64(x, -s > 63 ? 63 : -s));
}

int32_t Bits(int32_t count) {
  int32_t b = 0;
  while ((1 << b) < count) ++b;
  return b;
}

}  // namespace

extern "C" {

int32_t smsb_post_stage_init(const SmsbConfig* cfg, void* memory, int32_t bins, int32_t comfort) {
  if (cfg == nullptr || bins < 2) return -1;
  // The sizing pass lays the map and the settings out here; frames never use
  // it.
  static SmsbPostStage sizing;
  SmsbPostStage* pf = memory != nullptr ? static_cast<SmsbPostStage*>(memory) : &sizing;
  const int32_t used = UsedBins(bins);
  int16_t mapCfg[2] = {cfg->curveRecord[15], cfg->curveRecord[kCornerWord]};
  if (mapCfg[1] <= 0) mapCfg[1] = kDefaultCorner;
  if (vx_bin_map_init(mapCfg, &pf->map, GridRate(used), GridLength(used)) < 0) return -8;
  if (pf->map.n_bins != used) return -8;
  BandCfg(cfg, &pf->cfg);
  const int32_t filterBytes = vx_pf_init(&pf->cfg, nullptr, &pf->map);
  if (filterBytes < 0) return filterBytes;
  for (int i = 0; i < 5; ++i) pf->comfortParams[i] = cfg->curveRecord[kComfortWords + i];
  int32_t comfortBytes = 0;
  if (comfort != 0) {
    // A smoother order of 0 (the record's default) leaves the comfort noise
    // off; any other order the bank refuses fails the stage.
    comfortBytes = vx_cn_init(pf->comfortParams, nullptr, &pf->map);
    if (comfortBytes < 0 && pf->comfortParams[2] != 0) return comfortBytes;
    if (comfortBytes < 0) comfortBytes = 0;
  }
  const uint32_t head = smsb_round8(sizeof(SmsbPostStage));
  const uint32_t need = head + smsb_round8(static_cast<uint32_t>(filterBytes)) +
                        smsb_round8(static_cast<uint32_t>(comfortBytes)) +
                        smsb_round8(2u * static_cast<uint32_t>(used));
  if (memory == nullptr) return static_cast<int32_t>(need);
  uint8_t* at = static_cast<uint8_t*>(memory) + head;
  pf->filter = reinterpret_cast<vpb_band_stats_state_t*>(at);
  at += smsb_round8(static_cast<uint32_t>(filterBytes));
  pf->comfort = nullptr;
  if (comfortBytes > 0) {
    pf->comfort = reinterpret_cast<vpb_band_floor_state_t*>(at);
    at += smsb_round8(static_cast<uint32_t>(comfortBytes));
  }
  pf->gains = reinterpret_cast<int16_t*>(at);
  if (vx_pf_init(&pf->cfg, pf->filter, &pf->map) < 0) return -1;
  uint16_t count = 0;
  vx_pf_gain_table_init(&pf->map, &pf->cfg, pf->filter->set_a, pf->filter->set_b, &count);
  pf->filter->exp_word = count;
  vx_unity_gain_init(&pf->cfg, pf->unity);
  if (pf->comfort != nullptr && vx_cn_init(pf->comfortParams, pf->comfort, &pf->map) < 0) {
    return -9;
  }
  const vpb_actdet_cfg_t act = ActivityCfg(cfg);
  if (vx_vad_energy_init(&act, &pf->activity) < 0) return -1;
  for (int32_t k = 0; k < used; ++k) pf->gains[k] = INT16_MAX;
  pf->hop = 0;
  pf->bins = static_cast<int16_t>(used);
  pf->fftLength = static_cast<int16_t>(GridLength(used));
  pf->echoOffset = cfg->curveRecord[kOffsetWord];
  return static_cast<int32_t>(need);
}

int32_t smsb_residual_post(const SmsbConfig* cfg, SmsbProcState* ps, int32_t* nearPow,
                           int32_t* farPow, int32_t* nearPacked, int16_t* nearExponent,
                           int32_t* const* farPacked, const int16_t* farExponents,
                           int32_t farChannels, const int32_t* echoPacked, int16_t echoExponent,
                           int32_t bins, int32_t flag9, int16_t* frameLimit) {
  (void)cfg;
  SmsbPostStage* pf = ps != nullptr ? ps->post : nullptr;
  if (pf == nullptr || nearPacked == nullptr || echoPacked == nullptr || farChannels < 1) {
    return 0;
  }
  vpb_band_stats_state_t* st = pf->filter;
  const int32_t n = bins < pf->bins ? bins : pf->bins;
  // 1. The stage's exponents sit 7 above the frame's.
  const int32_t eNear = *nearExponent + 7;
  const int32_t eEcho = echoExponent + 7;
  // 3. Near power and its energy; the comfort-noise shape with bit 9.
  vx_cpower16(nearPacked, nearPow, n);
  const int32_t eNearPow = 2 * eNear;
  vx_vad_band_energy(&pf->activity, nearPow, eNearPow, n, pf->fftLength);
  if (flag9 != 0 && pf->comfort != nullptr) {
    vx_cn_shape_update(pf->comfortParams, pf->comfort, &pf->map, nearPow, eNearPow, 0, 0,
                       pf->fftLength);
  }
  // 4. Echo power.
  vx_cpower16(echoPacked, st->pow_a, n);
  st->e_pow_a = vxf_sat16(2 * eEcho);
  // 5. Far power summed at the largest far exponent, with room for the sum.
  int32_t eMax = farExponents[0];
  for (int32_t j = 1; j < farChannels; ++j) {
    if (farExponents[j] > eMax) eMax = farExponents[j];
  }
  eMax += 7;
  const int32_t room = Bits(farChannels);
  vx_fill32(st->pow_b, n, 0);
  for (int32_t j = 0; j < farChannels; ++j) {
    vx_cpower16(farPacked[j], farPow, n);
    const int32_t down = 2 * (eMax - (farExponents[j] + 7)) + room;
    for (int32_t k = 0; k < n; ++k) {
      st->pow_b[k] = vxf_sat32(static_cast<int64_t>(st->pow_b[k]) + Shift(farPow[k], -down));
    }
  }
  st->e_pow_b = vxf_sat16(2 * eMax + room);
  // 6. The echo power is at least the far sum shifted by the offset.
  if (pf->echoOffset > -32) {
    const int32_t s = st->e_pow_b - st->e_pow_a + pf->echoOffset;
    for (int32_t k = 0; k < n; ++k) {
      int32_t floor = Shift(st->pow_b[k], s);
      if (floor < 1) floor = 1;
      if (st->pow_a[k] < floor) st->pow_a[k] = floor;
    }
  }
  // 7. New gains every fourth hop; the top bin's gain bounds the upper band.
  if (pf->hop == 0) {
    vx_pf_gain_compute(&pf->cfg, st, &pf->map, pf->gains, nearPow, eNearPow, 1, 0, 0,
                       pf->fftLength);
    if (frameLimit != nullptr) *frameLimit = pf->gains[n - 1];
  }
  // 8. The counter runs 0, 1, 2, 3.
  pf->hop = static_cast<int16_t>((pf->hop + 1) & 3);
  // 9. The gains on the near spectrum; the comfort fill with bit 9.
  vx_cplx16_gain_shift(nearPacked, nearPacked, n, pf->gains, 0);
  if (flag9 != 0 && pf->comfort != nullptr) {
    vx_cn_fill(pf->comfortParams, pf->comfort, nearPacked, eNear, pf->gains, 1, 0, 0, n,
               pf->fftLength);
  }
  return 0;
}

}  // extern "C"
