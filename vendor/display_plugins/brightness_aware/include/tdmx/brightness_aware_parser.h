#pragma once

// libtdmx-brightnessaware-parser: a panel's brightness-aware colour
// calibration. For each colour mode of the panel (primaries, transfer,
// render intent) one post-blend gamut 3D LUT per brightness level in
// percent, read from "odcm_brightness_aware_calib_data_<panel>.json".
//
// The composer gets the factory from GetBrightnessAwareFactoryIntf, creates
// one parser per panel, calls Init (which finds and parses the file), reads
// the brightness interval with GetParameter and the LUTs of the mode that
// matches its colour state with ProcessOps.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "tdmx/generic_intf.h"
#include "tdmx/generic_payload.h"

namespace tdmx {

// The composer's colour codes the calibration names map to.
enum ColorPrimaries : uint32_t {
  kColorPrimariesSrgb = 1,
  kColorPrimariesBt2020 = 9,
  kColorPrimariesP3 = 12,
  kColorPrimariesMax = 255,
};
enum GammaTransfer : uint32_t {
  kGammaTransferSrgb = 1,
  kGammaTransfer2p2 = 4,
  kGammaTransferMax = 255,
};

enum BrightnessAwareParams : uint32_t {
  kBrightnessAwareInterval = 1,  // int32_t: the step in percent between levels
};
enum BrightnessAwareOps : uint32_t {
  kBrightnessAwareProcessConfig = 0,  // BrightnessAwareModeQuery in, BrightnessAwareLuts out
};

inline constexpr uint32_t kLut3dGridPoints = 17;
inline constexpr uint32_t kLut3dEntries = kLut3dGridPoints * kLut3dGridPoints * kLut3dGridPoints;

// One level's post-blend gamut 3D LUT. Entry n = 289 a + 17 b + c holds the
// grid inputs (g[c], g[b], g[a]) (component 0 fastest) and its outputs.
struct lut3d_info {
  struct Entry {
    uint32_t in[3];
    uint32_t out[3];
  };
  uint32_t reserved[2];  // the composer's; the parser writes 0
  uint32_t no_sampling_grid;
  uint32_t num_entries;
  Entry entries[kLut3dEntries];
};

using BrightnessAwareLevels = std::map<uint32_t, lut3d_info>;

struct BrightnessAwareMode {
  std::string name;
  ColorPrimaries color_primaries = kColorPrimariesP3;
  GammaTransfer gamma_transfer = kGammaTransferSrgb;
  uint32_t render_intent = 0;
  std::string render_intent_name;
  BrightnessAwareLevels levels;
};

// ProcessConfig's input: words 1-3 select the mode; 0 and 4-6 are the
// composer's.
struct BrightnessAwareModeQuery {
  uint32_t word0;
  uint32_t color_primaries;
  uint32_t gamma_transfer;
  uint32_t render_intent;
  uint32_t word4;
  uint32_t word5;
  uint32_t word6;
};

// ProcessConfig's output: the first word is the composer's.
struct BrightnessAwareLuts {
  uint32_t word0;
  BrightnessAwareLevels levels;
};

using BrightnessAwareIntf = GenericIntf<BrightnessAwareParams, BrightnessAwareOps, GenericPayload>;

class BrightnessAwareFactoryIntf {
 public:
  virtual ~BrightnessAwareFactoryIntf() = default;
  virtual std::unique_ptr<BrightnessAwareIntf> CreateBrightnessAwareParser(
      std::string panel_name) = 0;
};

}  // namespace tdmx

extern "C" tdmx::BrightnessAwareFactoryIntf* GetBrightnessAwareFactoryIntf();
