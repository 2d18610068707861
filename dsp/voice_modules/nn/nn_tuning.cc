// The NN configuration: the built-in default image, the apply step of the
// stored tuning records and their read-back.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "nn_bytes.h"
#include "voice/nn_library.h"

namespace {

using nn_internal::Get16;
using nn_internal::Get32;

// The cast keeps the low 16 bits without saturating, so a caller whose value may leave the range
// passes it through Clamp or Sat16 first. The memcpy lets the offset be unaligned.
void Put16(uint8_t* p, uint32_t off, int32_t v) {
  const int16_t h = static_cast<int16_t>(v);
  std::memcpy(p + off, &h, 2);
}
void Put32(uint8_t* p, uint32_t off, uint32_t v) { std::memcpy(p + off, &v, 4); }
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); }
void Clamp16(uint8_t* p, uint32_t off, int32_t lo, int32_t hi) {
  Put16(p, off, Clamp(Get16(p, off), lo, hi));
}
int16_t Sat16(int64_t v) {
  return static_cast<int16_t>(std::min<int64_t>(std::max<int64_t>(v, -32768), 32767));
}

// Filter-setting offsets inside one echo-canceller filter (record 5 +40 = 0).
constexpr uint32_t kFilterLength = 0;
constexpr uint32_t kFilterWord = 48;

// Record 15's nine level settings that are stored doubled.
constexpr uint32_t kEf16[] = {120, 122, 134, 144, 152, 154, 194};
constexpr uint32_t kEf32[] = {24, 28};

// The spectral-stage default table (tuning data of ours: enable off, the
// level settings in range of the clamps).
NnConfig MakeDefault();

// Built once, on first use. The address matters as well as the contents: nn_read_record recognises
// the default image by comparing pointers with it.
const NnConfig& Default() {
  static const NnConfig kDefault = MakeDefault();
  return kDefault;
}

// The level settings listed in kEf16 and kEf32 are written here in their undoubled form. The
// doubling comes later, in nn_apply_pending_params, which relies on efScaled still being 0.
void FillEfDefaults(uint8_t* ef) {
  std::memset(ef, 0, NN_EF_TABLE_BYTES);
  Put32(ef, 4, 2048);
  Put32(ef, 16, 1);  // one channel
  Put32(ef, 24, 64);
  Put32(ef, 28, 64);
  for (uint32_t off : kEf16) Put16(ef, off, 64);
  Put16(ef, 76, 20);
  Put16(ef, 80, 128);
  Put16(ef, 82, 4);
  Put16(ef, 84, 1024);
  Put16(ef, 86, 2048);
  Put16(ef, 184, 3);
  Put16(ef, 198, 1000);
  Put16(ef, 200, 3400);
  // The dominant-peak test's band: bins 2 to 160 (1/128 bin).
  Put16(ef, 304, 2 * 128);
  Put16(ef, 306, 160 * 128);
}

// Record 13 +50 and record 58 +0 hold one setting, the network path's mix:
// the record applied last gives it to the other.
[[gnu::noinline]] void SyncNetworkMix(NnConfig* c, bool from13) {
  if (from13) {
    std::memcpy(c->rec58, c->rec13 + 50, 2);
  } else {
    std::memcpy(c->rec13 + 50, c->rec58, 2);
  }
}

// The configuration starts zeroed, so a field not set below defaults to 0. It is returned by value
// and kept by Default().
NnConfig MakeDefault() {
  NnConfig c{};
  c.featureFlags = NN_FEAT_SPECTRAL;
  c.rateCode = 1;
  c.sampleRate = 16000;
  c.analysisFftSize = 1024;
  c.nearChannels = 1;
  c.outputCount = 1;
  c.farChannels = 1;
  c.ioMode = -1;
  c.lowBandDetectorRate = 700;
  Put32(c.rec5, 0, 3);
  Put16(c.rec5, 6, 100);
  for (auto& f : c.filter) Put16(f, kFilterLength, 100);
  Put16(c.rec1016, 30, 32);
  // Activity detector settings 1..14 in the record's order of them.
  const int16_t act[14] = {16384, 16384, 256, 30,  3278, 3072, 2560,
                           100,   648,   100, 290, 8192, 25,   410};
  for (int i = 0; i < 5; ++i) Put16(c.rec1016, 2 * i, act[i]);
  // The array order differs from the byte order in the record: entries 0 to 4 go to offsets 0 to
  // 8, entries 11 and 12 to offsets 10 and 12, entries 5 to 10 to offsets 14 to 24, and entry 13
  // to offset 26. For example act[5], 3072, lands at offset 14.
  Put16(c.rec1016, 10, act[11]);
  Put16(c.rec1016, 12, act[12]);
  for (int i = 0; i < 6; ++i) Put16(c.rec1016, 14 + 2 * i, act[5 + i]);
  Put16(c.rec1016, 26, act[13]);
  Put16(c.rec1016, 32, 3000);
  Put16(c.rec1016, 180, 3000);
  Put16(c.rec1016, 182, 1280);
  Put16(c.rec1016, 196, 100);
  Put16(c.rec1016, 198, 10);
  // The echo post-filter: band gains of 1 - 4 x echo power / microphone
  // power over 32 bands (+36 .. +99) with a floor of -30 dB, the powers
  // rising at once and falling by a quarter a frame, the gains crossfaded by
  // half (+100 .. +104); the echo at least the far power 21 dB down (+200,
  // -7 in powers of two); comfort noise at half the tracked noise shape
  // (+188). Record 44 +66 .. +72: the band-gain table's limits and steps.
  for (int i = 0; i < 32; ++i) {
    Put16(c.rec1016, 36 + 2 * i, 1000);
    Put16(c.rec1016, 110 + 2 * i, 16384);
    Put16(c.rec44, 2 + 2 * i, 32767);
    Put16(c.rec44, 74 + 2 * i, 16384);
  }
  Put16(c.rec1016, 100, 32767);
  Put16(c.rec1016, 102, 8192);
  Put16(c.rec1016, 104, 16384);
  Put16(c.rec1016, 188, 16384);
  Put16(c.rec1016, 200, -7);
  Put16(c.rec44, 66, 32767);
  Put16(c.rec44, 68, 32767);
  Put16(c.rec44, 70, 2);
  Put16(c.rec44, 72, 4096);
  // The expanded curves repeat the values written into the records above. They must agree because
  // nn_read_record takes the curves from these arrays and not from the record bytes. With the
  // default of 32 bands one entry covers one band.
  for (int i = 0; i < 32; ++i) {
    c.pfCurveA[i] = 1000;
    c.pfCurveB[i] = 16384;
    c.netCurveA[i] = 32767;
    c.netCurveB[i] = 16384;
  }
  Put16(c.rec100B, 2, 10);
  Put32(c.rec46, 0, 5);
  c.detectorCount = 2;
  c.detectorEnable = 3;
  c.nsPair[0] = 2;
  c.nsPair[1] = 52;
  c.micHpfSections = 1;
  c.micHpfConfig[0] = 1;
  c.micHpfConfig[1] = 1;
  c.micHpfConfig[3] = 1;
  const int32_t hp[5] = {0x3B1EAE85, static_cast<int32_t>(0x89C2A2F6), 0x3B1EAE85,
                         static_cast<int32_t>(0x8A2209F5), 0x369CC408};
  // The coefficients are copied as raw words behind the leading configuration entries, without any
  // conversion.
  std::memcpy(&c.micHpfConfig[5], hp, sizeof(hp));
  FillEfDefaults(c.ef);
  return c;
}

// Curve expansion of records 44 and 0x1016 over n bands.
void Expand(const uint8_t* curve, uint16_t* out, int32_t n) {
  if (n < 32) {
    for (int i = 0; i < 32; ++i) out[i] = static_cast<uint16_t>(Get16(curve, 2 * i));
    return;
  }
  const int32_t per = n / 32;
  int32_t b = 0;
  for (int i = 0; i < 32; ++i) {
    for (int k = 0; k < per; ++k) out[b++] = static_cast<uint16_t>(Get16(curve, 2 * i));
  }
  while (b < n) out[b++] = static_cast<uint16_t>(Get16(curve, 62));
}

// Inverse of Expand for the same n: it takes the first band of each group. If the band count
// changes between the two calls, the groups no longer line up and the curve read back differs.
void Contract(const uint16_t* bands, uint8_t* curve, int32_t n) {
  const int32_t per = n < 32 ? 1 : n / 32;
  for (int i = 0; i < 32; ++i) Put16(curve, 2 * i, bands[i * per]);
}

// The count is limited at each use, so the curve loops stay within NN_MAX_BANDS whatever the
// record field holds.
int32_t BandCount(const NnConfig& c) { return Clamp(Get16(c.rec1016, 30), 8, NN_MAX_BANDS); }

// Frequency conversions of records 11 and 13.
constexpr uint32_t kRec13Freqs[] = {4, 8, 12, 32, 56, 60, 64};
constexpr uint32_t kRec11Freqs[] = {52, 56, 80};

// The frequency is limited to 0 up to half the rate, then rounded to the nearest bin. A word with
// its top bit set counts as negative and gives bin 0. At rate 16000 and FFT size 1024 the factor
// is 274877906, so 1000 becomes bin 64, 1010 becomes bin 65 and anything from 8000 up becomes bin
// 512. The factor saturates once fft reaches half of rate.
int16_t FreqToBin(uint32_t f, int32_t rate, int32_t fft) {
  const int64_t factor = static_cast<uint32_t>(nn_div_q(fft, rate, 32));  // Q32, fft < rate
  const int64_t capped = std::min<int64_t>(std::max<int64_t>(static_cast<int32_t>(f), 0), rate / 2);
  return Sat16((capped * factor + (int64_t{1} << 31)) >> 32);
}

// Rounds to the nearest whole frequency, so a round trip returns the bin's centre and not the
// original value: at 16000 and 1024 the factor is 512000 (15.625 in Q15), and 1010 goes to bin 65
// and comes back as 1016.
uint32_t BinToFreq(int16_t bin, int32_t rate, int32_t fft) {
  const int64_t factor = nn_div_q(rate, fft, 15);
  int64_t f = (static_cast<int64_t>(bin) * factor + (1 << 14)) >> 15;
  return static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(f, 0), rate / 2));
}

// Reads a 32-bit frequency and overwrites its first two bytes with the bin. It must run once on a
// fresh copy of the record, since a second run would take the bin for part of a frequency.
void ConvertFreqs(uint8_t* rec, const uint32_t* offs, size_t n, int32_t rate, int32_t fft) {
  for (size_t i = 0; i < n; ++i) Put16(rec, offs[i], FreqToBin(Get32(rec, offs[i]), rate, fft));
}

// In the configuration the converted fields keep the bin in their first half.
void FreqsBack(uint8_t* rec, const uint32_t* offs, size_t n, int32_t rate, int32_t fft) {
  for (size_t i = 0; i < n; ++i) Put32(rec, offs[i], BinToFreq(Get16(rec, offs[i]), rate, fft));
}

// Above 16000 the conversions still work as if the rate were 16000. At 48000 with FFT size 1024 a
// setting of 1000 is therefore bin 64, the same as at 16000.
int32_t ConvRate(const NnConfig& c) {
  return static_cast<int32_t>(std::min<uint32_t>(c.sampleRate, 16000));
}

// A positive n doubles once, with saturation, whatever its size; otherwise the values are shifted
// right by -n, rounding towards minus infinity. Callers pass 1 or -1. For instance 64 becomes 128
// and goes back to 64, whereas a 16-bit 20000 saturates at 32767 and halves to 16383.
void EfShift(uint8_t* ef, int32_t n) {
  for (uint32_t off : kEf16) {
    const int32_t v = Get16(ef, off);
    Put16(ef, off, n > 0 ? Sat16(static_cast<int64_t>(v) * 2) : v >> -n);
  }
  for (uint32_t off : kEf32) {
    const int64_t v = static_cast<int32_t>(Get32(ef, off));
    const int64_t s = n > 0 ? v * 2 : v >> -n;
    Put32(ef, off,
          static_cast<uint32_t>(
              static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(s, INT32_MIN), INT32_MAX))));
  }
}

// Runs on the table after doubling, so the limits of the doubled settings are in doubled units: a
// stored 200 at offset 120 becomes 400 and is held at 256.
void EfClamp(NnConfig* c) {
  for (uint32_t off : {122u, 120u, 80u, 144u, 194u}) Clamp16(c->ef, off, 0, 256);
  Clamp16(c->ef, 184, 0, 6);
  Clamp16(c->ef, 82, 0, 10);
  Clamp16(c->ef, 76, 0, 40);
  const int32_t f = c->sampleRate > 8000 ? 512 : 256;
  for (uint32_t off : {134u, 152u, 154u}) Clamp16(c->ef, off, 0, f);
  // Offset 86 has to be limited first because it is the upper limit of offset 84. With 8000 and
  // 5000 stored, both end at 4096.
  Clamp16(c->ef, 86, 512, 4096);
  Clamp16(c->ef, 84, 512, Get16(c->ef, 86));
}

// Rounds up to a multiple of 4 and then limits to 4 up to 1500: 101 becomes 104, 0 becomes 4. As
// 1500 is itself a multiple of 4, the limit keeps the rule. All filters are processed, so calling
// it again changes nothing.
void RoundFilterLengths(NnConfig* c) {
  for (auto& f : c->filter) {
    const int32_t len = Get16(f, kFilterLength);
    Put16(f, kFilterLength, Clamp((len + 3) & ~3, 4, 1500));
  }
}

// Gives null for numbers without record bytes here, among them 17 and 39, which nn_apply_record
// handles from other instance fields without touching the pointer.
uint8_t* StoredRecord(NnLibInstance* inst, uint32_t pid) {
  switch (pid) {
    case 3:
      return inst->rec3;
    case 5:
      return inst->rec5;
    case 9:
      return inst->rec9;
    case 11:
      return inst->rec11;
    case 13:
      return inst->rec13;
    case 15:
      return inst->rec15;
    case 42:
      return inst->rec42;
    case 44:
      return inst->rec44;
    case 46:
      return inst->rec46;
    case 48:
      return inst->rec48;
    case 50:
      return inst->rec50;
    case 58:
      return inst->rec58;
    case 0x1005:
      return inst->rec1005;
    case 0x1007:
      return inst->rec1007;
    case 0x100B:
      return inst->rec100B;
    case 0x1016:
      return inst->rec1016;
    case 0x1020:
      return inst->rec1020;
    case 0x1024:
      return inst->rec1024;
    case 0x1026:
      return inst->rec1026;
    case 0x1028:
      return inst->rec1028;
    default:
      return nullptr;
  }
}

struct PendingRow {
  uint32_t bit;
  uint32_t pid;
};

}  // namespace

extern "C" {

// A size of 0 means the number has no record layout, and nn_read_record refuses it. A non-zero
// size does not promise a read-back: 17 and 0x1009 have sizes but are refused there.
uint32_t nn_record_size(uint32_t pid) {
  switch (pid) {
    case 3:
      return NN_REC3_SIZE;
    case 5:
      return NN_REC5_SIZE;
    case 9:
      return NN_REC9_SIZE;
    case 11:
      return NN_REC11_SIZE;
    case 13:
      return NN_REC13_SIZE;
    case 15:
      return NN_REC15_SIZE;
    case 17:
      return 4;
    case 42:
      return NN_REC42_SIZE;
    case 44:
      return NN_REC44_SIZE;
    case 46:
      return NN_REC46_SIZE;
    case 48:
      return NN_REC48_SIZE;
    case 50:
      return NN_REC50_SIZE;
    case 58:
      return NN_REC58_SIZE;
    case 0x1005:
    case 0x1007:
    case 0x1009:
    case 0x1028:
      return 4;
    case 0x100B:
      return NN_REC100B_SIZE;
    case 0x1016:
      return NN_REC1016_SIZE;
    case 0x1020:
      return NN_REC1020_SIZE;
    case 0x1024:
      return NN_REC1024_SIZE;
    case 0x1026:
      return NN_REC1026_SIZE;
    default:
      return 0;
  }
}

// Returns a / b with q fraction bits, truncated towards zero and limited to plus or minus
// 0x7FFFFFFF. A zero a gives 0 even when b is zero; otherwise a zero b gives -1. The quotient is
// built from 32 + q bits in a 64-bit word, so q may be at most 32. nn_div_q(16000, 1024, 15) is
// 512000.
int32_t nn_div_q(int32_t a, int32_t b, int32_t q) {
  if (a == 0) return 0;
  if (b == 0) return -1;
  // The magnitudes are formed in unsigned 64-bit arithmetic, so INT32_MIN becomes 2147483648
  // instead of overflowing on negation.
  const uint64_t na = a < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(a))
                            : static_cast<uint64_t>(a);
  const uint64_t nb = b < 0 ? uint64_t{0} - static_cast<uint64_t>(static_cast<int64_t>(b))
                            : static_cast<uint64_t>(b);
  uint64_t m;
  if (na == nb) {
    m = q >= 31 ? 0x7FFFFFFFu : (uint64_t{1} << q);
  } else {
    // Restoring long division of na << q by nb.
    uint64_t rem = 0;
    m = 0;
    const int bits = 32 + q;
    for (int i = bits - 1; i >= 0; --i) {
      // The bits of na enter from the top while i is at least q; the remaining q steps bring in
      // zeros and produce the fraction bits.
      rem = (rem << 1) | (i >= q ? (na >> (i - q)) & 1u : 0u);
      m <<= 1;
      if (rem >= nb) {
        rem -= nb;
        m |= 1;
      }
    }
    m = std::min<uint64_t>(m, 0x7FFFFFFFu);
  }
  const int32_t r = static_cast<int32_t>(m);
  return (a < 0) != (b < 0) ? -r : r;
}

void nn_load_default_config(NnConfig* config) {
  if (config != nullptr) *config = Default();
}

void nn_clamp_settings(NnConfig* c, uint32_t pid) {
  switch (pid) {
    case 5:
    case 48:
      RoundFilterLengths(c);
      break;
    case 0x1005:
      c->nearDelay = Clamp(c->nearDelay, -2048, 2048);
      break;
    case 0x1016: {
      uint8_t* r = c->rec1016;
      Clamp16(r, 182, 640, 5120);
      Clamp16(r, 196, 1, 1000);
      Clamp16(r, 198, 1, 100);
      Clamp16(r, 32, 700, 32767);
      Clamp16(r, 180, 700, 32767);
      // This field belongs to record 5, whose own case handles just the filter lengths. In a
      // pending pass record 5 is applied before 0x1016, so the new value is the one limited here.
      Clamp16(c->rec5, 6, 50, 1000);
      const int32_t n = Get16(r, 30);
      // The lower limit of both settings rises with the band count: 3000 for 33 to 64 bands, 24000
      // for 65 to 128, and otherwise the 700 from above stands. With 64 bands a setting of 2000
      // becomes 3000; with 32 bands it stays 2000.
      const int32_t floor = n >= 33 && n <= 64 ? 3000 : (n >= 65 && n <= 128 ? 24000 : 0);
      Clamp16(r, 32, floor, 32767);
      Clamp16(r, 180, floor, 32767);
      break;
    }
    case 0x100B: {
      uint8_t* r = c->rec100B;
      Clamp16(r, 2, 10, 32767);
      Clamp16(r, 4, 0, 32767);
      Clamp16(r, 6, 0, 31);
      Put32(r, 12, static_cast<uint32_t>(std::max<int32_t>(static_cast<int32_t>(Get32(r, 12)), 0)));
      Clamp16(r, 8, 0, 32767);
      Clamp16(r, 10, 0, 32767);
      Put32(r, 16, static_cast<uint32_t>(std::max<int32_t>(static_cast<int32_t>(Get32(r, 16)), 0)));
      break;
    }
    default:
      break;
  }
}

// Starts from the stored bytes and adjusts the copy in the configuration, so applying the same
// record again does not convert or scale twice. Neither pointer is checked;
// nn_apply_pending_params does that. Records 11, 13 and 44 depend on the rate, FFT size or band
// count already being in place.
int32_t nn_apply_record(NnConfig* c, NnLibInstance* inst, uint32_t pid) {
  const uint8_t* r = StoredRecord(inst, pid);
  switch (pid) {
    case 3:
      c->featureFlags = Get32(r, 0);
      c->inputGain = Get16(r, 4);
      c->micGain = Get16(r, 6);
      c->postGain = Get16(r, 8);
      c->primaryMic = 0;
      c->refMic = 0;
      return NN_OK;
    case 5:
      std::memcpy(c->rec5, r, 40);
      // The record carries one filter, which goes to slots 0 and 4. The read-back takes slot 0.
      std::memcpy(c->filter[0], r + 40, NN_FILTER_BYTES);
      std::memcpy(c->filter[4], r + 40, NN_FILTER_BYTES);
      RoundFilterLengths(c);
      return NN_OK;
    case 48:
      std::memcpy(c->filter[1], r + 2, 48);
      // Bytes 50 and 51 of the record are skipped, as are bytes 0 and 1: the word at 52 lands
      // directly behind the 48 copied bytes.
      std::memcpy(c->filter[1] + kFilterWord, r + 52, 4);
      RoundFilterLengths(c);
      return NN_OK;
    case 0x1016:
      std::memcpy(c->rec1016, r, NN_REC1016_SIZE);
      // The count must be limited before the expansion, because it decides how the curves are
      // spread over the bands.
      Clamp16(c->rec1016, 30, 8, NN_MAX_BANDS);
      Expand(c->rec1016 + 36, c->pfCurveA, BandCount(*c));
      Expand(c->rec1016 + 110, c->pfCurveB, BandCount(*c));
      nn_clamp_settings(c, 0x1016);
      return NN_OK;
    case 9: {
      std::memcpy(c->rec9, r, NN_REC9_SIZE);
      // Bit 9 is forced on in the configuration and masked out again by nn_read_record, so a
      // caller reads it as 0 even after storing 1.
      Put32(c->rec9, 0, Get32(c->rec9, 0) | (1u << 9));
      const int64_t v = static_cast<int32_t>(Get32(c->rec9, 8));
      // The 32-bit setting is held to the 16-bit range, for example 40000 to 32767. This lets
      // nsWorking later take it from the first two bytes alone.
      Put32(c->rec9, 8, static_cast<uint32_t>(static_cast<int32_t>(Sat16(v))));
      return NN_OK;
    }
    case 44:
      std::memcpy(c->rec44, r, NN_REC44_SIZE);
      // Uses the band count of the 0x1016 record in force now, which is why 0x1016 precedes 44 in
      // the pending pass.
      Expand(c->rec44 + 2, c->netCurveA, BandCount(*c));
      Expand(c->rec44 + 74, c->netCurveB, BandCount(*c));
      return NN_OK;
    case 11:
      std::memcpy(c->rec11, r, NN_REC11_SIZE);
      ConvertFreqs(c->rec11, kRec11Freqs, std::size(kRec11Freqs), ConvRate(*c),
                   static_cast<int32_t>(c->analysisFftSize));
      return NN_OK;
    case 13:
      std::memcpy(c->rec13, r, NN_REC13_SIZE);
      Put32(c->rec13, 0, Get32(c->rec13, 0) | (1u << 15) | (1u << 30) | (1u << 31));
      ConvertFreqs(c->rec13, kRec13Freqs, std::size(kRec13Freqs), ConvRate(*c),
                   static_cast<int32_t>(c->analysisFftSize));
      SyncNetworkMix(c, true);
      return NN_OK;
    case 0x100B:
      std::memcpy(c->rec100B, r, NN_REC100B_SIZE);
      nn_clamp_settings(c, 0x100B);
      return NN_OK;
    case 0x1020:
      std::memcpy(c->rec1020, r, NN_REC1020_SIZE);
      return NN_OK;
    case 15:
      std::memcpy(c->ef, r, NN_REC15_SIZE);
      // The bytes just copied are undoubled, so the flag has to drop with them; otherwise the
      // read-back would halve levels that were never doubled.
      c->efScaled = 0;
      for (int i = 0; i < 2; ++i) {
        const int64_t f = static_cast<uint16_t>(Get16(r, 198 + 2 * i));
        // Scales by 32768 / 4000 with rounding, reading the setting as unsigned. 1000 gives 8192,
        // 3400 gives 27853, and 4000 or more is held at 32767.
        c->efFreqQ15[i] = static_cast<int16_t>(std::min<int64_t>((f * 32768 + 2000) / 4000, 32767));
      }
      return NN_OK;
    case 0x1005:
      c->nearDelay = static_cast<int32_t>(Get32(r, 0));
      nn_clamp_settings(c, 0x1005);
      return NN_OK;
    case 0x1007: {
      c->blockMode = Get32(r, 0);
      bool short_filters = true;
      for (auto& f : c->filter) short_filters = short_filters && Get16(f, kFilterLength) <= 640;
      // Set when the block mode is 1, no filter is longer than 640, and slots 0 and 4 agree in the
      // value at offset 2. It reads the filters as they are now, so records 5 and 48 must be
      // applied earlier.
      c->lecSingleBlock =
          c->blockMode == 1 && short_filters && Get16(c->filter[0], 2) == Get16(c->filter[4], 2)
              ? 1u
              : 0u;
      return NN_OK;
    }
    case 0x1024:
      std::memcpy(c->rec1024, r, NN_REC1024_SIZE);
      return NN_OK;
    case 42:
      std::memcpy(c->rec42, r, NN_REC42_SIZE);
      return NN_OK;
    case 46:
      std::memcpy(c->rec46, r, NN_REC46_SIZE);
      return NN_OK;
    case 50:
      std::memcpy(c->rec50, r, NN_REC50_SIZE);
      return NN_OK;
    case 0x1026:
      std::memcpy(c->rec1026, r, NN_REC1026_SIZE);
      return NN_OK;
    case 58:
      std::memcpy(c->rec58, r, NN_REC58_SIZE);
      SyncNetworkMix(c, false);
      return NN_OK;
    case 0x1028:
      std::memcpy(c->rec1028, r, 4);
      return NN_OK;
    case 17:
      c->npxHandle[0] = inst->npxHandle;
      c->npxHandle[1] = inst->npxHandle;
      return NN_OK;
    case 39:
      c->modelPtr = inst->modelPtr;
      c->modelSize = inst->modelSize;
      return NN_OK;
    default:
      return NN_FAIL;
  }
}

// Brings the configuration up to date in a fixed order: I/O values and rate first, then the
// records that depend on them, then the derived values. The first failing record stops later ones
// from being applied, yet their pending bits are still cleared.
int32_t nn_apply_pending_params(NnConfig* c, NnLibInstance* inst) {
  if (c == nullptr || inst == nullptr) return NN_FAIL;
  const bool ready = inst->ready == 1;
  uint32_t& pend = inst->pendingFlags;
  auto take = [&pend](uint32_t bit) {
    const bool set = (pend & bit) != 0;
    pend &= ~bit;
    return set;
  };
  int32_t result = NN_OK;
  auto apply = [&](uint32_t bit, uint32_t pid) {
    // The take call stands first in the condition so that the bit is cleared even after an earlier
    // failure.
    if (take(bit) && result == NN_OK) result = nn_apply_record(c, inst, pid);
  };
  // Before the instance is ready each call starts again from the defaults, so settings of records
  // that are not pending revert. Once ready, the pending records are laid over the existing
  // configuration.
  if (!ready) nn_load_default_config(c);  // also the spectral-stage default table
  if (take(NN_PEND_IO)) {
    c->nearChannels = static_cast<int16_t>(inst->ioParams.nearChannels);
    c->farChannels = static_cast<int16_t>(inst->ioParams.farChannels);
    c->outputCount = static_cast<int16_t>(inst->ioParams.outputCount);
    c->ioMode = static_cast<int16_t>(inst->ioParams.ioMode);
  }
  const uint32_t rate = inst->ioParams.sampleRate != 0 ? inst->ioParams.sampleRate : 8000;
  c->lowBandDetectorRate = rate == 8000 ? 1000 : 700;
  if (!ready) {
    c->nsPair[0] = 2;
    c->nsPair[1] = 52;
  }
  // The three rate bits are cleared together before one is set. At 8000 none remains set.
  c->rateCode &= ~(1u | 2u | 16u);
  if (rate == 16000) c->rateCode |= 1u;
  if (rate == 32000) c->rateCode |= 2u;
  if (rate == 48000) c->rateCode |= 16u;
  c->sampleRate = rate;
  if (rate == 8000) c->analysisFftSize = 512;
  if (rate == 16000 || rate == 32000 || rate == 48000) c->analysisFftSize = 1024;
  apply(NN_PEND_3, 3);
  // Has to follow record 3, which replaces all feature flags. A value of 0 leaves the flags alone;
  // otherwise bits 0 and 1 switch their groups on or off. A value of 1 turns NN_FEAT_LEC on and
  // the other two features off.
  if (take(NN_PEND_1009) && inst->globalEffect != 0) {
    const uint32_t g = inst->globalEffect;
    c->featureFlags =
        (g & 1u) != 0 ? c->featureFlags | NN_FEAT_LEC : c->featureFlags & ~NN_FEAT_LEC;
    const uint32_t ns = NN_FEAT_NS_CHAIN | NN_FEAT_NETWORK;
    c->featureFlags = (g & 2u) != 0 ? c->featureFlags | ns : c->featureFlags & ~ns;
  }
  apply(NN_PEND_5, 5);
  apply(NN_PEND_48, 48);
  apply(NN_PEND_1016, 0x1016);
  // Sampled before the apply calls below, which clear these bits.
  const bool ns_records = (pend & (NN_PEND_9 | NN_PEND_11 | NN_PEND_13)) != 0;
  apply(NN_PEND_9, 9);
  apply(NN_PEND_44, 44);
  apply(NN_PEND_11, 11);
  apply(NN_PEND_13, 13);
  apply(NN_PEND_100B, 0x100B);
  apply(NN_PEND_1020, 0x1020);
  apply(NN_PEND_15, 15);
  apply(NN_PEND_39, 39);
  apply(NN_PEND_17, 17);
  apply(NN_PEND_1005, 0x1005);
  apply(NN_PEND_1007, 0x1007);
  apply(NN_PEND_1024, 0x1024);
  apply(NN_PEND_42, 42);
  apply(NN_PEND_46, 46);
  apply(NN_PEND_50, 50);
  apply(NN_PEND_1026, 0x1026);
  apply(NN_PEND_58, 58);
  apply(NN_PEND_1028, 0x1028);
  pend &= ~NN_PEND_19;  // the static configuration is in place already
  // With no feature enabled the derived values below are not updated.
  if (result != NN_OK || c->featureFlags == 0) return result;
  if (ns_records || !ready) {
    // The order of nsWorking differs from the record: the setting at offset 8 comes last.
    const uint32_t offs[5] = {12, 14, 16, 18, 8};
    for (int i = 0; i < 5; ++i) c->nsWorking[i] = Get16(c->rec9, offs[i]);
  }
  // The doubling happens once, before the instance is ready and with the first word of the table
  // non-zero; efScaled guards against repeating it.
  if (Get32(c->ef, 0) != 0 && !ready && c->efScaled == 0) {
    EfShift(c->ef, 1);
    EfClamp(c);
    // The bits are cleared in the configuration's copies alone. The instance's stored records keep
    // them.
    Put32(c->rec9, 0, Get32(c->rec9, 0) & ~((1u << 1) | (1u << 2) | (1u << 3) | (1u << 13)));
    Put32(c->rec13, 0, Get32(c->rec13, 0) & ~7u);
    Put32(c->rec11, 0, Get32(c->rec11, 0) & ~((1u << 7) | (1u << 9) | (1u << 12)));
    EfShift(c->ef, -1);
    EfShift(c->ef, 1);
    c->efScaled = 1;
  }
  return NN_OK;
}

int32_t nn_read_record(const NnConfig* c, uint32_t pid, uint8_t* rec) {
  if (c == nullptr || rec == nullptr) return NN_FAIL;
  const uint32_t size = nn_record_size(pid);
  if (size == 0 || pid == 17 || pid == 0x1009) return NN_FAIL;
  // Zeroed first, so bytes that have no source in the configuration read as 0, such as bytes 50
  // and 51 of record 48.
  std::memset(rec, 0, size);
  // The test is on the address, so a copy made by nn_load_default_config is converted with its own
  // rate and FFT size.
  const bool is_default = c == &Default();
  const int32_t rate = is_default ? 8000 : ConvRate(*c);
  const int32_t fft = is_default ? 256 : static_cast<int32_t>(c->analysisFftSize);
  switch (pid) {
    case 3:
      // The network feature is hidden from the caller while runnerKind is 0, though the
      // configuration keeps it.
      Put32(rec, 0, c->runnerKind == 0 ? c->featureFlags & ~NN_FEAT_NETWORK : c->featureFlags);
      Put16(rec, 4, c->inputGain);
      Put16(rec, 6, c->micGain);
      Put16(rec, 8, c->postGain);
      break;
    case 5:
      std::memcpy(rec, c->rec5, 40);
      std::memcpy(rec + 40, c->filter[0], NN_FILTER_BYTES);
      break;
    case 48:
      std::memcpy(rec + 2, c->filter[1], 48);
      std::memcpy(rec + 52, c->filter[1] + kFilterWord, 4);
      break;
    case 9:
      std::memcpy(rec, c->rec9, NN_REC9_SIZE);
      Put32(rec, 0, Get32(rec, 0) & ~(1u << 9));
      break;
    case 11:
      std::memcpy(rec, c->rec11, NN_REC11_SIZE);
      FreqsBack(rec, kRec11Freqs, std::size(kRec11Freqs), rate, fft);
      break;
    case 13:
      std::memcpy(rec, c->rec13, NN_REC13_SIZE);
      Put32(rec, 0, Get32(rec, 0) & ~((1u << 15) | (1u << 30) | (1u << 31)));
      FreqsBack(rec, kRec13Freqs, std::size(kRec13Freqs), rate, fft);
      break;
    case 15: {
      uint8_t ef[NN_EF_TABLE_BYTES];
      // The halving works on a local copy because the configuration must stay doubled. Limits
      // applied to the doubled value show up here: a 200 stored at offset 120 reads back as 128.
      std::memcpy(ef, c->ef, NN_EF_TABLE_BYTES);
      if (c->efScaled != 0) EfShift(ef, -1);
      std::memcpy(rec, ef, NN_REC15_SIZE);
      break;
    }
    case 44:
      std::memcpy(rec, c->rec44, NN_REC44_SIZE);
      // Replaces the copied curve bytes with values drawn from the expanded arrays, so the caller
      // sees the curves in use.
      Contract(c->netCurveA, rec + 2, BandCount(*c));
      Contract(c->netCurveB, rec + 74, BandCount(*c));
      break;
    case 0x1016:
      std::memcpy(rec, c->rec1016, NN_REC1016_SIZE);
      Contract(c->pfCurveA, rec + 36, BandCount(*c));
      Contract(c->pfCurveB, rec + 110, BandCount(*c));
      Put16(rec, 204, 0);
      break;
    case 0x1005:
      Put32(rec, 0, static_cast<uint32_t>(c->nearDelay));
      break;
    case 0x1007:
      Put32(rec, 0, c->blockMode);
      break;
    case 0x100B:
      std::memcpy(rec, c->rec100B, size);
      break;
    case 0x1020:
      std::memcpy(rec, c->rec1020, size);
      break;
    case 0x1024:
      std::memcpy(rec, c->rec1024, size);
      break;
    case 42:
      std::memcpy(rec, c->rec42, size);
      break;
    case 46:
      std::memcpy(rec, c->rec46, size);
      break;
    case 50:
      std::memcpy(rec, c->rec50, size);
      break;
    case 58:
      std::memcpy(rec, c->rec58, size);
      break;
    case 0x1026:
      std::memcpy(rec, c->rec1026, size);
      break;
    case 0x1028:
      std::memcpy(rec, c->rec1028, size);
      break;
    default:
      return NN_FAIL;
  }
  return NN_OK;
}

int32_t nn_read_default_record(uint8_t* rec, uint32_t pid) {
  return nn_read_record(&Default(), pid, rec);
}

}  // extern "C"
