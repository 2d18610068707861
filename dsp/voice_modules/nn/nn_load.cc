// The NN library's processing-load, accelerator-bandwidth and delay estimate.
#include <algorithm>
#include <cstring>

#include "nn_bytes.h"
#include "voice/nn_library.h"

namespace {

struct CostRow {
  uint32_t stage;
  uint32_t cost[4];  // 8000, 16000, 32000, 48000 Hz
  uint32_t delayUs;
};

// Calibration figures of this implementation's stages.
constexpr CostRow kCosts[] = {
    {1, {1670, 3200, 3200, 3200}, 0},
    {2, {6240, 10640, 10640, 10640}, 0},
    {3, {3280, 4730, 4730, 4730}, 10000},
    {4, {4630, 9450, 9450, 9450}, 30000},
    {5, {3970, 7890, 7890, 7890}, 0},
    {6, {930, 1930, 1930, 1930}, 0},
    {7, {750, 1450, 1450, 1450}, 0},
    {8, {2880, 5670, 5670, 5670}, 0},
    {9, {1530, 2910, 2910, 2910}, 0},
    {10, {40, 60, 60, 60}, 0},
    {11, {16530, 21680, 21680, 21680}, 0},
    {12, {1930, 4280, 4280, 4280}, 20000},
    {13, {1800, 4020, 4020, 4020}, 10000},
    {14, {150, 260, 260, 260}, 0},
    {15, {10, 20, 20, 20}, 0},
    {16, {60, 60, 4760, 8630}, 4000},
    {17, {9320, 11040, 11040, 11040}, 0},
    {18, {27090, 14560, 14560, 14560}, 0},
    {19, {10, 20, 20, 20}, 0},
    {20, {620, 1190, 1190, 1190}, 0},
    {21, {965, 2140, 2140, 2140}, 0},
    {22, {4100, 5600, 5600, 5600}, 0},
    {23, {60, 100, 100, 100}, 0},
    {24, {90, 40, 1640, 3290}, 0},
    {25, {0, 0, 810, 2040}, 0},
};

using nn_internal::Get32;

int Column(uint32_t rate) {
  switch (rate) {
    case 16000:
      return 1;
    case 32000:
      return 2;
    case 48000:
      return 3;
    default:
      return 0;
  }
}

}  // namespace

extern "C" {

int32_t nn_estimate_load(const NnConfig* config, NnProcState* st, const NnModelSummary* summary) {
  if (config == nullptr || st == nullptr) return 3;
  const NnConfig& c = *config;
  const uint32_t ff = c.featureFlags;
  auto on = [ff](uint32_t bits) { return (ff & bits) == bits; };
  const int col = Column(c.sampleRate);
  const int64_t near = c.nearChannels;
  const int64_t far = c.farChannels;
  const uint32_t kind = c.runnerKind;
  const bool runner = on(NN_FEAT_NETWORK) && (kind == 1 || kind == 2 || kind == 4);
  const bool detectors =
      Get32(c.rec42, 0) != 0 && summary != nullptr && st->summaryCount > 1 && summary[1].kind == 3;
  const uint32_t ns13 = Get32(c.rec13, 0);
  const uint32_t ns11 = Get32(c.rec11, 0);
  const bool ef = Get32(c.ef, 0) != 0;
  const uint32_t runner_cost = summary != nullptr && st->summaryCount > 0 ? summary[0].cost : 0;
  const uint32_t runner_payload =
      summary != nullptr && st->summaryCount > 0 ? summary[0].payloadSize : 0;
  int64_t load = 0;
  int64_t delay = 0;
  for (const CostRow& row : kCosts) {
    const int64_t cost = row.cost[col];
    int64_t add = -1;  // -1: the row does not count
    bool with_delay = true;
    switch (row.stage) {
      case 1:
        if (on(NN_FEAT_LEC)) {
          const int64_t cst = c.sampleRate == 8000 && on(NN_FEAT_LEC_WIDE) ? row.cost[1] : cost;
          int16_t len;
          std::memcpy(&len, c.filter[0], 2);
          add = cst * (st->referencesIn - st->referencesCombined) * near * ((len + 31) / 64);
        }
        break;
      case 2:
        if (((ff & NN_FEAT_POSTFILTER) != 0 || (ff & NN_FEAT_COMFORT) != 0) &&
            ((ff & NN_FEAT_SPECTRAL) != 0 || (ff & NN_FEAT_NETWORK) != 0)) {
          add = cost;
        }
        break;
      case 3:
        if (on(NN_FEAT_NETWORK) && kind == 1) add = cost + runner_cost;
        break;
      case 4:
        if (on(NN_FEAT_NETWORK) && (kind == 2 || kind == 4)) add = cost + runner_cost;
        break;
      case 5:
        if (on(NN_FEAT_NS_CHAIN)) add = cost;
        break;
      case 6:
        if (on(NN_FEAT_SPECTRAL | NN_FEAT_NS_CHAIN) && (ns13 & (1u << 6)) != 0) add = cost;
        break;
      case 7:
        if (on(NN_FEAT_SPECTRAL | NN_FEAT_NS_CHAIN) && (ns13 & (1u << 9)) != 0) add = cost;
        break;
      case 8:
        if (on(NN_FEAT_NS_CHAIN) && (ff & (NN_FEAT_SPECTRAL | NN_FEAT_NETWORK)) != 0 &&
            (ns11 & (1u << 14)) != 0) {
          add = cost;
        }
        break;
      case 9:
        if (on(NN_FEAT_NS_CHAIN) && (ff & (NN_FEAT_SPECTRAL | NN_FEAT_NETWORK)) != 0 &&
            (ns13 & (1u << 12)) != 0) {
          add = cost;
        }
        break;
      case 10:
        if (on(NN_FEAT_SPECTRAL | NN_FEAT_NS_CHAIN) && Get32(c.rec1020, 0) != 0) add = cost;
        break;
      case 11:
        if (on(NN_FEAT_SPECTRAL) && ef && Get32(c.ef, 4) != 2048) add = cost;
        break;
      case 12:
        if (on(NN_FEAT_SPECTRAL) && !on(NN_FEAT_HOP10)) {
          add = cost;
        } else if (on(NN_FEAT_NETWORK) && !on(NN_FEAT_SPECTRAL)) {
          add = cost + (c.sampleRate == 8000 ? 2250 : 4650);
          with_delay = false;
        }
        break;
      case 13:
        if (on(NN_FEAT_SPECTRAL | NN_FEAT_HOP10)) add = cost;
        break;
      case 14:
        if (on(NN_FEAT_MIC_HPF)) add = cost;
        break;
      case 15:
      case 24:
        add = cost;
        break;
      case 16:
        add = cost;
        with_delay = c.sampleRate == 48000;
        break;
      case 17:
        if (on(NN_FEAT_FRAME_DET)) add = cost;
        break;
      case 18:
        if (detectors) add = (cost + summary[1].cost) * (near + 1);
        break;
      case 19:
        if (detectors && Get32(c.rec1024, 0) != 0) add = cost;
        break;
      case 20:
        if (near != 1 && (Get32(c.rec46, 0) & 1u) != 0) add = cost;
        break;
      case 21:
        if (on(NN_FEAT_SPECTRAL | NN_FEAT_POSTFILTER)) {
          add = cost * (near + std::max<int64_t>(far - 1, 0) - (c.outputCount == 1 ? 1 : 0));
        }
        break;
      case 22:
        if (on(NN_FEAT_SPECTRAL) && ef && Get32(c.ef, 4) == 2048) add = cost;
        break;
      case 23:
        if (on(NN_FEAT_LEC) && c.rec5[4] + c.rec5[5] != 0) add = cost * far;
        break;
      case 25:
        add = cost * (far - 2 + near);
        break;
      default:
        return 2;
    }
    if (add < 0) continue;
    load += add;
    if (with_delay) delay += row.delayUs;
  }
  int64_t bandwidth = 15000000;
  if (runner) bandwidth += 50 * int64_t{runner_payload};
  if (on(NN_FEAT_NS_CHAIN)) bandwidth += 50 * int64_t{runner_payload};
  if (detectors) bandwidth += (near + 1) * 50 * int64_t{summary[1].payloadSize};
  auto clip = [](int64_t v) {
    return static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(v, 0), UINT32_MAX));
  };
  st->estimatedKpps = clip(load);
  st->estimatedDelay = clip(delay);
  st->npxBandwidth = clip(bandwidth);
  return 0;
}

uint32_t nn_reported_kpps(const NnProcState* st) {
  return st != nullptr ? st->estimatedKpps : 5000;
}

uint32_t nn_reported_delay(const NnProcState* st) { return st != nullptr ? st->estimatedDelay : 0; }

}  // extern "C"
