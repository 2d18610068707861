// SM SB noise-suppression stage: transform size, detectors, suppressor states
// and the two rate converters, sized and built by the same walk.
#include <cstring>

#include "smsb_internal.h"
#include "voice/smsb.h"
#include "vx_compat.h"

namespace {

// Failures are negative, so a caller can tell them from the byte count returned on success. An
// unsupported rate also gives kErrBins.
constexpr int32_t kErrArgs = -22;
constexpr int32_t kErrBins = -23;
constexpr int32_t kErrSize = -12;
constexpr int32_t kErrConverter = -1;
constexpr int16_t kMaxSubWindows = 512;

// Bin counts for N = 64, 128, 256, 512 by rate.
constexpr int16_t kBins[4][4] = {
    {33, 65, 129, 257}, {65, 129, 257, 513}, {129, 257, 513, 1025}, {193, 385, 769, 1537}};
constexpr int16_t kBands[4] = {8, 10, 14, 18};
// The rate divided by 8000. Each row of kBins is n * factor / 2 + 1, so 32000 Hz with 513 bins
// means n = 256.
constexpr int16_t kFactor[4] = {1, 2, 4, 6};

}  // namespace

// Called twice with the same record and arguments: a null memory returns the bytes needed, then a
// block of at least that size is cleared and filled. The stage struct sits at the start of the
// block, so the caller can cast the memory to it.
extern "C" int32_t smsb_ns_stage_init(SmsbNsRecord* rec, void* memory, uint32_t size,
                                      int32_t nearChannels, int32_t mode, int32_t rate,
                                      int32_t bins) {
  if (rec == nullptr || nearChannels != 1 || mode < 1 || mode > 3) return kErrArgs;
  int32_t k = -1;
  switch (rate) {
    case 8000:
      k = 0;
      break;
    case 16000:
      k = 1;
      break;
    case 32000:
      k = 2;
      break;
    case 48000:
      k = 3;
      break;
    default:
      return kErrBins;
  }
  int32_t n = 0;
  for (int i = 0; i < 4; ++i) {
    if (kBins[k][i] == bins) n = 64 << i;
  }
  // The bin count must belong to this rate: 257 gives n = 256 at 16000 Hz but 512 at 8000 Hz, and
  // 193 is accepted only at 48000 Hz.
  if (n == 0) return kErrBins;
  const int32_t f = kFactor[k];
  const int32_t wide = f > 1 ? 1 : 0;
  // The suppressor's first noise tracker is set by the 0x10986 record: a bin
  // range or sub-window count beyond the tracker's arrays would make its size
  // wrap, so such a record is refused here.
  const auto* tracker = reinterpret_cast<const vpb_minstat_cfg_t*>(rec->ns.f + 6);
  if (tracker->last_bin >= VPB_MINSTAT_MAX_BINS || tracker->n_sub > kMaxSubWindows) {
    return kErrArgs;
  }

  // The walk: sizes with a null base, then places from the memory.
  const bool second = (rec->control & 4u) != 0;
  const bool mute = rec->muteDetect.reserved != 0;
  // With a null base these two calls only report sizes. The building calls below must pass the
  // same wide and n, or the states would not fit their places.
  const uint32_t ctlBytes = vx_ns_frame_state_init(&rec->frameState, nullptr, wide, n);
  const uint32_t nsBytes = vx_ns_init(&rec->ns, nullptr, &rec->frameState, wide, n, 2);
  vpb_resamp_state_t conv{};
  int32_t convMem = 0;
  // A converter on the stack supplies the memory size, so the sizing call can also fail with
  // kErrConverter. The input is 160 * f samples, 20 ms at the given rate.
  if (f > 1) {
    int32_t outLen = 0;
    if (vx_rate_convert_init(&conv, rate, 8000, 16, 160 * f, &outLen) != 0 ||
        vx_rate_convert_state_size(&conv, &convMem) != 0 || convMem < 0) {
      return kErrConverter;
    }
  }
  // Every block added here needs a matching take below under the same condition.
  uint32_t total = smsb_round8(sizeof(SmsbNsStage));
  total += smsb_round8(sizeof(vpb_actdet_state_t));
  if (second) total += smsb_round8(sizeof(vpb_actdet_state_t));
  if (mute) total += smsb_round8(sizeof(vpb_actgate_state_t));
  total += smsb_round8(ctlBytes);
  total += smsb_round8(nsBytes);
  if (f > 1) {
    total += 2 * smsb_round8(sizeof(vpb_resamp_state_t));
    total += 2 * smsb_round8(static_cast<uint32_t>(convMem));
  }
  if (memory == nullptr) return static_cast<int32_t>(total);
  if (size < total) return kErrSize;

  // Clearing leaves vad2, mute and conv null when they are not built. It also zeroes chainFrames
  // and gainCount, by which smsb_ns_chain knows its first frame and passes the spectrum through
  // until gains exist.
  std::memset(memory, 0, total);
  SmsbArena a;
  smsb_arena_start(&a, memory);
  SmsbNsStage* st = static_cast<SmsbNsStage*>(smsb_arena_take(&a, sizeof(SmsbNsStage)));
  st->factor = static_cast<int16_t>(f);
  st->vad1 = static_cast<vpb_actdet_state_t*>(smsb_arena_take(&a, sizeof(vpb_actdet_state_t)));
  vx_vad_energy_init(&rec->vad1, st->vad1);
  if (second) {
    st->vad2 = static_cast<vpb_actdet_state_t*>(smsb_arena_take(&a, sizeof(vpb_actdet_state_t)));
    vx_vad_energy_init(&rec->vad2, st->vad2);
  }
  if (mute) {
    st->mute = static_cast<vpb_actgate_state_t*>(smsb_arena_take(&a, sizeof(vpb_actgate_state_t)));
    vx_mute_detect_init(&rec->muteDetect, st->mute);
  }
  st->frameState = smsb_arena_take(&a, ctlBytes);
  vx_ns_frame_state_init(&rec->frameState, st->frameState, wide, n);
  st->nsState = smsb_arena_take(&a, nsBytes);
  vx_ns_init(&rec->ns, st->nsState, &rec->frameState, wide, n, 2);
  if (f > 1) {
    for (int i = 0; i < 2; ++i) {
      st->conv[i] =
          static_cast<vpb_resamp_state_t*>(smsb_arena_take(&a, sizeof(vpb_resamp_state_t)));
      int32_t outLen = 0;
      // A failure from here on leaves the block partly built, so it must not be used as a stage.
      if (vx_rate_convert_init(st->conv[i], rate, 8000, 16, 160 * f, &outLen) != 0) {
        return kErrConverter;
      }
      st->convMem[i] = smsb_arena_take(&a, static_cast<uint32_t>(convMem));
      if (vx_rate_convert_state_init(st->conv[i], st->convMem[i],
                                     static_cast<int32_t>(smsb_round8(convMem))) != 0) {
        return kErrConverter;
      }
    }
  }
  st->n = static_cast<int16_t>(n);
  st->halfBins = static_cast<int16_t>(n / 2 + 1);
  st->fullBins = static_cast<int16_t>(n + 1);
  // Above 8000 Hz the suppressor covers n + 1 bins, up to 8 kHz: at 48000 Hz with 769 bins it
  // takes the lowest 257.
  st->bins = f == 1 ? st->halfBins : st->fullBins;
  st->bandCount = kBands[k];
  // At least 1, to keep the division defined. With 10 hops the step is 3276, leaving 7 after ten
  // steps, which SpeechHold clears when its counter runs out.
  const int32_t hold = rec->speechHoldHops > 0 ? rec->speechHoldHops : 1;
  st->holdStep = static_cast<int16_t>(32767 / hold);
  return static_cast<int32_t>(total);
}
