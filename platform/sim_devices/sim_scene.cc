/*
 * Turns a scripted scene, written as lines of timed activities with optional key=value settings,
 * into the wearer's state at a given time, rows of wrist motion and a text summary of the scene's
 * own values. ParseScene checks the text and builds contiguous segments from time 0, filling
 * whatever a line leaves out from the activity's table row. It also places the skin-conductance
 * onsets in time order, which StateAt relies on. StateAt, Motion and WriteTruth then only read the
 * finished scene. Motion and WriteTruth both cut swims with Lengths, so the movement and the
 * reported strokes agree. SkinConductanceResponses stands apart: it finds response peaks in a
 * sampled signal.
 */
#include "sim_devices/sim_scene.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace vek::device::palvine::host {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The still wrist's rows (s apart) and the breath's tilt on them (g).
constexpr double kStillRowS = 0.25;
constexpr double kBreathTiltG = 0.001;

// Info looks rows up by the SceneActivity value, and ParseScene turns a row's index back into that
// value, so the table must keep the enum's order. A cadence of 0 also means the activity takes no
// steps: ParseScene then refuses a non-zero cadence key.
struct ActivityInfo {
  const char* name;
  double hr, hrv, breath, breath_depth_percent, motion, cadence, lux;
  // The skin's tonic conductance (µS) and its responses a minute.
  double eda, eda_responses;
  // Chooses how Motion samples the segment: true gives rows at the caller's rate, false gives
  // sparse rows with only the breath's tilt.
  bool moving;
};
// Each activity's wearer when the segment states nothing else.
constexpr ActivityInfo kActivities[] = {
    {"sleep", 55, 50, 13, 0.4, 0.0, 0, 0, 1.5, 0.5, false},
    {"rest", 65, 40, 14, 0.3, 0.0, 0, 300, 3, 2, false},
    {"desk", 72, 30, 15, 0.3, 0.002, 0, 500, 4, 3, true},
    {"walk", 100, 15, 18, 0.2, 0.01, 110, 2000, 6, 4, true},
    {"run", 150, 5, 30, 0.2, 0.03, 165, 5000, 10, 6, true},
    {"stairs", 115, 10, 22, 0.2, 0.015, 100, 300, 7, 4, true},
    {"lift", 80, 25, 16, 0.3, 0.002, 0, 300, 4, 2, true},
    {"car", 75, 30, 15, 0.3, 0.005, 0, 1000, 4, 3, true},
    {"swim", 125, 10, 28, 0.2, 0.04, 0, 500, 8, 3, true},
    {"fall", 90, 30, 16, 0.3, 0.002, 0, 300, 6, 3, true},
};

const ActivityInfo& Info(SceneActivity a) { return kActivities[static_cast<size_t>(a)]; }

// A segment's ramped keys: the name, the field, the range, and the
// activity's default.
struct RampKey {
  const char* name;
  SceneRamp SceneSegment::*field;
  double min, max;
  // Null means the key has no default from the activity. Only altitude uses this, because it
  // continues from the segment before.
  double (*fallback)(const ActivityInfo&);
};
// The ranges bind only values written in the scene; fallbacks are not checked against them, so
// stroke_rate and lap can rest at 0 outside swims although their minimums are 21 and 15. The units
// are those of the scene text: StateAt divides pi and breath_depth by 100 and magnet_offset by 10.
constexpr RampKey kRampKeys[] = {
    {"hr", &SceneSegment::hr, 25, 230, [](const ActivityInfo& a) { return a.hr; }},
    {"hrv", &SceneSegment::hrv, 0, 300, [](const ActivityInfo& a) { return a.hrv; }},
    {"spo2", &SceneSegment::spo2, 60, 100, [](const ActivityInfo&) { return 97.0; }},
    {"pi", &SceneSegment::pi, 0.05, 20, [](const ActivityInfo&) { return 2.0; }},
    {"breath", &SceneSegment::breath, 0, 60, [](const ActivityInfo& a) { return a.breath; }},
    {"breath_depth", &SceneSegment::breath_depth, 0, 5,
     [](const ActivityInfo& a) { return a.breath_depth_percent; }},
    {"cadence", &SceneSegment::cadence, 0, 240, [](const ActivityInfo& a) { return a.cadence; }},
    {"skin_temp", &SceneSegment::skin_temp, 15, 43, [](const ActivityInfo&) { return 33.0; }},
    {"ambient_temp", &SceneSegment::ambient_temp, -40, 60,
     [](const ActivityInfo&) { return 22.0; }},
    {"lux", &SceneSegment::lux, 0, 120000, [](const ActivityInfo& a) { return a.lux; }},
    {"weather", &SceneSegment::weather, 870, 1085, [](const ActivityInfo&) { return 1013.25; }},
    {"magnet", &SceneSegment::magnet, 0, 20, [](const ActivityInfo&) { return 0.0; }},
    {"magnet_offset", &SceneSegment::magnet_offset, 0, 40, [](const ActivityInfo&) { return 0.0; }},
    {"eda", &SceneSegment::eda, 0.05, 60, [](const ActivityInfo& a) { return a.eda; }},
    {"eda_responses", &SceneSegment::eda_responses, 0, 30,
     [](const ActivityInfo& a) { return a.eda_responses; }},
    {"stroke_rate", &SceneSegment::stroke_rate, 21, 60,
     [](const ActivityInfo& a) { return std::strcmp(a.name, "swim") == 0 ? 30.0 : 0.0; }},
    {"lap", &SceneSegment::lap, 15, 300,
     [](const ActivityInfo& a) { return std::strcmp(a.name, "swim") == 0 ? 30.0 : 0.0; }},
    {"altitude", &SceneSegment::altitude, -500, 9000, nullptr},
};

// Accepts the text only if the whole of it is one plain decimal, and leaves *out untouched
// otherwise.
bool Number(const std::string& text, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so "12x" leaves end on the x and is
  // refused.
  if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return false;
  // No hexadecimal, no exponent or infinity spellings: plain decimals.
  for (char c : text) {
    // strtod itself would take "1e3" or "0x10"; the character check refuses them for their
    // letters. It also refuses the leading blanks strtod skips.
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+')) {
      return false;
    }
  }
  *out = v;
  return true;
}

// "<number>" seconds or "<number>s", "<number>m", "<number>h".
bool Seconds(std::string text, double* out) {
  // "1.5h" becomes 1.5 * 3600 = 5400 s. A lone "m" loses its unit, leaves an empty text and is
  // refused by Number.
  double scale = 1;
  if (!text.empty()) {
    const char unit = text.back();
    if (unit == 's' || unit == 'm' || unit == 'h') {
      scale = unit == 'h' ? 3600 : unit == 'm' ? 60 : 1;
      text.pop_back();
    }
  }
  double v = 0;
  if (!Number(text, &v) || v < 0) return false;
  *out = v * scale;
  return true;
}

std::string Format(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

// The index of the matching name becomes the enum value, so each name list must follow its enum's
// order. *out keeps its default when nothing matches.
template <typename E, size_t N>
bool Word(const std::string& text, const char* const (&names)[N], E* out) {
  for (size_t i = 0; i < N; ++i) {
    if (text == names[i]) {
      *out = static_cast<E>(i);
      return true;
    }
  }
  return false;
}

constexpr const char* kContactNames[] = {"on", "off", "nopulse"};
constexpr const char* kPoseNames[] = {"up", "down", "side"};
constexpr const char* kStageNames[] = {"none", "awake", "light", "deep", "rem"};

// Half a cosine from 0 to 1 that is level at both ends: 0.25 gives about 0.146 and 0.5 gives 0.5.
// StateAt uses it so a lift's altitude starts and stops gently.
double Smooth(double x) { return x <= 0 ? 0 : x >= 1 ? 1 : 0.5 - 0.5 * std::cos(kPi * x); }

// The onsets of a segment's skin-conductance responses: where the count of
// its rate (a minute, linear over the segment) integrated from its start
// passes each half.
void PlaceResponses(const SceneSegment& seg, std::vector<double>* onsets) {
  const double span = seg.to_s - seg.from_s;
  // The rate x seconds in is r0 + 2 a x, so the count so far is r0 x + a x^2 and total is its
  // value at the segment's end.
  const double r0 = seg.eda_responses.from / 60, r1 = seg.eda_responses.to / 60;
  const double a = (r1 - r0) / (2 * span);
  const double total = r0 * span + a * span * span;
  // A steady 3 a minute over 60 s gives r0 = 0.05 and total = 3, so k = 0.5, 1.5 and 2.5 land at
  // 10, 30 and 50 s. The near-zero test on a avoids dividing by zero for a steady rate. A rate of
  // 0 throughout has a total of 0 and never enters the loop.
  for (double k = 0.5; k < total; k += 1) {
    // r0 x + a x^2 = k
    const double x =
        std::fabs(a) < 1e-12 ? k / r0 : (-r0 + std::sqrt(r0 * r0 + 4 * a * k)) / (2 * a);
    if (x >= 0 && x < span) onsets->push_back(seg.from_s + x);
  }
}

// A response `d` seconds after its onset, 0..1 at its peak.
double Response(double d) {
  constexpr double kRise = Scene::kResponseRiseS, kDecay = Scene::kResponseDecayS;
  if (d <= 0) return 0;
  // The difference of two exponentials peaks where its slope is zero, which is t here. Dividing by
  // the height at t makes the peak exactly 1, so kResponseUs in StateAt is the height of one
  // response. The formula needs the rise and decay constants to differ.
  static const double peak = [] {
    const double t = std::log(kDecay / kRise) * kRise * kDecay / (kDecay - kRise);
    return std::exp(-t / kDecay) - std::exp(-t / kRise);
  }();
  return (std::exp(-d / kDecay) - std::exp(-d / kRise)) / peak;
}

}  // namespace

const char* SceneActivityName(SceneActivity activity) { return Info(activity).name; }

// Smooths the signal, then keeps the samples that stand highest in their neighbourhood and have
// risen enough. Times must ascend, since the windows only move forward; if one vector is longer,
// its extra entries are ignored.
std::vector<double> SkinConductanceResponses(const std::vector<double>& t_s,
                                             const std::vector<double>& us) {
  const size_t n = std::min(t_s.size(), us.size());
  std::vector<double> mean(n);
  // A centred mean over 0.25 s either side. Both window ends only advance, so the pass is linear
  // in the number of samples, and the sample itself is always inside, so the divisor is at least
  // 1.
  for (size_t i = 0, lo = 0, hi = 0; i < n; ++i) {
    while (t_s[lo] < t_s[i] - 0.25) ++lo;
    while (hi + 1 < n && t_s[hi + 1] <= t_s[i] + 0.25) ++hi;
    double sum = 0;
    for (size_t j = lo; j <= hi; ++j) sum += us[j];
    mean[i] = sum / static_cast<double>(hi - lo + 1);
  }
  std::vector<double> peaks;
  // from trails the sample by up to 4 s, the stretch searched for the low point before the rise.
  for (size_t i = 0, from = 0; i < n; ++i) {
    while (t_s[from] < t_s[i] - 4) ++from;
    bool highest = true;
    double low = mean[i];
    // One scan does two jobs: samples within 1.5 s on either side can disqualify the peak, while
    // earlier ones lower the starting level. Stopping early may leave low incomplete, but it is
    // then not used.
    for (size_t j = from; j < n && t_s[j] <= t_s[i] + 1.5 && highest; ++j) {
      if (j != i && t_s[j] >= t_s[i] - 1.5 && mean[j] > mean[i]) highest = false;
      if (j < i) low = std::min(low, mean[j]);
    }
    // A rise from 4.00 to 4.12 counts and one from 4.00 to 4.08 does not. The first sample has no
    // earlier low, so its rise is 0 and it is never reported.
    if (highest && mean[i] - low >= 0.1) peaks.push_back(t_s[i]);
  }
  return peaks;
}

SceneParse ParseScene(std::istream& in) {
  SceneParse result;
  auto fail = [&result](int line, std::string reason) {
    result.scene.reset();
    result.error = {line, std::move(reason)};
    return result;
  };
  Scene scene;
  std::string raw;
  int line = 0;
  bool named = false;
  // The altitude where the last segment ended; the next one starts there unless it states its own.
  double carried_altitude = 0;
  while (std::getline(in, raw)) {
    ++line;
    // Checked before the comment is cut off, so a long comment counts towards the limit too.
    if (raw.size() > 4096) return fail(line, "line longer than 4096 characters");
    if (const size_t hash = raw.find('#'); hash != std::string::npos) raw.resize(hash);
    std::istringstream fields(raw);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    if (words.empty()) continue;
    if (!named) {
      if (words[0] != "scene") return fail(line, "the first line must be 'scene <name>'");
      if (words.size() != 2) return fail(line, "'scene' takes one name");
      for (char c : words[1]) {
        // The cast matters: isalnum is undefined for negative values, which a plain char can hold
        // for non-ASCII bytes.
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) {
          return fail(line, "a scene's name is letters, digits, '-' and '_'");
        }
      }
      scene.name = words[1];
      named = true;
      continue;
    }
    if (words[0] == "scene") return fail(line, "a second 'scene' line");
    if (words.size() < 3)
      return fail(line, "a segment is '<from> <to> <activity> [key=value ...]'");
    if (scene.segments.size() >= Scene::kMaxSegments) {
      return fail(line, "more than " + std::to_string(Scene::kMaxSegments) + " segments");
    }
    SceneSegment seg;
    seg.line = line;
    if (!Seconds(words[0], &seg.from_s)) return fail(line, "'" + words[0] + "' is not a time");
    if (!Seconds(words[1], &seg.to_s)) return fail(line, "'" + words[1] + "' is not a time");
    const double expected = scene.segments.empty() ? 0 : scene.segments.back().to_s;
    // The first segment must start at 0 and each later one where its predecessor ends; the
    // tolerance absorbs rounding from the unit conversion. Without gaps, StateAt can find a
    // segment by its end alone.
    if (std::fabs(seg.from_s - expected) > 1e-6) {
      return fail(line, "segments out of order: this one starts at " + Format(seg.from_s) +
                            " s, not where the one before ends (" + Format(expected) + " s)");
    }
    // A length above zero is also what keeps the divisions by the segment's span in StateAt,
    // Lengths and Motion valid.
    if (!(seg.to_s > seg.from_s)) return fail(line, "a segment must end after it starts");
    if (seg.to_s > Scene::kMaxSeconds) return fail(line, "a scene lasts at most 48 h");
    bool known = false;
    for (size_t i = 0; i < std::size(kActivities); ++i) {
      if (words[2] == kActivities[i].name) {
        seg.activity = static_cast<SceneActivity>(i);
        known = true;
      }
    }
    if (!known) return fail(line, "unknown activity '" + words[2] + "'");
    const ActivityInfo& info = Info(seg.activity);
    // Defaults go in before the keys are read, so a key on the line simply overwrites its ramp.
    for (const RampKey& k : kRampKeys) {
      if (k.fallback != nullptr) seg.*k.field = {k.fallback(info), k.fallback(info)};
    }
    // Without an altitude or floors key the segment stays level at the height it inherits.
    seg.altitude = {carried_altitude, carried_altitude};
    std::vector<std::string> seen;
    bool floors_given = false, altitude_given = false;
    for (size_t w = 3; w < words.size(); ++w) {
      const std::string& word = words[w];
      const size_t eq = word.find('=');
      // Refuses "hr", "=60" and "hr=" alike, so both key and value are non-empty below.
      if (eq == std::string::npos || eq == 0 || eq + 1 == word.size()) {
        return fail(line, "'" + word + "' is not key=value");
      }
      const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
        return fail(line, "key '" + key + "' given twice");
      }
      seen.push_back(key);
      if (key == "contact" || key == "pose" || key == "stage") {
        const bool ok = key == "contact" ? Word(value, kContactNames, &seg.contact)
                        : key == "pose"  ? Word(value, kPoseNames, &seg.pose)
                                         : Word(value, kStageNames, &seg.stage);
        if (!ok) return fail(line, "'" + value + "' is not a " + key);
        // Outside sleep only stage=awake may be written; even an explicit stage=none is refused.
        if (key == "stage" && seg.activity != SceneActivity::kSleep &&
            seg.stage != SceneStage::kAwake) {
          return fail(line, "sleep stages are for sleep segments");
        }
        continue;
      }
      if (key == "floors") {
        double v = 0;
        if (!Number(value, &v) || v != std::floor(v)) return fail(line, "floors is a whole number");
        if (v < -100 || v > 100)
          return fail(line, "floors " + value + " is out of range -100..100");
        if (seg.activity != SceneActivity::kStairs && seg.activity != SceneActivity::kLift) {
          return fail(line, "floors are for stairs or lift segments");
        }
        seg.floors = static_cast<int>(v);
        floors_given = true;
        continue;
      }
      const RampKey* k = nullptr;
      for (const RampKey& candidate : kRampKeys) {
        if (key == candidate.name) k = &candidate;
      }
      if (k == nullptr) return fail(line, "unknown key '" + key + "'");
      SceneRamp ramp;
      // "60..90" ramps from 60 to 90 and "60" holds 60 at both ends. "60.." leaves an empty second
      // part, which Number refuses.
      const size_t dots = value.find("..");
      const std::string a = value.substr(0, dots);
      const std::string b = dots == std::string::npos ? a : value.substr(dots + 2);
      if (!Number(a, &ramp.from) || !Number(b, &ramp.to)) {
        return fail(line, "'" + value + "' is not a number or a ramp <from>..<to> for " + key);
      }
      for (double v : {ramp.from, ramp.to}) {
        if (v < k->min || v > k->max) {
          return fail(line, key + " " + Format(v) + " is out of range " + Format(k->min) + ".." +
                                Format(k->max));
        }
      }
      // A cadence of 0 is still accepted for activities without steps, since it changes nothing.
      if (key == "cadence" && info.cadence == 0 && (ramp.from > 0 || ramp.to > 0)) {
        return fail(line, "steps are for walk, run or stairs segments");
      }
      if ((key == "stroke_rate" || key == "lap") && seg.activity != SceneActivity::kSwim) {
        return fail(line, key + " is for swim segments");
      }
      // The table's range starts at 0 so that "no magnet" can be written; this closes the gap
      // between 0 and 0.2 that it leaves open.
      if (key == "magnet" &&
          ((ramp.from > 0 && ramp.from < 0.2) || (ramp.to > 0 && ramp.to < 0.2))) {
        return fail(line, "a magnet is 0 (none) or at least 0.2 cm away");
      }
      if (key == "altitude") altitude_given = true;
      seg.*k->field = ramp;
    }
    // Both keys set the altitude's end, so they exclude each other. Testing after the loop makes
    // the order of the keys irrelevant.
    if (floors_given && altitude_given) return fail(line, "floors and altitude together");
    if (floors_given) seg.altitude.to = seg.altitude.from + Scene::kMetresPerFloor * seg.floors;
    carried_altitude = seg.altitude.to;
    // Segments are handled in time order and each appends its onsets in ascending order, which
    // keeps the whole list sorted for StateAt's binary search.
    PlaceResponses(seg, &scene.eda_onsets_s);
    scene.segments.push_back(seg);
  }
  if (!named) return fail(0, "no 'scene <name>' line");
  if (scene.segments.empty()) return fail(0, "a scene needs at least one segment");
  result.scene = std::move(scene);
  return result;
}

// Times outside the scene are held at its ends: before the start gives the first segment's opening
// values, past the end the last one's closing values. An empty scene gives a default state.
SceneState Scene::StateAt(double t_s) const {
  SceneState s;
  if (segments.empty()) return s;
  // Finds the first segment that ends after t, so a shared boundary belongs to the later one: with
  // 0-60 and 60-120, t = 60 picks the second.
  auto it = std::upper_bound(segments.begin(), segments.end(), t_s,
                             [](double t, const SceneSegment& seg) { return t < seg.to_s; });
  if (it == segments.end()) --it;
  const SceneSegment& seg = *it;
  const double f = std::clamp((t_s - seg.from_s) / (seg.to_s - seg.from_s), 0.0, 1.0);
  // Points into this scene's own segments, so it is valid only while the scene lives and its
  // segments are not changed.
  s.segment = &seg;
  s.heart_rate_bpm = seg.hr.At(f);
  s.hrv_ms = seg.hrv.At(f);
  s.spo2_percent = seg.spo2.At(f);
  s.perfusion_index = seg.pi.At(f) / 100.0;
  s.breathing_rate_bpm = seg.breath.At(f);
  s.breathing_depth = seg.breath_depth.At(f) / 100.0;
  s.motion = Info(seg.activity).motion;
  s.skin_temp_c = seg.skin_temp.At(f);
  s.ambient_temp_c = seg.ambient_temp.At(f);
  s.lux = seg.lux.At(f);
  // Stairs and lifts climb at an even pace; elsewhere the altitude ramps.
  s.altitude_m = seg.altitude.At(seg.activity == SceneActivity::kLift ? Smooth(f) : f);
  const double weather = seg.weather.At(f);
  // The weather key is the sea-level pressure, reduced here for height by the standard barometric
  // formula: 1013.25 hPa at 1000 m becomes about 899 hPa.
  s.pressure_hpa = weather * std::pow(1.0 - s.altitude_m / 44330.8, 5.2553);
  s.magnet_cm = seg.magnet.At(f);
  // The key is in millimetres and the state in centimetres: 2 becomes 0.2, the offset from which
  // WriteTruth reports a misaligned charger.
  s.magnet_offset_cm = seg.magnet_offset.At(f) / 10.0;
  s.contact = seg.contact;
  s.pose = seg.pose;
  // The tonic level and the responses of the last half minute on it.
  s.skin_conductance_us = seg.eda.At(f);
  // Overlapping responses add up, and the search ignores segments, so a response begun in one
  // segment fades on into the next.
  for (auto it = std::lower_bound(eda_onsets_s.begin(), eda_onsets_s.end(), t_s - 30);
       it != eda_onsets_s.end() && *it < t_s; ++it) {
    s.skin_conductance_us += kResponseUs * Response(t_s - *it);
  }
  return s;
}

// Cuts a swim into pool lengths, each a stretch of strokes followed by a turn of kTurnS; other
// activities give none. The lap time is read from the ramp at each length's start.
std::vector<Scene::Length> Scene::Lengths(const SceneSegment& seg) {
  std::vector<Length> lengths;
  if (seg.activity != SceneActivity::kSwim) return lengths;
  const double span = seg.to_s - seg.from_s;
  for (double t = seg.from_s; t < seg.to_s - 1e-9;) {
    const double f = (t - seg.from_s) / span;
    // The last length is cut at the segment's end: 100 s with a lap of 30 gives starts at 0, 30,
    // 60 and 90, the last ending at 100.
    const double end = std::min(seg.to_s, t + seg.lap.At(f));
    const double strokes_to = std::max(t, end - kTurnS);
    if (strokes_to <= t) break;  // no room for strokes before the end
    // Strokes: the rate over the length's swimming part, whole strokes.
    const double rate = seg.stroke_rate.At(std::clamp(f, 0.0, 1.0)) / 60;
    // Rounding down to whole strokes lets Motion spread them over the time available, so the arm
    // has completed full circles when the turn begins.
    lengths.push_back({t, strokes_to, end, std::floor((strokes_to - t) * rate)});
    t = end;
  }
  return lengths;
}

// Returns rows in time order, with gravity and movement in g and rotation in degrees a second.
// rate_hz applies only to moving segments.
std::vector<SceneMotionRow> Scene::Motion(double rate_hz) const {
  std::vector<SceneMotionRow> rows;
  for (const SceneSegment& seg : segments) {
    const ActivityInfo& info = Info(seg.activity);
    const std::vector<Length> lengths = Lengths(seg);
    // Gravity for the resting wrist: +z for up, -z for down, +x for side. Walking, running, stairs
    // and swim lengths replace it, while the other activities build on it.
    double still[3] = {0, 0, 1};
    if (seg.pose == ScenePose::kDown) still[2] = -1;
    if (seg.pose == ScenePose::kSide) {
      still[0] = 1;
      still[2] = 0;
    }
    auto row = [&](double t) {
      SceneMotionRow r{t, {still[0], still[1], still[2]}, {0, 0, 0}};
      const double local = t - seg.from_s, span = seg.to_s - seg.from_s;
      const double f = seg.cadence.At(local / span) / 60.0;  // steps a second
      switch (seg.activity) {
        case SceneActivity::kWalk:
        case SceneActivity::kRun:
        case SceneActivity::kStairs: {
          // The arm swings once every two steps; the body bounces at each.
          const double bounce = seg.activity == SceneActivity::kRun ? 0.6 : 0.3;
          const double swing = seg.activity == SceneActivity::kRun ? 0.35 : 0.2;
          // At 110 steps a minute f is 1.83, so the swing repeats every 1.09 s and the bounce
          // every 0.55 s.
          r.g[0] = -0.3 + swing * std::sin(kPi * f * local);
          r.g[1] = 0.1;
          r.g[2] = 0.95 + bounce * std::sin(2 * kPi * f * local);
          r.dps[1] = (seg.activity == SceneActivity::kRun ? 120 : 60) * std::cos(kPi * f * local);
          break;
        }
        case SceneActivity::kDesk:
          r.g[0] += 0.02 * std::sin(2 * kPi * 2.5 * local);
          r.dps[2] = 3 * std::sin(2 * kPi * 2.5 * local);
          break;
        case SceneActivity::kCar:
          r.g[2] += 0.03 * std::sin(2 * kPi * 9 * local);
          r.g[0] += 0.01 * std::sin(2 * kPi * 1.3 * local);
          break;
        case SceneActivity::kLift: {
          // Speeding up over the first 2 s and slowing over the last 2 s.
          const double sign = seg.altitude.to >= seg.altitude.from ? 1 : -1;
          // Two half-sine pulses of opposite sign and equal area, so the speed gained at the start
          // is lost again at the end. Going up, the wrist feels heavier first and lighter last;
          // sign reverses this going down.
          const double a = 0.08 * sign *
                           ((local < 2 ? std::sin(kPi * local / 2) : 0) -
                            (span - local < 2 ? std::sin(kPi * (span - local) / 2) : 0));
          r.g[2] += seg.altitude.to != seg.altitude.from ? a : 0;
          break;
        }
        case SceneActivity::kSwim: {
          // Front crawl: the arm circles once a stroke, turning gravity
          // through the wrist's frame, with the pull through the water on
          // x; at each wall a turn without strokes.
          auto in = std::find_if(lengths.begin(), lengths.end(),
                                 [t](const Length& l) { return t < l.to_s; });
          // Time left over after the last length keeps the resting pose.
          if (in == lengths.end()) break;
          if (t < in->strokes_to_s) {
            // Recomputed from the whole stroke count, so it can be slightly below the stroke_rate
            // key. At 0.5 strokes a second the arm averages 180 degrees a second, one full circle
            // a stroke.
            const double rate = in->strokes / (in->strokes_to_s - in->from_s);
            const double phase = 2 * kPi * rate * (t - in->from_s);
            r.g[0] = 0.9 * std::sin(phase) + 0.4 * std::sin(2 * phase);
            r.g[1] = 0.2 * std::cos(phase);
            r.g[2] = 0.3 + 0.7 * std::cos(phase);
            r.dps[1] = 360 * rate * (1 + 0.5 * std::cos(phase));
          } else {
            // The turn: the arm tucked through the flip (gravity turning
            // half a circle about y over 2 s), then held ahead in the push
            // off the wall, the swimmer rolling from the back to the front
            // in the glide (half a circle about x over the next 2 s) into
            // the first stroke's pose.
            const double s = t - in->strokes_to_s;
            // d runs from 0 to 1 over the first 2 s and e over the next 2 s. Both then stay at 1,
            // which holds the first stroke's pose until the length ends.
            const double d = std::min(1.0, s / 2);
            const double e = std::clamp((s - 2) / 2, 0.0, 1.0);
            r.g[0] = std::sin(kPi * d);
            r.g[1] = std::sin(kPi * (1 - e)) + 0.2 * e;
            r.g[2] = s < 2 ? std::cos(kPi * d) : std::cos(kPi * (1 - e));
            r.dps[0] = s >= 2 && s < 4 ? 90 : 0;
            r.dps[1] = s < 2 ? 90 : 0;
          }
          break;
        }
        case SceneActivity::kFall: {
          // Free fall, the impact along the pose the wrist lands in, then
          // still in it.
          if (local < Scene::kFallFreeS) {
            for (double& g : r.g) g *= 0.03;
            r.dps[0] = 200;
          } else if (local < Scene::kFallFreeS + Scene::kFallImpactS) {
            // Rises from 0 to 1 and back, so the factor below goes from 1 to kFallImpactG and
            // returns to 1, meeting the still pose without a jump.
            const double pulse = std::sin(kPi * (local - Scene::kFallFreeS) / Scene::kFallImpactS);
            for (double& g : r.g) g *= 1 + (Scene::kFallImpactG - 1) * pulse;
            r.g[1] += 0.5 * Scene::kFallImpactG * pulse;
          }
          break;
        }
        case SceneActivity::kSleep:
        case SceneActivity::kRest:
          break;
      }
      return r;
    };
    // Each segment's last row sits 1 ms before its end, so it does not share a time with the next
    // segment's first row.
    const double end = seg.to_s - 1e-3;
    if (!info.moving) {
      // A still wrist rises and falls with the breath (the arm on the chest
      // or the bed), tilting by about a milliradian: the accelerometer is
      // never flat on a breathing wearer, only in an apnoea.
      double phase = 0;
      // The breath's phase is summed row by row, so a changing rate bends the wave without jumps.
      // At 15 breaths a minute each row adds 0.0625 of a cycle, 16 rows a breath.
      for (double t = seg.from_s;; t += kStillRowS) {
        const double at = std::min(t, end);
        SceneMotionRow r = row(at);
        r.g[0] += kBreathTiltG * std::sin(2 * kPi * phase);
        rows.push_back(r);
        if (at >= end) break;
        phase += seg.breath.At((at - seg.from_s) / (seg.to_s - seg.from_s)) / 60.0 * kStillRowS;
      }
      continue;
    }
    const double step = 1.0 / rate_hz;
    for (double t = seg.from_s; t < end; t += step) rows.push_back(row(t));
    // The closing row pins the segment's final motion, whatever fraction of a step the loop
    // stopped short of it.
    rows.push_back(row(end));
  }
  return rows;
}

void Scene::WriteTruth(std::ostream& out) const {
  char buffer[160];
  out << "# The truth scene " << name << " states (its own values, a second at a time).\n";
  out << "scene " << name << "\n";
  std::snprintf(buffer, sizeof buffer, "duration_s %.0f\n", duration_s());
  out << buffer;
  // Cadence is linear over a segment, so its mean times the duration is the exact integral: 110 a
  // minute for 600 s adds 1100 steps.
  double steps = 0;
  int up = 0, down = 0;
  for (const SceneSegment& seg : segments) {
    // Steps: the cadence's integral over the segment.
    steps += (seg.cadence.from + seg.cadence.to) / 2 / 60 * (seg.to_s - seg.from_s);
    // Only stairs count as floors climbed; a lift's floors change the altitude but not these
    // totals.
    if (seg.activity == SceneActivity::kStairs) {
      if (seg.floors > 0) up += seg.floors;
      if (seg.floors < 0) down -= seg.floors;
    }
  }
  std::snprintf(buffer, sizeof buffer, "steps %.0f\nfloors_up %d\nfloors_down %d\n", steps, up,
                down);
  out << buffer;
  out << "eda_responses " << eda_onsets_s.size() << "\n";
  double swim_strokes = 0;
  size_t swim_laps = 0;
  for (const SceneSegment& seg : segments) {
    for (const Length& l : Lengths(seg)) {
      swim_strokes += l.strokes;
      ++swim_laps;
    }
  }
  std::snprintf(buffer, sizeof buffer, "swim_laps %zu\nswim_strokes %.0f\n", swim_laps,
                swim_strokes);
  out << buffer;
  // Minutes: the mean of each second's state while worn with a pulse.
  const int minutes = static_cast<int>(std::ceil(duration_s() / 60));
  // A last, partial minute is averaged over the seconds it has: a 90 s scene gives minute 0 from
  // 60 samples and minute 1 from 30.
  for (int m = 0; m < minutes; ++m) {
    double hr = 0, spo2 = 0, breath = 0, eda = 0;
    int n = 0;
    for (int s = 0; s < 60 && m * 60 + s < duration_s(); ++s) {
      // Sampling at mid-second keeps clear of segment boundaries that fall on whole seconds.
      const SceneState st = StateAt(m * 60 + s + 0.5);
      if (st.contact != SceneContact::kOn) continue;
      hr += st.heart_rate_bpm;
      spo2 += st.spo2_percent;
      breath += st.breathing_rate_bpm;
      eda += st.skin_conductance_us;
      ++n;
    }
    // A minute with no second worn and pulsing gets no lines at all, which also avoids dividing by
    // zero.
    if (n == 0) continue;
    std::snprintf(buffer, sizeof buffer, "minute %d hr %.1f spo2 %.1f breath %.1f\n", m, hr / n,
                  spo2 / n, breath / n);
    out << buffer;
    std::snprintf(buffer, sizeof buffer, "minute %d eda %.2f\n", m, eda / n);
    out << buffer;
  }
  for (const SceneSegment& seg : segments) {
    if (seg.stage == SceneStage::kNone) continue;
    std::snprintf(buffer, sizeof buffer, "stage %.0f %.0f %s\n", seg.from_s, seg.to_s,
                  kStageNames[static_cast<size_t>(seg.stage)]);
    out << buffer;
  }
  // Events: each fall (where its segment starts), the SpO2 below 90 %
  // (from, to, lowest), the pulse stopping on the wrist, the watch taken
  // off, a charger magnet placed off its centre.
  for (const SceneSegment& seg : segments) {
    if (seg.activity == SceneActivity::kFall) out << "event " << Format(seg.from_s) << " fall\n";
  }
  // Starting from "on" means a scene that opens off the wrist or without a pulse reports that at
  // time 0.
  SceneContact contact = SceneContact::kOn;
  bool misaligned = false;
  double low_from = -1, lowest = 100;
  const double end = duration_s();
  for (double t = 0; t < end; t += 1) {
    const SceneState st = StateAt(t + 0.5);
    const bool low = st.contact == SceneContact::kOn && st.spo2_percent < 90;
    if (low && low_from < 0) low_from = t;
    if (low) lowest = std::min(lowest, st.spo2_percent);
    // Closes the episode when the level recovers, contact is lost or the scene ends. Low during
    // seconds 10 to 14 is noticed as over at t = 15 and written as 10 until 15; if still low in
    // the last second, t + 1 is the end.
    if ((!low || t + 1 >= end) && low_from >= 0) {
      std::snprintf(buffer, sizeof buffer, "event %.0f low_spo2 until %.0f lowest %.1f\n", low_from,
                    low ? t + 1 : t, lowest);
      out << buffer;
      low_from = -1;
      lowest = 100;
    }
    // Events mark changes only; going back to normal contact writes nothing but lets the next loss
    // be reported.
    if (st.contact != contact) {
      if (st.contact == SceneContact::kNoPulse) out << "event " << Format(t) << " loss_of_pulse\n";
      if (st.contact == SceneContact::kOff) out << "event " << Format(t) << " off_wrist\n";
      contact = st.contact;
    }
    // A distance of 0 means no magnet, so an offset alone raises no event. Comparing with the
    // previous second reports each misplacement once.
    const bool now_misaligned = st.magnet_cm > 0 && st.magnet_offset_cm >= 0.2;
    if (now_misaligned && !misaligned) out << "event " << Format(t) << " misaligned_charger\n";
    misaligned = now_misaligned;
  }
}

}  // namespace vek::device::palvine::host
