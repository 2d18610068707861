// Echo and talker scenes in rooms, for the voice modules' stability and level
// tests: written for those tests alone, sharing no signal or scene with the
// modules' own tests (the kit's scenes in vx_voice_scenes.h).
//
// A scene is one microphone hearing a far talker's speech through a room
// (the echo), a near talker and a low noise; the far talker's speech is
// what the loudspeaker plays (the reference). Both talkers come from a
// small source-filter synthesiser of this file (a glottal pulse train
// through three moving formants, with fricative bursts and pauses), seeded,
// so every build makes the same samples. A room is a direct sound after a
// delay and a decaying random tail ending at the room's length.
//
// Levels are peak levels (dBFS of the largest sample): the far reference at
// its level, the echo 10 dB under it, the talker at its level, so that the
// microphone never clips.
#ifndef VOICE_VX_ROOM_SCENES_H
#define VOICE_VX_ROOM_SCENES_H

#include <cstdint>
#include <vector>

namespace vx::rooms {

using Samples = std::vector<int16_t>;

// A talker of `seconds` at `rate`: fundamental around f0_hz, words of one to
// three syllables with pauses between them; peak 1.0. `active` (when given)
// gets 1 for each sample inside a word.
std::vector<double> Talker(double seconds, int32_t rate, double f0_hz, uint32_t seed,
                           std::vector<uint8_t>* active = nullptr);

// The room's impulse response at `rate`: a direct tap of 1 after
// min(4 ms, length / 6), then a tail starting at half the direct sound and
// falling by 40 dB (its amplitude) to the room's length.
std::vector<double> RoomResponse(double length_ms, int32_t rate, uint32_t seed);

struct RoomSpec {
  int32_t rate = 16000;
  double room_ms = 30;
  double far_dbfs = -3;      // peak of the far reference; below -90: no far end
  double talker_dbfs = -26;  // peak of the near talker; below -90: no talker
  double noise_dbfs = -60;   // RMS of the near-end noise (pink)
  double far_s = 3.0;        // the far talker alone
  double near_s = 1.5;       // then the near talker alone
  uint32_t seed = 1;
};

// Far talker alone over [0, far_end), near talker alone over
// [far_end, total). `far_active` marks the 20 ms frames of the far-only part
// in which the echo stands 10 dB over the noise at the microphone.
struct RoomScene {
  RoomSpec spec;
  int32_t far_end = 0;
  int32_t total = 0;
  Samples far;  // the reference
  Samples mic;
  std::vector<double> echo, talk, noise;  // the microphone's parts
  std::vector<uint8_t> far_active;        // per 20 ms frame
  std::vector<uint8_t> talk_active;       // per sample: inside a near word
  int32_t frame = 0;                      // samples of 20 ms
};
RoomScene MakeRoomScene(const RoomSpec& spec);

// ---- Measures ------------------------------------------------------------------
// Power (mean square, full scale 1) of x[from .. to).
double Power(const Samples& x, int32_t from, int32_t to);
double Db(double power);
// Largest |x| over [from, to), dBFS.
double PeakDbfs(const Samples& x, int32_t from, int32_t to);
// Samples at either end of the 16-bit range over [from, to).
int32_t Clipped(const Samples& x, int32_t from, int32_t to);
// The delay d (0 .. max) at which out[i + d] best matches ref[i] over
// [from, to), by normalised cross-correlation.
int32_t BestLag(const Samples& ref, const Samples& out, int32_t from, int32_t to, int32_t max);

// A module's echo-cancelled output against its microphone on a scene, the
// output delayed by `lag` samples.
struct EchoMeasure {
  double erle_db = 0;  // far-only part's second half: mic over output power
  // Largest output-over-mic level of a far-active frame, the microphone
  // taken as the loudest of its frame and the two beside it.
  double worst_frame_db = 0;
  int32_t louder_frames = 0;  // far-active frames whose output is louder than the mic
  int32_t far_frames = 0;     // far-active frames measured
  int32_t clipped = 0;        // clipped output samples (the microphone clips none)
};
EchoMeasure MeasureEcho(const RoomScene& s, const Samples& out, int32_t lag);

// Level (dBFS, RMS) of x over the samples where the talker is active, each
// x sample taken `lag` samples after the talker's.
double TalkerLevelDb(const RoomScene& s, const Samples& x, int32_t lag, int32_t from, int32_t to);

}  // namespace vx::rooms

#endif  // VOICE_VX_ROOM_SCENES_H
