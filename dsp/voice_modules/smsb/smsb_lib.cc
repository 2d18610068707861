// The SM SB library's table: memory query, initialisation, parameters.
#include <cstddef>
#include <cstring>

#include "smsb_internal.h"
#include "voice/smsb.h"

static_assert(sizeof(SmsbInstance) == SMSB_INSTANCE_SIZE, "the instance block has its size");

namespace {

using smsb::Clamp;
using smsb::Get16;
using smsb::Get32;
using smsb::Put16;
using smsb::Put32;

constexpr uint32_t kIoSize = 16;

SmsbConfig& Cfg(SmsbInstance* in) { return in->h.config; }

int32_t RateFromCode(uint32_t code) {
  uint16_t f;
  uint32_t rate;
  smsb_rate_info(&f, &rate, code);
  return static_cast<int32_t>(rate);
}

int32_t RateIndex(uint32_t code) {
  uint16_t f;
  uint32_t rate;
  smsb_rate_info(&f, &rate, code);
  return f == 1 ? 0 : f == 2 ? 1 : f == 4 ? 2 : 3;
}

// ---- 0x1018 curves --------------------------------------------------------
void SetCurves(SmsbConfig& c, const uint8_t* p) {
  int16_t w[118];
  for (int i = 0; i < 118; ++i) w[i] = Get16(p + 2 * i);
  w[15] = static_cast<int16_t>(Clamp(w[15], 8, 257));
  for (int i = 101; i <= 107; ++i) w[i] = 0;
  const int len = w[15];
  for (int curve = 0; curve < 2; ++curve) {
    const int16_t* pts = &w[curve == 0 ? 18 : 55];
    int16_t* out = curve == 0 ? c.curveA : c.curveB;
    if (len < 32) {
      for (int i = 0; i < 32; ++i) out[i] = pts[i];
      continue;
    }
    const int each = len / 32;
    int at = 0;
    for (int i = 0; i < 32; ++i) {
      for (int j = 0; j < each; ++j) out[at++] = pts[i];
    }
    while (at < len) out[at++] = pts[31];
  }
  std::memcpy(c.curveRecord, w, sizeof(w));
}

void GetCurves(const SmsbConfig& c, uint8_t* p) {
  for (int i = 0; i < 118; ++i) Put16(p + 2 * i, c.curveRecord[i]);
  const int len = c.curveRecord[15];
  const int step = len / 32 > 1 ? len / 32 : 1;
  for (int i = 0; i < 32; ++i) {
    Put16(p + 2 * (18 + i), c.curveA[i * step]);
    Put16(p + 2 * (55 + i), c.curveB[i * step]);
  }
  for (int i = 101; i <= 107; ++i) Put16(p + 2 * i, 0);
}

// ---- 0x10957 pre-filter ----------------------------------------------------
void SetPreFilter(SmsbConfig& c, const uint8_t* p) {
  const int16_t count = Get16(p);
  if (count > 4 || count < 0) return;  // refused: the record is ignored
  SmsbPreFilter& f = c.preFilter;
  f.count = count;
  for (int s = 0; s < count; ++s) {
    f.numShift[s] = Get16(p + 4 + 2 * s);
    f.denShift[s] = Get16(p + 12 + 2 * s);
    for (int j = 0; j < 3; ++j) f.b[s][j] = static_cast<int32_t>(Get32(p + 20 + 12 * s + 4 * j));
    for (int j = 0; j < 2; ++j) f.a[s][j] = static_cast<int32_t>(Get32(p + 68 + 8 * s + 4 * j));
  }
}

void GetPreFilter(const SmsbConfig& c, uint8_t* p) {
  std::memset(p, 0, 100);
  const SmsbPreFilter& f = c.preFilter;
  Put16(p, f.count);
  for (int s = 0; s < f.count && s < 4; ++s) {
    Put16(p + 4 + 2 * s, f.numShift[s]);
    Put16(p + 12 + 2 * s, f.denShift[s]);
    for (int j = 0; j < 3; ++j) Put32(p + 20 + 12 * s + 4 * j, static_cast<uint32_t>(f.b[s][j]));
    for (int j = 0; j < 2; ++j) Put32(p + 68 + 8 * s + 4 * j, static_cast<uint32_t>(f.a[s][j]));
  }
}

// ---- 0x1097A band configuration ----------------------------------------------
int16_t StoredTaps(int16_t v, uint32_t flags) {
  int32_t t = v;
  if (t & 1) t += 1;
  t = (t + 3) & ~3;
  const int32_t cap = (flags & SMSB_F_OPT12) ? 80 : 64;
  return static_cast<int16_t>(t > cap ? cap : t);
}

void SetBands(SmsbConfig& c, const uint8_t* p, uint32_t size) {
  SmsbAdaptiveParams& a = c.adaptive;
  smsb::LoadBandDefaults(&c);
  if (size < 32) return;
  c.farHighPassEnable = Get16(p);
  c.farHighPassSetting = Get16(p + 2);
  c.bandHeaderWords[0] = Get16(p + 4);
  c.bandHeaderWords[1] = Get16(p + 6);
  c.bandHeaderLongs[0] = Get32(p + 8);
  c.bandHeaderLongs[1] = Get32(p + 12);
  for (int i = 0; i < 5; ++i) c.analysisSettings[i] = Get16(p + 16 + 2 * i);
  c.bandHeaderReserved = Get16(p + 26);
  // Bytes 28-31 give the record count, always read as 1.
  SmsbBandRecord& r = a.bandRecords[0];
  uint32_t at = 32;
  if (size < at + 48) return;
  for (int i = 0; i < 24; ++i) r.words[i] = Get16(p + at + 2 * i);
  at += 48;
  if (size < at + 4) return;
  uint32_t count = Get32(p + at);
  if (count > SMSB_MAX_BANDS) count = SMSB_MAX_BANDS;
  if (a.aecPath != 0 && count > 3) count = 3;
  a.bandCount = count;
  at += 4;
  for (uint32_t j = 0; j + 1 < count; ++j) {
    if (size < at + 4) return;
    r.bandEdgesHz[j] = Get32(p + at);
    at += 4;
  }
  for (uint32_t b = 0; b < count; ++b) {
    if (size < at + 16) return;
    SmsbBandItem& it = r.items[b];
    for (int i = 0; i < 6; ++i) it.v[i] = Get16(p + at + 2 * i);
    it.v[0] = StoredTaps(it.v[0], c.featureFlags);
    it.floor = Get32(p + at + 12);
    at += 16;
  }
}

uint32_t BandLength(const SmsbConfig& c) {
  const uint32_t n = c.adaptive.bandCount;
  return 32 + 48 + 4 + (n > 0 ? n - 1 : 0) * 4 + n * 16;
}

void GetBands(const SmsbConfig& c, uint8_t* p) {
  const SmsbAdaptiveParams& a = c.adaptive;
  const SmsbBandRecord& r = a.bandRecords[0];
  Put16(p, c.farHighPassEnable);
  Put16(p + 2, c.farHighPassSetting);
  Put16(p + 4, c.bandHeaderWords[0]);
  Put16(p + 6, c.bandHeaderWords[1]);
  Put32(p + 8, c.bandHeaderLongs[0]);
  Put32(p + 12, c.bandHeaderLongs[1]);
  for (int i = 0; i < 5; ++i) Put16(p + 16 + 2 * i, c.analysisSettings[i]);
  Put16(p + 26, c.bandHeaderReserved);
  Put32(p + 28, 1);
  uint32_t at = 32;
  for (int i = 0; i < 24; ++i) Put16(p + at + 2 * i, r.words[i]);
  at += 48;
  Put32(p + at, a.bandCount);
  at += 4;
  for (uint32_t j = 0; j + 1 < a.bandCount; ++j, at += 4) Put32(p + at, r.bandEdgesHz[j]);
  for (uint32_t b = 0; b < a.bandCount; ++b, at += 16) {
    for (int i = 0; i < 6; ++i) Put16(p + at + 2 * i, r.items[b].v[i]);
    Put32(p + at + 12, r.items[b].floor);
  }
}

// ---- 0x10986 noise-suppression record ---------------------------------------
// Reserved byte ranges of the payload, read back as 0.
constexpr uint32_t kNsReserved[][2] = {{46, 48}, {78, 80}, {262, 264}};

void SetNs(SmsbConfig& c, const uint8_t* p) {
  std::memcpy(c.nsPayload, p, sizeof(c.nsPayload));
  for (const auto& r : kNsReserved) std::memset(c.nsPayload + r[0], 0, r[1] - r[0]);
  Put32(c.nsPayload, Get32(c.nsPayload) | 1u);
  smsb::ApplyNsPayload(&c);
}

// ---- KPPS and delay --------------------------------------------------------
void KppsDelay(const SmsbInstance* in, uint32_t* kpps, uint32_t* delay) {
  const SmsbConfig& c = in->h.config;
  const int32_t k = RateIndex(c.rateCode);
  const int32_t rate = RateFromCode(c.rateCode);
  uint32_t d = 25000;
  if (c.adaptive.delaySamples < 0) {
    d += static_cast<uint32_t>(static_cast<int64_t>(-c.adaptive.delaySamples) * 1000000 / rate);
  }
  *delay = d;
  const uint32_t* t = in->h.kppsTable;
  const uint32_t flags = c.featureFlags;
  uint32_t a = (flags & SMSB_F_NS) && t != nullptr ? t[k + 2] : 0;
  uint32_t b = (flags & SMSB_F_RES) ? 3000u * static_cast<uint32_t>(k + 1) : 0;
  int64_t cc = 0;
  if ((flags & SMSB_F_EC) && t != nullptr) {
    const int64_t far = c.farChannels;
    const int64_t p = k == 2 ? t[1] : t[0];
    const int64_t e = p * (360 - 100 * far) / 260;
    const int64_t b0 = c.adaptive.bandRecords[0].items[0].v[0];
    int64_t ka, kb, kc;
    if (flags & SMSB_F_OPT14) {
      ka = k == 0 ? 55 : 110;
      kb = k == 0 ? 151 : 310;
      kc = k == 0 ? 2600 : 4900;
    } else {
      ka = k == 0 ? 40 : 80;
      kb = k == 0 ? 108 : 205;
      kc = k == 0 ? 2700 : 5500;
    }
    cc = rate * far * e / 8000 + 10 * far * (b0 * ka + kb) + kc;
  }
  *kpps = static_cast<uint32_t>(a + b + cc);
}

uint32_t EchoMonitorLength(const SmsbInstance* in) {
  const SmsbConfig& c = in->h.config;
  uint32_t len = 8;
  if (c.featureFlags & SMSB_F_EC) {
    const SmsbAdaptiveStage* st = smsb::Stage(in);
    uint32_t l = 64;
    for (uint32_t b = 0; b < c.adaptive.bandCount; ++b) {
      const uint32_t t = static_cast<uint32_t>(c.adaptive.bandRecords[0].items[b].v[0]);
      if (t < l) l = t;
    }
    len += 4 * l * static_cast<uint32_t>(st != nullptr ? st->maxBin : 0);
  }
  return len;
}

// Length of the echo-filter tap record (0x1098E) for channel 0: 8 + 4 per
// frequency + 4 per tap of each frequency's band; 8 without the stage.
uint32_t TapRecordLength(const SmsbInstance* in, bool* present) {
  const SmsbAdaptiveStage* st = smsb::Stage(in);
  const SmsbProcState* ps = smsb::Proc(in);
  *present = st != nullptr && ps != nullptr;
  if (!*present) return 8;
  const SmsbAdaptiveParams& a = in->h.config.adaptive;
  const SmsbBandRecord& r = a.bandRecords[0];
  uint32_t len = 8;
  for (int i = 0; i < a.tapMonitorCount && i < 8; ++i) {
    int64_t bin = static_cast<int64_t>(a.tapMonitorHz[i]) * ((ps->f + 1) >> 3) / 1000;
    if (bin > st->maxBin) bin = st->maxBin;
    uint32_t band = 0;
    while (band + 1 < a.bandCount && bin >= st->edges[0][band]) ++band;
    len += 4 + 4 * static_cast<uint32_t>(r.items[band].v[0]);
  }
  return len;
}

bool IsTuningId(uint32_t id) {
  switch (id) {
    case 0x1005:
    case 0x1007:
    case 0x1009:
    case 0x100B:
    case 0x1018:
    case 0x1020:
    case 0x10957:
    case 0x10961:
    case 0x1097A:
    case 0x10983:
    case 0x10986:
    case 0x109A0:
    case 0x109F9:
      return true;
    default:
      return false;
  }
}

// The length a tuning record's layout needs (for 0x1097A and 0x109A0, the
// length its counts imply), or 0 for an unknown id.
uint32_t TuningLength(const SmsbConfig& c, uint32_t id, const uint8_t* p, uint32_t size) {
  switch (id) {
    case 0x1005:
    case 0x1007:
    case 0x1009:
    case 0x10961:
    case 0x109F9:
      return 4;
    case 0x100B:
      return 20;
    case 0x1018:
      return 236;
    case 0x1020:
      return 36;
    case 0x10957:
      return 100;
    case 0x10983:
      return 12;
    case 0x10986:
      return 332;
    case 0x109A0: {
      if (size < 4) return 4;
      const int16_t n = Get16(p);
      return n > 0 ? 4u + 4u * static_cast<uint32_t>(n) : 4u;
    }
    case 0x1097A: {
      if (size < 32 + 48 + 4) return 32 + 48 + 4;
      uint32_t count = Get32(p + 80);
      if (count > SMSB_MAX_BANDS) count = SMSB_MAX_BANDS;
      if (c.adaptive.aecPath != 0 && count > 3) count = 3;
      return 84 + (count > 0 ? count - 1 : 0) * 4 + count * 16;
    }
    default:
      return 0;
  }
}

// Applies a tuning record. A record shorter than its layout is refused whole
// (answer 3): a part-applied record would leave the settings half from it.
int32_t SetTuning(SmsbInstance* in, uint32_t id, const uint8_t* p, uint32_t size) {
  if (size < TuningLength(in->h.config, id, p, size)) return SMSB_BAD_SIZE;
  SmsbConfig& c = Cfg(in);
  SmsbAdaptiveParams& a = c.adaptive;
  switch (id) {
    case 0x1005:
      if (size >= 4) a.delaySamples = static_cast<int16_t>(Clamp(Get16(p), -2400, 2400));
      break;
    case 0x1007:
      if (size >= 4) {
        a.aecPath = Get16(p);
        if (a.aecPath != 0) {
          c.featureFlags &= ~static_cast<uint32_t>(SMSB_F_OPT14);
          if (a.bandCount > 3) a.bandCount = 3;
        }
      }
      break;
    case 0x1009:
      if (size >= 4) {
        const uint32_t w = Get32(p);
        if (w != 0) {
          c.featureFlags &= ~static_cast<uint32_t>(SMSB_F_EC | SMSB_F_NS);
          if (w & 1) c.featureFlags |= SMSB_F_EC;
          if (w & 2) c.featureFlags |= SMSB_F_NS;
        }
      }
      break;
    case 0x100B:
      if (size >= 20) {
        for (int i = 0; i < 6; ++i) c.mute.v[i] = static_cast<uint16_t>(Get16(p + 2 * i));
        c.mute.w[0] = Get32(p + 12);
        c.mute.w[1] = Get32(p + 16);
        smsb::ApplyMute(&c);
      }
      break;
    case 0x1018:
      if (size >= 236) SetCurves(c, p);
      break;
    case 0x1020:
      if (size >= 36) {
        for (int i = 0; i < 9; ++i) c.postStage[i] = Get32(p + 4 * i);
      }
      break;
    case 0x10957:
      if (size >= 100) SetPreFilter(c, p);
      break;
    case 0x10961:
      if (size >= 4) {
        c.secondaryOutput[0] = Get16(p);
        c.secondaryOutput[1] = Get16(p + 2);
      }
      break;
    case 0x1097A:
      SetBands(c, p, size);
      break;
    case 0x10983:
      if (size >= 12) {
        c.featureFlags = Get32(p);
        if (a.aecPath != 0) c.featureFlags &= ~static_cast<uint32_t>(SMSB_F_OPT14);
        c.nearInputGain = Get16(p + 4);
        c.referenceMode = Get16(p + 6);
        c.outputGain = Get16(p + 8);
      }
      break;
    case 0x10986:
      if (size >= 332) SetNs(c, p);
      break;
    case 0x109A0: {
      if (size < 4) break;
      const int16_t n = Get16(p);
      if (n < 0 || n > 8 || size < 4u + 4u * static_cast<uint32_t>(n)) break;
      a.tapMonitorCount = n;
      for (int i = 0; i < n; ++i) a.tapMonitorHz[i] = Get32(p + 4 + 4 * i);
      break;
    }
    case 0x109F9:
      if (size >= 4) c.filterBankConfig = Get16(p);
      break;
    default:
      break;
  }
  return SMSB_OK;
}

int32_t SetIo(SmsbInstance* in, const uint8_t* p, uint32_t size) {
  if (size < kIoSize) return SMSB_FAIL;
  const int32_t rate = static_cast<int32_t>(Get32(p));
  const uint16_t nearCh = static_cast<uint16_t>(Get16(p + 4));
  const uint16_t farCh = static_cast<uint16_t>(Get16(p + 6));
  const uint16_t outCh = static_cast<uint16_t>(Get16(p + 8));
  const uint16_t bits = static_cast<uint16_t>(Get16(p + 10));
  if ((rate != 8000 && rate != 16000 && rate != 32000 && rate != 48000) || nearCh > 1 ||
      farCh > 2 || outCh > 3 || bits != 16) {
    return SMSB_FAIL;
  }
  SmsbConfig& c = Cfg(in);
  std::memcpy(c.ioRecord, p, kIoSize);
  c.nearChannels = static_cast<int16_t>(nearCh);
  c.farChannels = static_cast<int16_t>(farCh);
  c.outputChannels = static_cast<int16_t>(outCh);
  c.frameMs = Get16(p + 12);
  c.rateCode &= ~7u;
  if (rate == 16000) c.rateCode |= 1;
  if (rate == 32000) c.rateCode |= 2;
  if (rate == 48000) c.rateCode |= 4;
  c.secondaryOutputSlot = -1;
  return SMSB_OK;
}

int32_t SetMemory(SmsbInstance* in, uint32_t id, const uint8_t* p, uint32_t size) {
  if (size < sizeof(SmsbMemRecord)) return SMSB_FAIL;
  SmsbMemRecord rec;
  std::memcpy(&rec, p, sizeof(rec));
  void* mem = rec.address;
  const uint32_t bytes = rec.size;
  if (id == 0x201C) {
    in->h.scratchMem = mem;
    in->h.scratchMemSize = bytes;
    if (mem != nullptr && bytes != 0) std::memset(mem, 0, bytes);
    return SMSB_OK;
  }
  in->h.dataMemSize = bytes;
  in->h.dataMem = mem;
  in->h.dataMemUsed = 0;
  in->h.dataReady = 0;
  if (mem == nullptr) return SMSB_FAIL;
  uint32_t placed = 0;
  if (smsb_layout_data(in, mem, bytes, &placed) != 0) return SMSB_FAIL;
  in->h.dataMemUsed = placed;
  in->h.dataReady = 1;
  return SMSB_OK;
}

int32_t SetParam(SmsbInstance* in, uint32_t id, const uint8_t* p, uint32_t size) {
  if (IsTuningId(id)) return SetTuning(in, id, p, size);
  switch (id) {
    case 0x2006: {
      // A shorter payload is refused: it would leave the load table half read.
      if (size < sizeof(SmsbTables)) return SMSB_BAD_SIZE;
      SmsbTables t;
      std::memcpy(&t, p, sizeof(t));
      in->h.kppsTable = t.kpps;
      in->h.auxTable = t.aux;
      return SMSB_OK;
    }
    case 0x2019:
      return SetIo(in, p, size);
    case 0x201C:
    case 0x201E:
      return SetMemory(in, id, p, size);
    case 0x0002:
      return smsb::ResetAdaptive(in);
    case 0xEEED: {
      if (size != 4) return SMSB_BAD_SIZE;
      smsb::SetDiagnostic(in, Get32(p));
      return SMSB_OK;
    }
    default:
      return SMSB_FAIL;
  }
}

// Fills `out` (of `cap` bytes) with the record of `id`; sets its length.
bool IsMonitorId(uint32_t id) {
  switch (id) {
    case 0x10987:
    case 0x10988:
    case 0x10989:
    case 0x1011:
    case 0x1012:
    case 0x1022:
    case 0x1098E:
    case 0x10966:
    case 0xEEEE:
      return true;
    default:
      return false;
  }
}

// The lengths of the monitor records, asked before reading them. False for
// an id that is not one.
bool GetMonitorLength(SmsbInstance* in, uint32_t id, uint8_t* p, uint32_t* len, int32_t* code) {
  uint32_t& n = *len;
  switch (id) {
    case 0x2000:
      n = 4;
      Put32(p, 72);
      break;
    case 0x2001:
      n = 4;
      Put32(p, 28);
      break;
    case 0x2002:
      n = 4;
      Put32(p, 640);
      break;
    case 0x2003:
      n = 4;
      Put32(p, 12);
      break;
    case 0x2010: {
      n = 4;
      const SmsbNsStage* ns = smsb::Ns(in);
      Put32(p, 72 + 2 * static_cast<uint32_t>(ns != nullptr ? ns->bins : 0));
      break;
    }
    case 0x2011:
      n = 4;
      Put32(p, 24);
      break;
    case 0x0100: {
      bool present = false;
      n = 4;
      Put32(p, TapRecordLength(in, &present));
      if (!present) *code = SMSB_BAD_SIZE;
      break;
    }
    default:
      return false;
  }
  return true;
}

// The records of the settings (and the version), built from the
// configuration alone. False for an id that is not one.
bool GetSettingRecord(const SmsbConfig& c, uint32_t id, uint8_t* p, uint32_t* len) {
  const SmsbAdaptiveParams& a = c.adaptive;
  uint32_t& n = *len;
  switch (id) {
    case 0x10937:
      n = 8;
      Put32(p + 4, SMSB_VERSION);
      break;
    case 0x1005:
      n = 4;
      Put16(p, a.delaySamples);
      break;
    case 0x1007:
      n = 4;
      Put32(p, static_cast<uint32_t>(static_cast<int32_t>(a.aecPath)));
      break;
    case 0x1009:
      n = 4;
      Put32(p, ((c.featureFlags & SMSB_F_EC) ? 1u : 0u) | ((c.featureFlags & SMSB_F_NS) ? 2u : 0u));
      break;
    case 0x100B:
      n = 20;
      for (int i = 0; i < 6; ++i) Put16(p + 2 * i, static_cast<int16_t>(c.mute.v[i]));
      Put32(p + 12, c.mute.w[0]);
      Put32(p + 16, c.mute.w[1]);
      break;
    case 0x1018:
      n = 236;
      GetCurves(c, p);
      break;
    case 0x1020:
      n = 36;
      for (int i = 0; i < 9; ++i) {
        uint32_t w = c.postStage[i];
        if (i == 3 || i == 4 || i == 6 || i == 7) {
          w = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFF)));
        }
        Put32(p + 4 * i, w);
      }
      break;
    case 0x10957:
      n = 100;
      GetPreFilter(c, p);
      break;
    case 0x10961:
      n = 4;
      Put16(p, c.secondaryOutput[0]);
      Put16(p + 2, c.secondaryOutput[1]);
      break;
    case 0x1097A:
      n = BandLength(c);
      GetBands(c, p);
      break;
    case 0x10983:
      n = 12;
      Put32(p, c.featureFlags);
      Put16(p + 4, c.nearInputGain);
      Put16(p + 6, c.referenceMode);
      Put16(p + 8, c.outputGain);
      break;
    case 0x10986:
      n = 332;
      std::memcpy(p, c.nsPayload, 332);
      break;
    case 0x109A0:
      n = 4 + 4 * static_cast<uint32_t>(a.tapMonitorCount);
      Put16(p, a.tapMonitorCount);
      for (int i = 0; i < a.tapMonitorCount; ++i) Put32(p + 4 + 4 * i, a.tapMonitorHz[i]);
      break;
    case 0x109F9:
      n = 4;
      Put16(p, c.filterBankConfig);
      break;
    default:
      return false;
  }
  return true;
}

int32_t GetRecord(SmsbInstance* in, uint32_t id, uint8_t* out, uint32_t cap, uint32_t* len) {
  SmsbConfig& c = Cfg(in);
  if (IsMonitorId(id)) {
    // Written straight into the caller's buffer: some records are large.
    uint32_t n = 0;
    const SmsbDataBlock* blk =
        in->h.dataReady == 1 ? static_cast<const SmsbDataBlock*>(in->h.dataMem) : nullptr;
    smsb_read_monitor(blk, &c, id, out, cap, &n);
    *len = n;
    return n > cap ? SMSB_FAIL : SMSB_OK;
  }
  uint8_t p[512] = {};  // the record is built here and copied when it fits
  uint32_t n = 0;
  int32_t code = SMSB_OK;
  switch (id) {
    case 0x2007: {
      if (cap < 8) {
        *len = 8;
        return SMSB_BAD_SIZE;
      }
      uint32_t k, d;
      KppsDelay(in, &k, &d);
      n = 8;
      Put32(p, k);
      Put32(p + 4, d);
      break;
    }
    case 0x2008:
      if (cap < 4) {
        *len = 4;
        return SMSB_BAD_SIZE;
      }
      n = 4;
      Put16(p, static_cast<int16_t>(c.mute.v[0]));
      break;
    case 0x200B:
      n = 16;
      std::memcpy(p, c.ioRecord, 16);
      Put32(p, 8000);
      Put16(p + 10, 16);
      break;
    case 0x2016:
      n = 4;
      if (cap < 4) {
        *len = 4;
        return SMSB_BAD_SIZE;
      }
      if (in->h.dataMem == nullptr || in->h.dataReady == 0 || smsb::Stage(in) == nullptr) {
        Put32(p, 8);
        code = SMSB_BAD_SIZE;
      } else {
        Put32(p, EchoMonitorLength(in));
      }
      break;
    case 0x2019:
      n = 16;
      if (cap >= 16) std::memcpy(p, out, 16);  // bytes 0-3 and 10-11 stay as they were
      Put16(p + 4, c.nearChannels);
      Put16(p + 6, c.farChannels);
      Put16(p + 8, c.outputChannels);
      Put16(p + 12, c.frameMs);
      Put16(p + 14, c.secondaryOutputSlot);
      break;
    case 0x201B:
      n = 4;
      in->h.scratchMemSize = SMSB_SCRATCH_SIZE;
      Put32(p, SMSB_SCRATCH_SIZE);
      break;
    case 0x201C:
    case 0x201E:
      n = sizeof(SmsbMemRecord);
      if (cap >= n) std::memcpy(p, out, n);  // the address word stays as it was
      Put32(p + offsetof(SmsbMemRecord, size),
            id == 0x201C ? in->h.scratchMemSize : in->h.dataMemSize);
      break;
    case 0x201D: {
      in->h.dataMemUsed = 0;
      in->h.dataReady = 0;
      uint32_t placed = 0;
      const int32_t r = smsb_layout_data(in, nullptr, 0, &placed);
      if (r != 0) {
        *len = 8;
        return r;
      }
      n = 8;
      in->h.dataMemSize = smsb_round8(placed);
      Put32(p, in->h.dataMemSize);
      Put32(p + 4, 1);
      break;
    }
    default:
      if (GetMonitorLength(in, id, p, &n, &code) || GetSettingRecord(c, id, p, &n)) break;
      return SMSB_FAIL;
  }
  *len = n;
  if (n > cap) return SMSB_FAIL;
  std::memcpy(out, p, n);
  return code;
}

}  // namespace

extern "C" {

int32_t smsb_get_mem_req(uint32_t query_id, void* mem_req, uint32_t, uint32_t, uint32_t, uint32_t) {
  if (query_id != 0x201A) return SMSB_FAIL;
  if (mem_req != nullptr) {
    const uint32_t size = SMSB_INSTANCE_SIZE;
    std::memcpy(mem_req, &size, sizeof(size));
  }
  return SMSB_OK;
}

int32_t smsb_init(void** handle, uint32_t, uint32_t, uint32_t, void* memory, uint32_t size) {
  if (handle == nullptr || memory == nullptr || size < SMSB_INSTANCE_SIZE) return SMSB_FAIL;
  SmsbInstance* in = static_cast<SmsbInstance*>(memory);
  *handle = in;
  in->h.reserved = 0;
  in->h.dataReady = 0;
  in->h.configLoaded = 0;
  smsb_load_defaults(&in->h.config);
  in->h.configLoaded = 1;
  return SMSB_OK;
}

int32_t smsb_set_param(void* handle, uint32_t param_id, void* payload, uint32_t size) {
  if (handle == nullptr || payload == nullptr) return SMSB_FAIL;
  return SetParam(static_cast<SmsbInstance*>(handle), param_id,
                  static_cast<const uint8_t*>(payload), size);
}

int32_t smsb_get_param(void* handle, uint32_t param_id, void* buffer, uint32_t capacity,
                       uint32_t* size) {
  if (handle == nullptr || buffer == nullptr || size == nullptr) return SMSB_FAIL;
  SmsbInstance* in = static_cast<SmsbInstance*>(handle);
  if (in->h.configLoaded != 1) {
    smsb_load_defaults(&in->h.config);
    in->h.configLoaded = 1;
  }
  return GetRecord(in, param_id, static_cast<uint8_t*>(buffer), capacity, size);
}

}  // extern "C"
