// The RORIRA V2 tuning block: its defaults, the records folded into it at the
// data-size query (bounded and scaled to 10 ms frames) and the records rebuilt
// from it for read-back.
//
// The default values are this library's own choice: echo control, post-filter,
// comfort noise and noise suppression on, 1500-tap main and high-band filters,
// unity gains.
#include <algorithm>
#include <cstring>

#include "voice/rorira_v2.h"

namespace {

constexpr uint32_t kEchoControl = 1u << 3;
constexpr uint32_t kNoiseSuppression = 1u << 23;
constexpr uint32_t kTenMs = 1u << 26;

// Record 17 settings that count bins; 10 ms frames have half the bins.
constexpr int kNsBinSettings[] = {9, 10, 11, 18, 23, 24};  // bytes 40-45, 58-59, 68-71

int16_t Clamp16(int32_t v, int32_t lo, int32_t hi) {
  return static_cast<int16_t>(std::clamp(v, lo, hi));
}

int16_t Double16(int16_t v) { return Clamp16(2 * static_cast<int32_t>(v), -32768, 32767); }

constexpr rorira_v2_tuning_t MakeDefaults() {
  rorira_v2_tuning_t t{};
  t.featureFlags = (1u << 3) | (1u << 5) | (1u << 8) | (1u << 9) | kNoiseSuppression;
  t.nearChannels = 1;
  t.outputChannels = 1;
  t.farChannels = 1;
  t.ioMode = -1;
  t.inputGain = 8192;
  t.postGain = 2048;
  t.micGain = 2048;
  t.lecSetting = 1;
  for (rorira_v2_filter_t& f : t.filters) f.length = 256;
  t.pf.head[0] = 16384;
  t.pf.head[1] = 8192;
  t.pf.bins = 64;
  t.pf.level = 3000;
  t.pf.first_limit = 3000;
  t.pf.second_limit = 1024;
  t.pf.count = 50;
  t.pf.second_count = 10;
  // The post-filter's band gains: 1 - 4 x echo power / microphone power
  // (both band-gain tables at unity, exponent base 2; record 15 bytes 98-99
  // and 90-91) with a floor of -30 dB (curve A) and the noise window at half
  // (curve B); the band powers rising at once and falling by a quarter a
  // frame, the gains crossfaded by half (bytes 10-15).
  t.pf.settings[0] = 32767;
  t.pf.settings[1] = 8192;
  t.pf.settings[2] = 16384;
  t.pf.tail[2] = 2;
  t.pf.more[0] = 32767;
  for (int i = 0; i < 32; ++i) {
    t.pf.curveA_points[i] = 1000;
    t.pf.curveB_points[i] = 16384;
  }
  for (int i = 0; i < 513; ++i) {
    t.pf.curveA[i] = 1000;
    t.pf.curveB[i] = 16384;
  }
  // The spectral activity detector (record 0x1016 bytes 0-27, in the
  // record's order of the detector's settings 1-5, 12, 13, 6-11, 14):
  // thresholds 0.5 and 0.3 on its speech weight, bound factor 0.5,
  // hang-over 7 frames, no SNR smoothing, spread factor 1.0, sub-windows of 8
  // frames, log-ratio limits, 20 start-up frames, ceiling, start and minimum
  // amplitudes, level gate amplitude 50.
  constexpr int16_t kVad[14] = {16384, 9830,  16384, 7,     0,   8192, 8,
                                2000,  -2000, 20,    30000, 100, 200,  50};
  for (int i = 0; i < 14; ++i) {
    t.vad[i] = kVad[i];
    t.frameVad[i] = static_cast<int16_t>(1024 * (i + 1));
  }
  // The microphone high-pass cascade (feature bit 2), which no record sets:
  // one second-order Butterworth section at 100 Hz for the 8 kHz rate of
  // band 0, halfwords b0, b1, b2, a1, a2 in Q13 and one reserved.
  t.hpfSections = 1;
  t.hpfCoefs[0][0] = 7713;
  t.hpfCoefs[0][1] = -15426;
  t.hpfCoefs[0][2] = 7713;
  t.hpfCoefs[0][3] = -15402;
  t.hpfCoefs[0][4] = 7297;
  // The far reference's high-pass is off by default: without the matching
  // microphone high-pass it would leave the echo below its cutoff uncancelled.
  t.farHpfEnable = 0;
  t.farHpfCutoff = 100;
  t.muteFloorWindow = 10;
  t.muteActivityRatio = 16384;
  t.muteLowFrames = 50;
  t.muteFloorThreshold = 100;
  t.muteLowThreshold = 1000;
  t.sesSettings[3] = 8;
  t.sesSettings[5] = 4000;
  t.sesSettings[6] = 16384;
  // Noise suppression: the frame energy feeds the noise-level tracker
  // (record 17 first word bit 0); power smoothing, noise-floor tracking and
  // the secondary gain (switch word A bits 6, 9, 12); the taper and the
  // minima-controlled noise update (halfword B bits 13, 14), the update on
  // the squares of the suppressor's magnitudes (bit 6 at bytes 64-65).
  t.nsControl = 1;
  t.switchA = (1u << 6) | (1u << 9) | (1u << 12);
  t.switchB = (1u << 13) | (1u << 14);
  t.nsSettings[21] = 1 << 6;
  t.nsHead[0] = 16384;
  t.nsHead[1] = 8192;
  t.nsHead[2] = 4;
  t.nsHead[3] = 50;
  t.nsSettings[0] = 6;
  t.nsSettings[1] = 50;
  t.nsSettings[9] = 4;
  t.nsSettings[10] = 64;
  t.nsSettings[11] = 128;
  t.nsSettings[15] = 512;  // g, the high-bin gain floor (bytes 52-53)
  t.nsSettings[18] = 22;   // N, the low-bin count (bytes 58-59), 20 ms units
  t.nsSettings[23] = 8;
  t.nsSettings[24] = 64;
  t.nsTail[2] = 4096;  // o, the gain taper's offset (bytes 88-89)
  // Record 24: the taper from bin 64 on, growing by nothing to the last bin
  // (bins in 20 ms units); the gain shaping's time smoothing copying the
  // gains, its released copy keeping a quarter of a fall; no spectral floor
  // (start 0, decay 32767).
  t.nsSecond[0] = 64;
  t.nsSecond[1] = 64;
  t.nsSecond[2] = 258;
  t.nsSecond[3] = 0;
  t.nsSecond[4] = 0;
  t.nsSecond[5] = 0;
  t.nsSecond[6] = 0;
  t.nsSecond[7] = 8192;
  t.nsSecondWord = 32767u << 16;
  t.nsRefSingles[0] = 16384;
  t.nsRefSingles[1] = 8192;
  t.nsRefSingles[2] = 2048;
  for (int16_t& v : t.nsRefArray) v = 16384;
  t.agcWords[0] = 0x3;
  t.agcWords[1] = 8192;
  t.agcWords[2] = 32767;
  return t;
}

constexpr rorira_v2_tuning_t kDefaults = MakeDefaults();

// One field mapping serves both directions: record to tuning block (apply)
// and tuning block to record (read-back).
class Map {
 public:
  Map(uint8_t* rec, bool to_tuning) : rec_(rec), to_tuning_(to_tuning) {}
  void H(size_t at, int16_t& f) { Move(at, &f, 2); }
  void U16(size_t at, uint16_t& f) { Move(at, &f, 2); }
  void W(size_t at, uint32_t& f) { Move(at, &f, 4); }
  void Hs(size_t at, int16_t* f, size_t n) { Move(at, f, 2 * n); }
  void Ws(size_t at, uint32_t* f, size_t n) { Move(at, f, 4 * n); }
  void Bytes(size_t at, void* f, size_t n) { Move(at, f, n); }

 private:
  void Move(size_t at, void* f, size_t n) {
    if (to_tuning_) {
      std::memcpy(f, rec_ + at, n);
    } else {
      std::memcpy(rec_ + at, f, n);
    }
  }
  uint8_t* rec_;
  bool to_tuning_;
};

void Map11(Map& m, rorira_v2_tuning_t& t) {
  m.W(0, t.featureFlags);
  m.H(4, t.inputGain);
  m.H(6, t.micGain);
  m.H(8, t.postGain);
  m.W(12, t.spectrumCopy);
}

void Map13(Map& m, rorira_v2_tuning_t& t) {
  m.H(0, t.farHpfEnable);
  m.H(2, t.farHpfCutoff);
  m.W(4, t.lecFlags);
  m.H(8, t.filters[0].length);
  m.Bytes(10, t.filters[0].body, 34);
  m.H(44, t.lecSetting);
  m.H(46, t.filters[4].length);
  m.Bytes(48, t.filters[4].body, 32);
  m.Ws(80, t.lecWords, 3);
  m.Hs(92, t.lecSettings, 5);
}

void Map15(Map& m, rorira_v2_tuning_t& t) {
  rorira_v2_postfilter_t& p = t.pf;
  m.Hs(0, p.head, 2);
  m.H(4, p.bins);
  m.H(6, p.level);
  m.H(8, p.curveA_points[0]);
  m.Hs(10, p.settings, 6);
  m.Hs(22, p.curveB_points, 32);
  m.Hs(86, p.tail, 3);
  m.Hs(92, t.spectralCore, 2);
  m.H(96, p.first_limit);
  m.Hs(98, p.more, 2);
  m.Hs(102, t.spectralCore + 2, 2);
  m.Hs(106, p.more + 2, 2);
  m.H(110, p.count);
}

void Map1016(Map& m, rorira_v2_tuning_t& t) {
  rorira_v2_postfilter_t& p = t.pf;
  m.Hs(0, t.vad, 14);
  m.H(28, p.head[0]);
  m.H(30, p.bins);
  m.H(32, p.level);
  m.H(34, p.head[1]);
  m.Hs(36, p.curveA_points, 32);
  m.Hs(100, p.settings, 5);
  m.Hs(110, p.curveB_points, 32);
  m.Hs(174, p.tail, 3);
  m.H(182, p.second_limit);
  m.H(184, p.count);
  m.H(186, p.second_count);
  m.H(188, p.first_limit);
  m.Hs(190, p.extra, 5);
  m.H(200, p.settings[5]);
  m.Hs(202, t.spectralCore, 4);
  m.Hs(210, t.spectralCoreExtra, 4);
}

void Map17(Map& m, rorira_v2_tuning_t& t) {
  m.W(0, t.nsControl);
  m.Hs(4, t.nsHead, 4);
  m.W(12, t.switchA);
  m.W(16, t.spectrumCopy);
  m.U16(20, t.switchB);
  m.Hs(22, t.nsSettings, 25);
  m.Ws(72, t.nsWords, 3);
  m.Hs(84, t.nsTail, 3);
}

void Map24(Map& m, rorira_v2_tuning_t& t) {
  m.Hs(0, t.nsSecond, 8);
  m.W(16, t.nsSecondWord);
}

void Map100B(Map& m, rorira_v2_tuning_t& t) {
  m.H(0, t.muteEnable);
  m.H(2, t.muteFloorWindow);
  m.H(4, t.muteActivityRatio);
  m.H(6, t.muteShift);
  m.H(8, t.muteCount);
  m.H(10, t.muteLowFrames);
  m.W(12, t.muteFloorThreshold);
  m.W(16, t.muteLowThreshold);
}

void Map1003(Map& m, rorira_v2_tuning_t& t) {
  m.Ws(0, t.sesWords, 4);
  m.Hs(16, t.sesHead, 2);
  m.Hs(26, t.sesSettings, 18);
}

void Map1020(Map& m, rorira_v2_tuning_t& t) {
  m.Ws(0, t.agcWords, 3);
  m.H(12, t.agcHalves[0]);
  m.H(16, t.agcHalves[1]);
  m.W(20, t.agcMore[0]);
  m.H(24, t.agcHalves[2]);
  m.H(28, t.agcHalves[3]);
  m.W(32, t.agcMore[1]);
}

void Map1005(Map& m, rorira_v2_tuning_t& t) { m.H(0, t.delayCompensation); }

void MapIo(Map& m, rorira_v2_tuning_t& t) {
  uint32_t words[4] = {static_cast<uint32_t>(t.nearChannels), static_cast<uint32_t>(t.farChannels),
                       static_cast<uint32_t>(t.outputChannels),
                       static_cast<uint32_t>(static_cast<int32_t>(t.ioMode))};
  m.Ws(12, words, 4);
}

// Expands 32 curve points over the post-filter's bins.
void ExpandCurve(const int16_t* points, int16_t* curve, int bins) {
  if (bins < 32) {
    std::copy(points, points + 32, curve);
    return;
  }
  int step = bins / 32;
  int b = 0;
  for (int i = 0; i < 32; ++i) {
    for (int k = 0; k < step; ++k) curve[b++] = points[i];
  }
  while (b < bins) curve[b++] = points[31];
}

void BoundPostFilter(rorira_v2_tuning_t& t, int max_bins) {
  rorira_v2_postfilter_t& p = t.pf;
  p.bins = Clamp16(p.bins, 8, max_bins);
  p.count = Clamp16(p.count, 1, 1000);
  p.level = std::max<int16_t>(p.level, 700);
  p.first_limit = std::max<int16_t>(p.first_limit, 700);
  p.second_limit = Clamp16(p.second_limit, 640, 5120);
  p.second_count = Clamp16(p.second_count, 1, 100);
  t.farHpfCutoff = Clamp16(t.farHpfCutoff, 50, 1000);
  int16_t floor = p.bins >= 65 ? 24000 : p.bins >= 33 ? 3000 : 0;
  p.level = std::max(p.level, floor);
  p.first_limit = std::max(p.first_limit, floor);
}

void BoundFilters(rorira_v2_tuning_t& t) {
  for (rorira_v2_filter_t& f : t.filters) {
    int32_t len = (static_cast<int32_t>(f.length) + 3) / 4 * 4;
    f.length = Clamp16(len, 4, 1500);
  }
}

void BoundMute(rorira_v2_tuning_t& t) {
  t.muteFloorWindow = std::max<int16_t>(t.muteFloorWindow, 10);
  t.muteActivityRatio = std::max<int16_t>(t.muteActivityRatio, 0);
  t.muteShift = Clamp16(t.muteShift, 0, 31);
  t.muteCount = std::max<int16_t>(t.muteCount, 0);
  t.muteLowFrames = std::max<int16_t>(t.muteLowFrames, 0);
}

void BoundSpectralEcho(rorira_v2_tuning_t& t) {
  t.sesSettings[3] = Clamp16(t.sesSettings[3], 0, 31);
  t.sesSettings[5] = Clamp16(t.sesSettings[5], 0, 4000);
  t.sesSettings[6] = Clamp16(t.sesSettings[6], 0, 32767);
}

void UpdateSingleBlock(rorira_v2_tuning_t& t) {
  bool fits = true;
  for (const rorira_v2_filter_t& f : t.filters) fits = fits && f.length <= 640;
  bool same = std::memcmp(t.filters[0].body, t.filters[4].body, 2) == 0;
  t.lecSingleBlock = (t.singleBlockRequest == 1 && fits && same) ? 1 : 0;
}

// Noise-suppression bounds in 10 ms units at the current rate.
void BoundNoiseSuppression(rorira_v2_tuning_t& t, int bins) {
  t.nsControl &= ~((1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 13));
  t.switchA &= ~((1u << 0) | (1u << 1) | (1u << 2) | (1u << 5) | (1u << 7));
  t.switchB = static_cast<uint16_t>(t.switchB &
                                    ~((1u << 0) | (1u << 7) | (1u << 9) | (1u << 11) | (1u << 12)));
  t.nsHead[2] = Clamp16(t.nsHead[2], 0, 12);
  t.nsSettings[0] = Clamp16(t.nsSettings[0], 0, 12);
  t.nsHead[3] = Clamp16(t.nsHead[3], 0, 100);
  t.nsSettings[1] = Clamp16(t.nsSettings[1], 0, 100);
  for (int i : {9, 10, 11}) t.nsSettings[i] = Clamp16(t.nsSettings[i], 0, bins);
  for (int i : {18, 23, 24}) t.nsSettings[i] = Clamp16(t.nsSettings[i], 0, 65);
  for (int i = 0; i < 3; ++i) {
    t.nsRefWorkSingles[i] = Clamp16(t.nsRefWorkSingles[i], 0, 32767);
  }
}

void HalveBins(rorira_v2_tuning_t& t) {
  for (int i : kNsBinSettings) t.nsSettings[i] = static_cast<int16_t>(t.nsSettings[i] / 2);
}

// Record 24's bin settings: the taper's start, the end of its first range
// and the end of its second range.
void HalveBins24(rorira_v2_tuning_t& t) {
  for (int i = 0; i < 3; ++i) t.nsSecond[i] = static_cast<int16_t>(t.nsSecond[i] / 2);
}

void BoundBins24(rorira_v2_tuning_t& t, int bins) {
  t.nsSecond[0] = Clamp16(t.nsSecond[0], 0, 65);
  t.nsSecond[1] = Clamp16(t.nsSecond[1], 0, 65);
  t.nsSecond[2] = Clamp16(t.nsSecond[2], 0, bins);
}

void FrameSetup(rorira_v2_tuning_t& t, uint32_t rate) {
  const bool narrow = rate <= 8000;
  t.spectralOrder = narrow ? 6 : 7;
  t.binMask = narrow ? 63 : 127;
  for (auto& pair : t.bandLimit) {
    pair[0] = narrow ? 15 : 18;
    pair[1] = narrow ? 2 : 3;
  }
  if ((t.featureFlags & kTenMs) != 0) {
    constexpr int16_t kEdges[20] = {1,  3,  5,  7,  9,  11, 13, 15, 18,  21,
                                    24, 28, 33, 38, 44, 51, 65, 85, 103, 128};
    constexpr int16_t kWeights[19] = {32767, 32767, 32767, 32767, 32767, 32767, 32767,
                                      21845, 21845, 21845, 16384, 13107, 13107, 10923,
                                      9362,  4681,  3277,  3641,  2621};
    std::copy(kEdges, kEdges + 20, t.bandEdges);
    std::copy(kWeights, kWeights + 19, t.bandWeights);
    t.bandCount = 4;
    t.bandLimitTotal = 40;
    t.nsPair[0] = 1;
    t.nsPair[1] = 13;
    t.nsRefSingles[0] = static_cast<int16_t>(t.nsRefSingles[0] / 2);
    t.nsRefSingles[1] = static_cast<int16_t>(t.nsRefSingles[1] / 2);
  } else {
    t.nsPair[0] = 2;
    t.nsPair[1] = 52;
  }
}

uint32_t RateBits(uint32_t rate) {
  switch (rate) {
    case 16000:
      return 1u;
    case 32000:
      return 2u;
    case 48000:
      return 0x10u;
    default:
      return 0;
  }
}

// The current-record PID of a current or default PID.
uint32_t CurrentPid(uint32_t pid) {
  switch (pid) {
    case 12:
    case 14:
    case 16:
    case 18:
    case 25:
    case 0x1004:
    case 0x1006:
    case 0x1008:
    case 0x1017:
    case 0x1021:
      return pid - 1;
    default:
      return pid;
  }
}

// Runs the mapping of `pid` (current or default); false for a PID without a
// record.
bool MapRecord(Map& m, rorira_v2_tuning_t& t, uint32_t pid) {
  switch (CurrentPid(pid)) {
    case 11:
      Map11(m, t);
      return true;
    case 13:
      Map13(m, t);
      return true;
    case 15:
      Map15(m, t);
      return true;
    case 17:
      Map17(m, t);
      return true;
    case 24:
      Map24(m, t);
      return true;
    case 0x1003:
      Map1003(m, t);
      return true;
    case 0x1005:
      Map1005(m, t);
      return true;
    case 0x100B:
      Map100B(m, t);
      return true;
    case 0x1016:
      Map1016(m, t);
      return true;
    case 0x1020:
      Map1020(m, t);
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" {

uint32_t rorira_v2_rate_factor(uint32_t rate) {
  switch (rate) {
    case 16000:
      return 2;
    case 32000:
      return 4;
    case 48000:
      return 6;
    default:
      return 1;
  }
}

void rorira_v2_default_io_cfg(rorira_v2_io_cfg_t* out) {
  *out = rorira_v2_io_cfg_t{20, 16, 8000, 1, 1, 1, -1};
}

void rorira_v2_load_defaults(rorira_v2_tuning_t* t) {
  *t = kDefaults;
  t->filters[0].length = 1500;
  t->filters[4].length = 1500;
}

uint32_t rorira_v2_record_size(uint32_t pid) {
  switch (pid) {
    case 11:
    case 12:
      return 16;
    case 13:
    case 14:
      return 104;
    case 15:
    case 16:
      return 112;
    case 17:
    case 18:
      return 92;
    case 24:
    case 25:
      return 20;
    case 0x1003:
    case 0x1004:
      return 64;
    case 0x1005:
    case 0x1006:
    case 0x1007:
    case 0x1008:
    case 0x1009:
      return 4;
    case 0x100B:
      return 20;
    case 0x1016:
    case 0x1017:
      return 220;
    case 0x1020:
    case 0x1021:
      return 36;
    case SONVYRE_PID_IO_CFG:
      return 28;
    default:
      return 0;
  }
}

int32_t rorira_v2_record_to_tuning(rorira_v2_tuning_t* t, rorira_v2_lib_t* lib, uint32_t pid) {
  if (t == nullptr || lib == nullptr) return RORIRA_V2_FAIL;
  uint8_t* rec = nullptr;
  switch (pid) {
    case 11:
      rec = lib->rec_11;
      break;
    case 13:
      rec = lib->rec_13;
      break;
    case 15:
      rec = lib->rec_15;
      break;
    case 17:
      rec = lib->rec_17;
      break;
    case 24:
      rec = lib->rec_24;
      break;
    case 0x1003:
      rec = lib->rec_1003;
      break;
    case 0x1005:
      rec = lib->rec_1005;
      break;
    case 0x1007: {
      std::memcpy(&t->singleBlockRequest, lib->rec_1007, 4);
      return RORIRA_V2_OK;
    }
    case 0x100B:
      rec = lib->rec_100B;
      break;
    case 0x1016:
      rec = lib->rec_1016;
      break;
    case 0x1020:
      rec = lib->rec_1020;
      break;
    default:
      return RORIRA_V2_FAIL;
  }
  Map m(rec, true);
  MapRecord(m, *t, pid);
  return RORIRA_V2_OK;
}

int32_t rorira_v2_tuning_to_record(const rorira_v2_tuning_t* t, uint32_t pid, void* out) {
  if (t == nullptr || out == nullptr) return RORIRA_V2_FAIL;
  uint32_t size = rorira_v2_record_size(pid);
  if (size == 0) return RORIRA_V2_FAIL;
  auto* rec = static_cast<uint8_t*>(out);
  // The mapping reads the tuning block only in this direction.
  auto& src = const_cast<rorira_v2_tuning_t&>(*t);
  Map m(rec, false);
  if (pid == SONVYRE_PID_IO_CFG) {
    MapIo(m, src);
    return RORIRA_V2_OK;
  }
  std::memset(rec, 0, size);
  const uint32_t base = CurrentPid(pid);
  const bool current = base == pid;
  if (base == 0x1007) {
    uint32_t v = current ? t->lecSingleBlock : t->singleBlockRequest;
    std::memcpy(rec, &v, 4);
    return RORIRA_V2_OK;
  }
  if (pid == 0x1009) {
    uint32_t ff = t->featureFlags;
    uint32_t v = ((ff >> 3) & 1u) | (((ff >> 23) & 1u) << 1);
    std::memcpy(rec, &v, 4);
    return RORIRA_V2_OK;
  }
  if (!MapRecord(m, src, pid)) return RORIRA_V2_FAIL;
  if (current && pid == 17) {
    for (int i : kNsBinSettings) {
      int16_t v = Double16(t->nsSettings[i]);
      std::memcpy(rec + 22 + 2 * i, &v, 2);
    }
  }
  if (current && pid == 24) {
    for (int i = 0; i < 3; ++i) {
      int16_t v = Double16(t->nsSecond[i]);
      std::memcpy(rec + 2 * i, &v, 2);
    }
  }
  if (current && pid == 15) {
    int16_t v = static_cast<int16_t>(t->pf.count / 2);
    std::memcpy(rec + 110, &v, 2);
  }
  return RORIRA_V2_OK;
}

int32_t rorira_v2_get_default_record(void* out, uint32_t pid) {
  static const rorira_v2_tuning_t kLoaded = [] {
    rorira_v2_tuning_t t{};
    rorira_v2_load_defaults(&t);
    return t;
  }();
  return rorira_v2_tuning_to_record(&kLoaded, pid, out);
}

int32_t rorira_v2_apply_tuning(rorira_v2_tuning_t* t, rorira_v2_lib_t* lib) {
  if (t == nullptr || lib == nullptr) return RORIRA_V2_FAIL;
  uint32_t& flags = lib->record_flags;
  const rorira_v2_io_cfg_t& io = lib->io;
  // A tuning block that was never loaded (sample rate 0) starts from the
  // defaults; one loaded earlier keeps what was folded into it, even when the
  // data memory has not been set since.
  const bool fresh = t->sampleRate == 0;
  if (fresh) {
    rorira_v2_load_defaults(t);
    if (lib->mode == 1) t->featureFlags |= kTenMs;
  }
  if ((flags & RORIRA_V2_FLAG_MODE) != 0) {
    if (lib->mode == 1) t->featureFlags |= kTenMs;
    flags &= ~RORIRA_V2_FLAG_MODE;
  }
  if ((flags & RORIRA_V2_FLAG_IO) != 0) {
    t->nearChannels = static_cast<int16_t>(io.near_channels);
    t->farChannels = static_cast<int16_t>(io.far_channels);
    t->outputChannels = static_cast<int16_t>(io.output_channels);
    t->ioMode = static_cast<int16_t>(io.ioMode);
    flags &= ~RORIRA_V2_FLAG_IO;
  }
  t->lowBandDetectorRate = io.sample_rate == 8000 ? 1000 : 700;
  if (fresh || t->sampleRate != io.sample_rate) FrameSetup(*t, io.sample_rate);
  t->sampleRate = io.sample_rate;
  t->rateCode = (t->rateCode & ~0x13u) | RateBits(io.sample_rate);

  auto take = [&](uint32_t flag, uint32_t pid) {
    if ((flags & flag) == 0) return false;
    rorira_v2_record_to_tuning(t, lib, pid);
    flags &= ~flag;
    return true;
  };
  if (take(RORIRA_V2_FLAG_11, 11)) {
    t->featureFlags |= (1u << 5) | kTenMs;
    if ((t->featureFlags & 1u) != 0) t->featureFlags &= ~(1u << 6);
    t->primaryMic = 0;
    t->refMic = 0;
  }
  if ((flags & RORIRA_V2_FLAG_1009) != 0) {
    uint32_t g = lib->global_effect;
    if (g != 0) {
      t->featureFlags = (t->featureFlags & ~kEchoControl) | ((g & 1u) != 0 ? kEchoControl : 0);
      t->featureFlags =
          (t->featureFlags & ~kNoiseSuppression) | ((g & 2u) != 0 ? kNoiseSuppression : 0);
    }
    flags &= ~RORIRA_V2_FLAG_1009;
  }
  if (take(RORIRA_V2_FLAG_13, 13)) BoundFilters(*t);
  if (take(RORIRA_V2_FLAG_15, 15)) {
    BoundPostFilter(*t, 128);
    t->pf.count = Double16(t->pf.count);
    std::fill(t->pf.curveA, t->pf.curveA + 513, t->pf.curveA_points[0]);
    ExpandCurve(t->pf.curveB_points, t->pf.curveB, t->pf.bins);
  }
  if (take(RORIRA_V2_FLAG_1016, 0x1016)) {
    BoundPostFilter(*t, 513);
    ExpandCurve(t->pf.curveA_points, t->pf.curveA, t->pf.bins);
    ExpandCurve(t->pf.curveB_points, t->pf.curveB, t->pf.bins);
  }
  const bool ns17 = take(RORIRA_V2_FLAG_17, 17);
  const bool ns24 = take(RORIRA_V2_FLAG_24, 24);
  const bool ns_changed = ns24 || ns17;
  if (take(RORIRA_V2_FLAG_100B, 0x100B)) BoundMute(*t);
  take(RORIRA_V2_FLAG_1003, 0x1003);
  BoundSpectralEcho(*t);
  take(RORIRA_V2_FLAG_1020, 0x1020);
  if (take(RORIRA_V2_FLAG_1005, 0x1005)) {
    t->delayCompensation = Clamp16(t->delayCompensation, -2048, 2048);
  }
  take(RORIRA_V2_FLAG_1007, 0x1007);
  UpdateSingleBlock(*t);
  if (t->featureFlags == 0) return RORIRA_V2_OK;

  if (ns_changed || fresh) {
    std::copy(t->nsRefSingles, t->nsRefSingles + 3, t->nsRefWorkSingles);
    std::copy(t->nsRefArray, t->nsRefArray + 10, t->nsRefWorkArray);
  }
  // Bin settings arrive in 20 ms units: halved once, when they enter the block.
  if ((t->featureFlags & kTenMs) != 0 && (fresh || ns17)) {
    HalveBins(*t);
    BoundNoiseSuppression(*t, io.sample_rate == 8000 ? 65 : 129);
  }
  if ((t->featureFlags & kTenMs) != 0 && (fresh || ns24)) {
    HalveBins24(*t);
    BoundBins24(*t, io.sample_rate == 8000 ? 65 : 129);
  }
  return RORIRA_V2_OK;
}

}  // extern "C"
