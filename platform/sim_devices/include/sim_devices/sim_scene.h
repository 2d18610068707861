#pragma once

// A scene for the simulated watch (host builds only): a day or a night as
// segments of activity with the wearer's state in each, read from a text
// file (sim/scenes/README.md has the format), the state at any moment, the
// wrist's motion and the altitude it implies, and the truth the scene
// states (steps, floors, heart rate and SpO2 a minute, sleep stages,
// events), written beside the run for the score.
//
// A scene is read strictly: an unknown word, a value out of its range, a
// repeated key or a segment that does not start where the one before it
// ended is refused with its line and the reason.

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vek::device::palvine::host {

enum class SceneActivity : uint8_t {
  kSleep,
  kRest,
  kDesk,
  kWalk,
  kRun,
  kStairs,
  kLift,
  kCar,
  kSwim,
  kFall
};
enum class SceneContact : uint8_t { kOn, kOff, kNoPulse };
// The wrist's attitude while still: face up, face down, on its side.
enum class ScenePose : uint8_t { kUp, kDown, kSide };
enum class SceneStage : uint8_t { kNone, kAwake, kLight, kDeep, kRem };

// A value over a segment: `from` at its start, `to` at its end, linear
// between.
struct SceneRamp {
  double from = 0;
  double to = 0;
  double At(double fraction) const { return from + (to - from) * fraction; }
};

struct SceneSegment {
  int line = 0;
  double from_s = 0;
  double to_s = 0;
  SceneActivity activity = SceneActivity::kRest;
  SceneRamp hr, hrv, spo2, pi, breath, breath_depth, cadence, skin_temp, ambient_temp, lux;
  SceneRamp weather, magnet, magnet_offset;
  // The skin's conductance: its tonic level (µS) and the phasic responses
  // on it (a minute).
  SceneRamp eda, eda_responses;
  // Swimming: arm strokes a minute, and the seconds of a pool length with
  // its turn at the wall (swim segments only).
  SceneRamp stroke_rate, lap;
  // The altitude (m) at the start and the end: carried from the segment
  // before unless given; `floors` (3 m each) climbs from the start.
  SceneRamp altitude;
  int floors = 0;
  SceneContact contact = SceneContact::kOn;
  ScenePose pose = ScenePose::kUp;
  SceneStage stage = SceneStage::kNone;
};

// The wearer and the room at a moment.
struct SceneState {
  const SceneSegment* segment = nullptr;
  double heart_rate_bpm = 0, hrv_ms = 0, spo2_percent = 0, perfusion_index = 0;
  double breathing_rate_bpm = 0, breathing_depth = 0;
  double motion = 0;  // the optical motion artefact (a fraction of the DC)
  double skin_temp_c = 0, ambient_temp_c = 0, lux = 0;
  double altitude_m = 0, pressure_hpa = 0;
  double magnet_cm = 0, magnet_offset_cm = 0;
  // The skin's conductance (µS): the tonic level and the responses on it.
  double skin_conductance_us = 0;
  SceneContact contact = SceneContact::kOn;
  ScenePose pose = ScenePose::kUp;
};

// One row of wrist motion: seconds, g on x, y, z and dps on x, y, z.
struct SceneMotionRow {
  double t_s;
  double g[3];
  double dps[3];
};

struct Scene {
  static constexpr size_t kMaxSegments = 1000;
  static constexpr double kMaxSeconds = 48 * 3600.0;
  static constexpr double kMetresPerFloor = 3.0;
  // A phasic skin-conductance response: its height (µS) and the time
  // constants (s) of its rise and its recovery.
  static constexpr double kResponseUs = 0.3;
  static constexpr double kResponseRiseS = 0.75;
  static constexpr double kResponseDecayS = 3.0;
  // A swimmer's turn at the end of each length: the push off the wall and
  // the glide, without strokes (s).
  static constexpr double kTurnS = 5.0;
  // A fall at the start of a fall segment: the wrist in free fall (near
  // 0 g), the impact on the ground (a half-sine of this peak along the
  // segment's still pose), then lying still in that pose.
  static constexpr double kFallFreeS = 0.4;
  static constexpr double kFallImpactS = 0.1;
  static constexpr double kFallImpactG = 6.0;

  std::string name;
  std::vector<SceneSegment> segments;
  // The onsets (s) of the skin-conductance responses, in order (the
  // parser places them: the segment's rate integrated, one at each half
  // count).
  std::vector<double> eda_onsets_s;

  // A swim segment's lengths: where each starts, where its strokes end and
  // its turn does (s), and its whole strokes. A length cut short by the
  // segment's end keeps its turn at the end; one with no room for strokes
  // is left out.
  struct Length {
    double from_s, strokes_to_s, to_s;
    double strokes;
  };
  static std::vector<Length> Lengths(const SceneSegment& seg);

  double duration_s() const { return segments.empty() ? 0 : segments.back().to_s; }
  // The state `t_s` seconds into the scene (the last segment's end after
  // it).
  SceneState StateAt(double t_s) const;
  // The wrist's motion at `rate_hz` in the moving segments and four rows a
  // second in the still ones, where it rises and falls with the breath by
  // 1 mg (linear between rows).
  std::vector<SceneMotionRow> Motion(double rate_hz) const;
  // The truth the scene states, as text (see the README).
  void WriteTruth(std::ostream& out) const;
};

struct SceneError {
  int line;
  std::string reason;
};

// The scene in `in`, or the first fault (its line, 0 for the whole file,
// and why).
struct SceneParse {
  std::optional<Scene> scene;
  SceneError error;
};
SceneParse ParseScene(std::istream& in);

const char* SceneActivityName(SceneActivity activity);

// The skin-conductance responses in a measured trace (times in s, in
// order, and µS): peaks of its half-second mean that stand at least 0.1 µS
// over the lowest point of the 4 s before them and are the highest within
// 1.5 s either side. Their times (s).
std::vector<double> SkinConductanceResponses(const std::vector<double>& t_s,
                                             const std::vector<double>& us);

}  // namespace vek::device::palvine::host
