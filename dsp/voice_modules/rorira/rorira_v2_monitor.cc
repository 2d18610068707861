// RORIRA V2 records read from the data memory for logging and debugging.
#include <cstring>
#include <iterator>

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

}  // namespace

extern "C" int32_t rorira_v2_get_monitor(const rorira_v2_data_t* data,
                                         const rorira_v2_tuning_t* tuning,
                                         const rorira_v2_io_cfg_t* io, uint32_t pid, void* buffer,
                                         uint32_t buffer_size, uint32_t* size_out) {
  if (tuning == nullptr || io == nullptr || buffer == nullptr || size_out == nullptr) {
    return RORIRA_V2_FAIL;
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
