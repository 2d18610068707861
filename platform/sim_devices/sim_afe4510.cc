#include "sim_devices/sim_afe4510.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "am_sim/gpio.h"
#include "am_sim/iom.h"
#include "hostsim/clock.h"
#include "pathroot/pathroot.h"
#include "sim_devices/sim_i2c_chip.h"

namespace vek::device::palvine::host {
namespace {

constexpr uint8_t kOneBitTags[] = {0, 1, 2, 3, 22, 23};
constexpr uint8_t kTwoBitTags[][2] = {{0, 1}, {1, 2}, {2, 3}, {1, 22}, {3, 22}, {22, 23}};
constexpr uint32_t kDefaultPrf = 1638;  // 2 ms on the optical clock
constexpr int32_t kFullScale = (1 << 22) - 1;
constexpr double kPi = 3.14159265358979323846;
// The red DC lost for each point of saturation under a healthy wearer's,
// at which the optics' DC is the red LED's own (a wearer's state only).
constexpr double kHealthySpo2 = 97.0;
constexpr double kRedDcPerSpo2Point = 0.003;
// The EDA step: the skin's reactance over its resistance, the readings'
// midpoint (codes), the converter's codes a millivolt and the bias
// resistances (ohms) by their code in 0xD5 bits 0-3.
constexpr double kSkinReactance = -0.15;
constexpr double kEdaMidCodes = 1000000.0;
constexpr double kEdaCodesPerMv = 2097151.0 / 1200.0;
constexpr uint32_t kBiasOhms[16] = {100000000, 50000000, 75000000, 25000000, 87500000, 37500000,
                                    62500000,  12500000, 93750000, 43750000, 68750000, 18750000,
                                    81250000,  31250000, 56250000, 6250000};

enum TypeCode : uint32_t { kPpgCode = 0, kGsrCode = 1, kBiaCode = 2, kEcgCode = 3 };

// A beat's dip in the coupled light, `dt` seconds from the beat: fast
// before it, slower after.
double BeatDip(double dt) {
  const double w = dt < 0 ? 0.06 : 0.16;
  return std::exp(-0.5 * (dt / w) * (dt / w));
}

// The LED pin a phase drives (register 1: the first channel in bits 0-7,
// else the second in bits 16-19), 0 when none.
uint32_t PhasePin(uint32_t r1) {
  const uint32_t first = r1 & 0xFFu;
  const uint32_t second = (r1 >> 16) & 0xFu;
  const uint32_t bits = first != 0 ? first : second;
  if (bits == 0) return 0;
  uint32_t pin = 1;
  while ((bits & (1u << (pin - 1))) == 0) ++pin;
  return pin;
}

// The calibration's reach: the ratios between which the curve falls.
constexpr double kLowestRatio = 0.2;
constexpr double kHighestRatio = 1.6;

}  // namespace

Afe4510Model::Afe4510Model() { ResetLocked(); }

void Afe4510Model::PowerOnReset() {
  std::lock_guard lock(mutex_);
  ResetLocked();
}

void Afe4510Model::ResetLocked() {
  for (auto& page : regs_) page.fill(0);
  regs_[0][0xC1] = kDefaultPrf;
  fifo_.clear();
  overflow_ = false;
  ready_signalled_ = false;
  ecg_conversions_ = 0;
  ppg_frames_ = 0;
  eda_readings_ = 0;
  saturation_flag_ = false;
}

uint32_t& Afe4510Model::Reg(uint8_t address) {
  // The control and page registers are on every page.
  const size_t page = (address == 0x00 || address == 0x1F) ? 0 : (regs_[0][0x1F] & 1u);
  return regs_[page][address];
}

uint32_t Afe4510Model::Register(uint8_t page, uint8_t address) const {
  std::lock_guard lock(mutex_);
  return regs_[page & 1u][address];
}

void Afe4510Model::SetRegister(uint8_t page, uint8_t address, uint32_t value) {
  std::lock_guard lock(mutex_);
  regs_[page & 1u][address] = value & 0xFFFFFF;
}

void Afe4510Model::SetDesignId(uint16_t id) {
  std::lock_guard lock(mutex_);
  design_id_ = id;
}

void Afe4510Model::SetOptics(const Optics& optics) {
  std::lock_guard lock(mutex_);
  optics_ = optics;
}

void Afe4510Model::SetInterruptLine(InterruptLine line) {
  std::lock_guard lock(mutex_);
  line_ = std::move(line);
}

size_t Afe4510Model::fifo_words() const {
  std::lock_guard lock(mutex_);
  return fifo_.size();
}

uint64_t Afe4510Model::now_ns() const {
  std::lock_guard lock(mutex_);
  return now_ns_;
}

// --- the electrodes -------------------------------------------------------------

void Afe4510Model::SetEcgTrace(const EcgTrace& trace) {
  std::lock_guard lock(mutex_);
  ecg_trace_ = trace;
}

void Afe4510Model::ScriptEcgEvents(const std::vector<EcgEvent>& events) {
  std::lock_guard lock(mutex_);
  ecg_events_.insert(ecg_events_.end(), events.begin(), events.end());
  std::stable_sort(ecg_events_.begin(), ecg_events_.end(),
                   [](const EcgEvent& a, const EcgEvent& b) { return a.at_ns < b.at_ns; });
}

void Afe4510Model::ScriptContact(const std::vector<ContactEvent>& events) {
  std::lock_guard lock(mutex_);
  contact_.insert(contact_.end(), events.begin(), events.end());
  std::stable_sort(contact_.begin(), contact_.end(),
                   [](const ContactEvent& a, const ContactEvent& b) { return a.at_ns < b.at_ns; });
}

Afe4510Model::ContactEvent Afe4510Model::ContactLocked(uint64_t time_ns) const {
  ContactEvent in_force{0, true, true};
  for (const ContactEvent& e : contact_) {
    if (e.at_ns > time_ns) break;
    in_force = e;
  }
  return in_force;
}

bool Afe4510Model::OnSkinLocked(uint64_t time_ns) const { return ContactLocked(time_ns).on_skin; }

bool Afe4510Model::OnSkinAt(uint64_t time_ns) const {
  std::lock_guard lock(mutex_);
  return OnSkinLocked(time_ns);
}

bool Afe4510Model::HasPulseAt(uint64_t time_ns) const {
  std::lock_guard lock(mutex_);
  const ContactEvent contact = ContactLocked(time_ns);
  return contact.on_skin && contact.pulse;
}

std::optional<std::vector<Afe4510Model::ContactEvent>> Afe4510Model::ParseContactScript(
    std::istream& in, uint64_t start_ns) {
  std::vector<ContactEvent> out;
  std::string line;
  double last = 0;
  while (std::getline(in, line)) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream fields(line);
    double seconds = 0;
    std::string state, extra;
    if (!(fields >> seconds)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;  // blank
      return std::nullopt;
    }
    if (!(fields >> state) || (fields >> extra) ||
        (state != "on" && state != "off" && state != "nopulse") || !std::isfinite(seconds) ||
        seconds < last || seconds > 86400.0) {
      return std::nullopt;
    }
    last = seconds;
    out.push_back({start_ns + static_cast<uint64_t>(std::llround(seconds * 1e9)), state != "off",
                   state == "on"});
  }
  return out;
}

void Afe4510Model::ScriptBeats(const std::vector<uint64_t>& beat_ns) {
  std::lock_guard lock(mutex_);
  beats_.insert(beats_.end(), beat_ns.begin(), beat_ns.end());
  std::sort(beats_.begin(), beats_.end());
}

std::optional<std::vector<uint64_t>> Afe4510Model::ParseBeatScript(std::istream& in,
                                                                   uint64_t start_ns) {
  std::vector<uint64_t> out;
  uint64_t at = start_ns;
  std::string line;
  while (std::getline(in, line)) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream fields(line);
    std::string field;
    while (fields >> field) {
      char* end = nullptr;
      const long ms = std::strtol(field.c_str(), &end, 10);
      if (end == field.c_str() || *end != '\0' || ms < 250 || ms > 3000) return std::nullopt;
      at += static_cast<uint64_t>(ms) * 1000000u;
      out.push_back(at);
    }
  }
  return out;
}

double Afe4510Model::PulseAt(uint64_t time_ns) const {
  std::lock_guard lock(mutex_);
  return PulseLocked(time_ns);
}

double Afe4510Model::PulseLocked(uint64_t time_ns) const {
  // Within a scripted run of beats (from 0.3 s before the first to 1 s
  // after the last) the light dips at each beat; elsewhere the sine, or
  // with a physiology source the beats its phase carries.
  constexpr uint64_t kBeforeNs = 300000000, kAfterNs = 1000000000;
  if (beats_.empty() || time_ns + kBeforeNs < beats_.front() ||
      time_ns > beats_.back() + kAfterNs) {
    if (physiology_source_) {
      // The blood's pulse: a dip at each beat, falling over an eighth of
      // the beat and recovering over a third, as a wrist's light does.
      const double since = beat_phase_ - std::floor(beat_phase_);
      auto dip = [](double x) {
        const double w = x < 0 ? 0.12 : 0.3;
        return std::exp(-0.5 * (x / w) * (x / w));
      };
      return 1.0 - 2.0 * std::min(dip(since) + dip(since - 1.0), 1.0);
    }
    return std::sin(2 * kPi * optics_.pulse_hz * static_cast<double>(time_ns) / 1e9);
  }
  auto it =
      std::lower_bound(beats_.begin(), beats_.end(), time_ns > kAfterNs ? time_ns - kAfterNs : 0);
  double dip = 0;
  for (; it != beats_.end() && *it <= time_ns + kBeforeNs; ++it) {
    dip += BeatDip((static_cast<double>(time_ns) - static_cast<double>(*it)) / 1e9);
  }
  return 1.0 - 2.0 * std::min(dip, 1.0);
}

// --- the wearer -----------------------------------------------------------------

void Afe4510Model::SetPhysiology(PhysiologySource source) {
  std::lock_guard lock(mutex_);
  physiology_source_ = std::move(source);
  physiology_ns_ = now_ns_;
}

Afe4510Model::Wavelength Afe4510Model::WavelengthOfPin(uint32_t pin) {
  switch (pin) {
    case 2:
      return Wavelength::kRed;
    case 3:
      return Wavelength::kInfrared;
    default:
      return Wavelength::kGreen;
  }
}

void Afe4510Model::SetSpo2Calibration(Spo2Calibration calibration) {
  std::lock_guard lock(mutex_);
  calibration_ = std::move(calibration);
  ratio_spo2_ = -1.0;
}

double RedDcForSpo2(double spo2_percent) {
  return 1.0 - kRedDcPerSpo2Point * std::max(0.0, kHealthySpo2 - spo2_percent);
}

double Afe4510Model::RatioForSpo2(const Spo2Calibration& curve, double spo2_percent,
                                  double dc_ratio) {
  // The curve falls over the reach: bisection.
  double lo = kLowestRatio, hi = kHighestRatio;
  if (spo2_percent >= curve(lo, dc_ratio)) return lo;
  if (spo2_percent <= curve(hi, dc_ratio)) return hi;
  for (int i = 0; i < 40; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (curve(mid, dc_ratio) > spo2_percent) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

void Afe4510Model::SetEdaMapping(EdaMapping mapping) {
  std::lock_guard lock(mutex_);
  eda_mapping_ = std::move(mapping);
}

int32_t Afe4510Model::EdaReading(double conductance_us, uint32_t index, double bias_ohm,
                                 const EdaMapping& mapping) {
  const double z = 1e6 / std::max(1e-3, conductance_us);
  const double i = z / std::sqrt(1.0 + kSkinReactance * kSkinReactance);
  const double q = kSkinReactance * i;
  const std::array<double, 2> raw = mapping ? mapping(i, q) : std::array<double, 2>{i, q};
  const double ohms_per_mv = bias_ohm * kPi / 1000.0 / 1.5 / 2.15;
  const double s = raw[0] / ohms_per_mv, c = raw[1] / ohms_per_mv;
  const double phase = (24.75 + 45.0 * (index % 8)) * kPi / 180.0;
  const double code =
      kEdaMidCodes + 2.0 * (s * std::sin(phase) + c * std::cos(phase)) * kEdaCodesPerMv;
  return static_cast<int32_t>(std::lround(std::clamp(code, 0.0, static_cast<double>(kFullScale))));
}

int32_t Afe4510Model::EdaCodeLocked(const Physiology& body) {
  const uint32_t index = eda_readings_++;
  if (!physiology_source_ || body.skin_conductance_us <= 0) return 200000;
  return EdaReading(body.skin_conductance_us, index, kBiasOhms[regs_[0][0xD5] & 0xFu],
                    eda_mapping_);
}

double Afe4510Model::RatioLocked(double dc_ratio) {
  if (std::fabs(physiology_.spo2_percent - ratio_spo2_) > 1e-3 ||
      std::fabs(dc_ratio - ratio_dc_) > 1e-3 * std::max(1.0, dc_ratio)) {
    ratio_spo2_ = physiology_.spo2_percent;
    ratio_dc_ = dc_ratio;
    ratio_ = calibration_ ? RatioForSpo2(calibration_, ratio_spo2_, ratio_dc_) : 0.5;
  }
  return ratio_;
}

void Afe4510Model::AdvancePhysiologyLocked(uint64_t time_ns) {
  if (!physiology_source_) {
    physiology_ = Physiology{};
    physiology_.heart_rate_bpm = 60.0 * optics_.pulse_hz;
    physiology_.perfusion_index = optics_.pulse_depth;
    return;
  }
  physiology_ = physiology_source_(time_ns);
  const double dt =
      time_ns > physiology_ns_ ? static_cast<double>(time_ns - physiology_ns_) / 1e9 : 0;
  physiology_ns_ = std::max(physiology_ns_, time_ns);
  const double breath_hz = std::max(0.0, physiology_.breathing_rate_bpm) / 60.0;
  breath_phase_ = std::fmod(breath_phase_ + dt * breath_hz, 1.0);
  // Sinus arrhythmia with the breath (or, in an apnoea, a slow 0.1 Hz
  // swing).
  const double swing = breath_hz > 0 ? std::sin(2 * kPi * breath_phase_)
                                     : std::sin(2 * kPi * 0.1 * static_cast<double>(time_ns) / 1e9);
  const double rr = std::max(0.25, 60.0 / std::max(20.0, physiology_.heart_rate_bpm) +
                                       physiology_.hrv_ms / 1000.0 * swing);
  beat_phase_ = std::fmod(beat_phase_ + dt / rr, 1024.0);
  ecg_trace_.heart_rate_bpm = static_cast<float>(60.0 / rr);
}

bool Afe4510Model::ecg_leads_on() const {
  std::lock_guard lock(mutex_);
  return leads_on_;
}

int32_t Afe4510Model::EcgCodeAt(uint64_t time_ns) const {
  std::lock_guard lock(mutex_);
  return EcgCodeLocked(time_ns);
}

int32_t Afe4510Model::EcgCodeLocked(uint64_t time_ns) const {
  if (time_ns < saturated_until_ns_) return kFullScale;
  const double t = static_cast<double>(time_ns) / 1e9;
  if (!leads_on_) {
    return static_cast<int32_t>(ecg_trace_.lead_off_codes + 2000.0 * std::sin(2 * kPi * 50.0 * t));
  }
  // One beat: P, Q, R, S and T waves as Gaussians (centre and width in
  // seconds from the beat's start), on a slow breathing wander.
  struct Wave {
    double centre, width, height;
  };
  static constexpr Wave kWaves[] = {{0.10, 0.020, 0.12},
                                    {0.20, 0.008, -0.12},
                                    {0.22, 0.010, 1.0},
                                    {0.24, 0.009, -0.22},
                                    {0.45, 0.040, 0.30}};
  const double beat = 60.0 / std::max(1.0f, ecg_trace_.heart_rate_bpm);
  const double phase =
      physiology_source_ ? (beat_phase_ - std::floor(beat_phase_)) * beat : std::fmod(t, beat);
  double v = 0.05 * std::sin(2 * kPi * 0.25 * t);
  // A wearer whose heart has stopped (the pulse stopped on the wrist) has
  // no beats on the ECG either.
  if (physiology_source_ && !physiology_.pulse)
    return static_cast<int32_t>(ecg_trace_.r_wave_codes * v);
  for (const Wave& w : kWaves) {
    const double d = (phase - w.centre) / w.width;
    v += w.height * std::exp(-0.5 * d * d);
  }
  return static_cast<int32_t>(ecg_trace_.r_wave_codes * v);
}

bool Afe4510Model::LeadDetectClockedLocked() const {
  constexpr uint32_t kClock = (1u << 1) | (1u << 22);
  return (regs_[0][0xD6] & kClock) == kClock;
}

void Afe4510Model::ApplyEcgEventLocked(const EcgEvent& event) {
  bool changed = false;
  switch (event.kind) {
    case EcgEventKind::kLeadOff:
    case EcgEventKind::kLeadOn: {
      const bool on = event.kind == EcgEventKind::kLeadOn;
      changed = on != leads_on_;
      leads_on_ = on;
      break;
    }
    case EcgEventKind::kSaturation:
      saturated_until_ns_ = event.at_ns + kSaturationNs;
      if (LeadDetectClockedLocked()) saturation_flag_ = true;
      changed = true;
      break;
  }
  // The status interrupt (SEL_INT code 7) with AC lead-on unmasked.
  const uint32_t sel_int = (regs_[0][0x0D] >> 5) & 0xFu;
  if (changed && LeadDetectClockedLocked() && sel_int == 7 && (regs_[0][0xB9] & (1u << 1)) == 0) {
    pulses_.push_back(event.at_ns);
  }
}

void Afe4510Model::PushFifoWords(const std::vector<uint32_t>& words) {
  std::lock_guard lock(mutex_);
  for (uint32_t word : words) {
    if (fifo_.size() >= kFifoWords) {
      overflow_ = true;
      break;
    }
    fifo_.push_back(word);
  }
}

bool Afe4510Model::Running() const {
  return regs_[0][0x1D] == 0xC00000 && (regs_[0][0x01] & (1u << 23)) == 0 && regs_[0][0x23] == 0;
}

uint64_t Afe4510Model::FramePeriodNs() const {
  uint32_t prf = regs_[0][0xC1] & 0xFFFF;
  if (prf == 0) prf = kDefaultPrf;
  const uint64_t rate = (regs_[0][0x0A] & 7u) == 2 ? 256000 : 819200;
  return std::max<uint64_t>(1, uint64_t{prf} * 1000000000ull / rate);
}

std::optional<uint64_t> Afe4510Model::NextEventTime() const {
  std::lock_guard lock(mutex_);
  std::optional<uint64_t> next;
  if (Running()) next = next_frame_ns_;
  if (!ecg_events_.empty() && (!next || ecg_events_.front().at_ns < *next)) {
    next = ecg_events_.front().at_ns;
  }
  return next;
}

uint32_t Afe4510Model::EncodeWord(int32_t value, uint32_t type_code, bool first,
                                  bool ambient_alert) const {
  const uint32_t mode = (regs_[0][0x90] >> 19) & 7u;
  const uint32_t fifo_mode = mode & 4u ? 3 : (mode & 2u ? 2 : (mode & 1u ? 1 : 0));
  uint32_t view = fifo_mode == 2 ? static_cast<uint32_t>(value / 2) & 0x3FFFFF
                                 : static_cast<uint32_t>(value) & 0x7FFFFF;
  const uint32_t tags = regs_[0][0x91];
  auto put = [&view](uint8_t bit, bool on) {
    if (on) {
      view |= 1u << bit;
    } else {
      view &= ~(1u << bit);
    }
  };
  if (tags & (1u << 4)) put(kOneBitTags[((tags >> 5) & 7u) % 6], first);
  if (tags & 1u) {
    const uint32_t id = ((tags >> 1) & 7u) % 6;
    if ((regs_[0][0x0A] & 7u) == 2) {
      put(kTwoBitTags[id][0], type_code & 1u);
      put(kTwoBitTags[id][1], type_code & 2u);
    } else {
      put(kOneBitTags[id], type_code & 1u);
    }
  }
  if (tags & (1u << 8)) put(kOneBitTags[((tags >> 9) & 7u) % 6], ambient_alert);
  if (fifo_mode == 2) return (view & 0x3FFFFF) | ((view >> 23) & 1u) << 22;
  return view;
}

void Afe4510Model::ProduceFrame(uint64_t time_ns) {
  const uint32_t sel_int = (regs_[0][0x0D] >> 5) & 0xFu;
  if (sel_int == 0) pulses_.push_back(time_ns);  // self-test: one pulse a frame
  if ((regs_[0][0x01] & (1u << 6)) == 0) return;
  AdvancePhysiologyLocked(time_ns);
  const Physiology& body = physiology_;
  const ContactEvent contact = ContactLocked(time_ns);
  const bool on_skin = contact.on_skin && body.on_skin;
  const bool pulse_on = on_skin && contact.pulse && body.pulse;
  const double pulse = pulse_on ? PulseLocked(time_ns) : 0.0;
  const double ambient = on_skin ? optics_.ambient_counts * std::max(0.0, body.ambient_scale)
                                 : optics_.off_skin_ambient_counts;
  const double coupling =
      on_skin ? optics_.counts_per_drive_code : optics_.off_skin_counts_per_drive_code;
  // Breathing: the baseline and the pulse's depth swing with the breath,
  // through the blood's flow (none once the pulse stops).
  const double breath =
      pulse_on && body.breathing_rate_bpm > 0
          ? std::max(0.0, body.breathing_depth) * std::sin(2 * kPi * breath_phase_)
          : 0.0;
  const double artefact =
      on_skin ? 2.0 * body.motion * (body.wrist_g[0] + body.wrist_g[1] + body.wrist_g[2]) : 0.0;
  // The pulse's depth per wavelength: the ratio of ratios from the red and
  // infrared DC of this frame's first red and infrared phases.
  auto phase_drive = [this](uint32_t i) {
    const uint32_t r2 = regs_[1][0x21 + 8 * i];
    return static_cast<double>((r2 & 0xFF) + ((r2 >> 8) & 0xFF));
  };
  double red_drive = 0, ir_drive = 0;
  for (uint32_t i = 0; i < 24; ++i) {
    const uint32_t r1 = regs_[1][0x20 + 8 * i];
    if (r1 == 0x800000) continue;
    const Wavelength w = WavelengthOfPin(PhasePin(r1));
    if (w == Wavelength::kRed && red_drive == 0) red_drive = phase_drive(i);
    if (w == Wavelength::kInfrared && ir_drive == 0) ir_drive = phase_drive(i);
  }
  // Haemoglobin that has given up its oxygen absorbs more of the red light
  // (the infrared barely changes): the red DC falls with the saturation.
  const double red_dc = physiology_source_ && on_skin ? RedDcForSpo2(body.spo2_percent) : 1.0;
  const double ratio =
      RatioLocked(red_drive > 0 && ir_drive > 0 ? ir_drive / (red_drive * red_dc) : 1.0);
  const double pi = std::max(0.0, body.perfusion_index);
  auto depth_of = [&](Wavelength w) {
    switch (w) {
      case Wavelength::kRed:
        return ratio * pi;
      case Wavelength::kInfrared:
        return pi;
      case Wavelength::kGreen:
        break;
    }
    return pi;
  };
  std::vector<std::pair<int32_t, uint32_t>> words;  // value, type
  bool saturated = false;
  // `optical` false runs the EDA steps alone.
  auto add_phases = [&](uint32_t phases, bool optical) {
    for (uint32_t i = 0; i < phases && i < 24; ++i) {
      const uint32_t r1 = regs_[1][0x20 + 8 * i];
      const uint32_t r2 = regs_[1][0x21 + 8 * i];
      const uint32_t r7 = regs_[1][0x26 + 8 * i];
      if (r1 == 0x800000) {
        // An open input in air.
        const int32_t eda = EdaCodeLocked(body);
        words.emplace_back(!on_skin ? 0
                           : physiology_source_ && body.skin_conductance_us > 0
                               ? eda
                               : eda + static_cast<int32_t>(1000 * pulse),
                           kGsrCode);
        continue;
      }
      if (!optical) continue;
      const double drive = (r2 & 0xFF) + ((r2 >> 8) & 0xFF);
      const uint32_t tias = ((r7 >> 3) & 3u) + 1;
      // Ambient steps (register 7 bits 5-6: 1 before the LED step, 2 also
      // after it) read the ambient light alone, once per amplifier.
      const uint32_t ambient_steps = (r7 >> 5) & 3u;
      auto add_ambient = [&] {
        for (uint32_t k = 0; k < tias; ++k) {
          words.emplace_back(static_cast<int32_t>(ambient), kPpgCode);
        }
      };
      if (ambient_steps >= 1) add_ambient();
      // A wearer's perfusion index is the pulse's peak-to-peak over DC.
      const double swing = physiology_source_ ? 0.5 : 1.0;
      const double depth = swing * depth_of(WavelengthOfPin(PhasePin(r1))) * (1.0 + breath);
      const double dc = coupling * drive * (1.0 + breath + artefact) *
                        (WavelengthOfPin(PhasePin(r1)) == Wavelength::kRed ? red_dc : 1.0);
      for (uint32_t k = 0; k < tias; ++k) {
        double v = std::max(0.0, ambient + dc * (1.0 + depth * pulse));
        if (v > kFullScale) {
          v = kFullScale;
          saturated = true;
        }
        words.emplace_back(static_cast<int32_t>(v), kPpgCode);
      }
      if (ambient_steps == 2) add_ambient();
    }
  };
  if ((regs_[0][0x0A] & 7u) == 2) {
    // A frame (one PRF period) runs the slot layout once per cycle of 250 us
    // slots. The ECG decimator gives one word per `ECG slots per sample`
    // conversions (0xC4 bits 4-9), which may span frames; the phases run
    // once every `PPG decimation` frames (0xC5 bits 18-23). The ECG words
    // come before the BIA words of a frame.
    const uint32_t count = (regs_[0][0xC4] & 0xFu) + 1;
    const uint32_t ecg_per_sample = ((regs_[0][0xC4] >> 4) & 0x3Fu) + 1;
    const uint64_t total = FramePeriodNs() / 250000;
    const uint32_t per_cycle =
        static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(total, 1), count));
    const uint64_t cycles = std::max<uint64_t>(1, total / per_cycle);
    bool ppg = false;
    for (uint64_t c = 0; c < cycles; ++c) {
      for (uint32_t s = 0; s < per_cycle; ++s) {
        const uint32_t reg = s < 8 ? regs_[0][0xC2] : regs_[0][0xC3];
        const uint32_t code = (reg >> (3 * (s % 8))) & 7u;
        if (code == 1 && ++ecg_conversions_ >= ecg_per_sample) {
          ecg_conversions_ = 0;
          words.emplace_back(EcgCodeLocked(time_ns), kEcgCode);
        }
        if (code == 2) ppg = true;
      }
    }
    // BIA: one word per BIA slot of the layout a frame.
    for (uint32_t s = 0; s < count; ++s) {
      const uint32_t reg = s < 8 ? regs_[0][0xC2] : regs_[0][0xC3];
      if (((reg >> (3 * (s % 8))) & 7u) == 3) words.emplace_back(5000, kBiaCode);
    }
    if (ppg && PpgFrameDueLocked()) add_phases(((regs_[0][0xC5] >> 5) & 0xFu), true);
  } else {
    // The EDA step runs every frame, the optical phases once every PPG
    // decimation frames.
    add_phases((regs_[0][0x88] & 0x1Fu) + 1, PpgFrameDueLocked());
  }
  for (size_t i = 0; i < words.size(); ++i) {
    if (fifo_.size() >= kFifoWords) {
      overflow_ = true;
      break;
    }
    fifo_.push_back(EncodeWord(words[i].first, words[i].second, i == 0,
                               saturated && words[i].second == kPpgCode));
  }
  const uint32_t threshold = ((regs_[0][0x42] >> 6) & 0x1FFu) + 1;
  // FIFO ready: a pulse at every frame that leaves the threshold reached.
  if (fifo_.size() >= threshold && (sel_int == 6 || sel_int == 7)) {
    ready_signalled_ = true;
    pulses_.push_back(time_ns);
  }
}

bool Afe4510Model::PpgFrameDueLocked() {
  const uint32_t decimation = ((regs_[0][0xC5] >> 18) & 0x3Fu) + 1;
  if (++ppg_frames_ < decimation) return false;
  ppg_frames_ = 0;
  return true;
}

bool Afe4510Model::HasPendingPulses() const {
  std::lock_guard lock(mutex_);
  return !pulses_.empty();
}

void Afe4510Model::AdvanceTo(uint64_t time_ns, bool emit) {
  InterruptLine line;
  std::vector<uint64_t> pulses;
  {
    std::lock_guard lock(mutex_);
    if (time_ns < now_ns_) time_ns = now_ns_;
    // Frames and electrode events in time order (an event first on a tie).
    for (;;) {
      const bool frame_due = Running() && next_frame_ns_ <= time_ns;
      const bool event_due = !ecg_events_.empty() && ecg_events_.front().at_ns <= time_ns;
      if (event_due && (!frame_due || ecg_events_.front().at_ns <= next_frame_ns_)) {
        const EcgEvent event = ecg_events_.front();
        ecg_events_.pop_front();
        ApplyEcgEventLocked(event);
      } else if (frame_due) {
        ProduceFrame(next_frame_ns_);
        next_frame_ns_ += FramePeriodNs();
      } else {
        break;
      }
    }
    now_ns_ = time_ns;
    if (!line_ || !emit) return;
    line = line_;
    pulses.swap(pulses_);
  }
  for (uint64_t at : pulses) line(at);
}

uint32_t Afe4510Model::ReadRegisterLocked(uint8_t address) {
  switch (address) {
    case 0x28:
      return (Reg(address) & ~(0x1FFFu << 7)) | (uint32_t{design_id_} & 0x1FFF) << 7;
    case 0x6D: {
      const size_t count = fifo_.size();
      const uint32_t pointer = count == 0 ? kFifoWords - 1 : static_cast<uint32_t>(count - 1);
      return pointer | (overflow_ ? 1u << 10 : 0u);
    }
    case 0xB6:
      return leads_on_ ? ecg_trace_.lead_on_amplitude & 0xFFFFFF
                       : ecg_trace_.lead_off_amplitude & 0xFFFFFF;
    case 0xBC: {
      const uint32_t threshold = ((regs_[0][0x42] >> 6) & 0x1FFu) + 1;
      uint32_t status = fifo_.size() >= threshold ? 1u << 3 : 0u;
      if (LeadDetectClockedLocked()) {
        if (leads_on_) status |= 1u << 1;
        if (saturation_flag_) status |= 1u << 6;
        saturation_flag_ = false;
      }
      return status;
    }
    default:
      return Reg(address);
  }
}

void Afe4510Model::WriteRegisterLocked(uint8_t address, uint32_t value) {
  value &= 0xFFFFFF;
  if (address == 0x00) {
    if (value & (1u << 3)) ResetLocked();
    regs_[0][0x00] = value & ~(1u << 3);
    return;
  }
  if (address == 0xFF) return;
  const bool was_running = Running();
  const bool fifo_was_on = (regs_[0][0x01] & (1u << 6)) != 0;
  Reg(address) = value;
  if (address == 0x01 && fifo_was_on && (value & (1u << 6)) == 0) {
    fifo_.clear();
    eda_readings_ = 0;
    overflow_ = false;
    ready_signalled_ = false;
  }
  if (!was_running && Running()) {
    next_frame_ns_ = now_ns_ + FramePeriodNs();
    ecg_conversions_ = 0;
    ppg_frames_ = 0;
    eda_readings_ = 0;
  }
}

void Afe4510Model::Transfer(const uint8_t* tx, uint8_t* rx, size_t size, bool end) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < size; ++i) {
    const uint8_t in = tx != nullptr ? tx[i] : 0;
    uint8_t out = 0;
    if (!in_session_) {
      in_session_ = true;
      address_ = in;
      byte_index_ = 0;
      pending_value_ = 0;
      outgoing_left_ = 0;
    } else {
      // The FIFO reads the same in either mode.
      const bool read_mode = ((regs_[0][0x00] & 1u) != 0 && address_ != 0x00) || address_ == 0xFF;
      if (read_mode) {
        if (outgoing_left_ == 0) {
          if (address_ == 0xFF) {
            const uint32_t mode = (regs_[0][0x90] >> 19) & 7u;
            outgoing_left_ = mode != 0 ? 4 : 3;
            outgoing_ = 0;
            if (!fifo_.empty()) {
              outgoing_ = fifo_.front();
              fifo_.pop_front();
              const uint32_t threshold = ((regs_[0][0x42] >> 6) & 0x1FFu) + 1;
              if (fifo_.size() < threshold) ready_signalled_ = false;
            }
          } else {
            outgoing_ = ReadRegisterLocked(address_++);
            outgoing_left_ = 3;
          }
        }
        --outgoing_left_;
        out = static_cast<uint8_t>(outgoing_ >> (8 * outgoing_left_));
      } else {
        pending_value_ = (pending_value_ << 8) | in;
        if (++byte_index_ == 3) {
          WriteRegisterLocked(address_, pending_value_);
          if (address_ != 0xFF) ++address_;
          byte_index_ = 0;
          pending_value_ = 0;
        }
      }
    }
    if (rx != nullptr) rx[i] = out;
  }
  if (end) in_session_ = false;
}

pw::Status Afe4510SpiInitiator::DoWriteRead(pw::ConstByteSpan write, pw::ByteSpan read) {
  const size_t size = std::max(write.size(), read.size());
  std::vector<uint8_t> tx(size, 0);
  std::vector<uint8_t> rx(size, 0);
  std::copy_n(reinterpret_cast<const uint8_t*>(write.data()), write.size(), tx.begin());
  model_.Transfer(tx.data(), rx.data(), size, true);
  std::copy_n(rx.begin(), read.size(), reinterpret_cast<uint8_t*>(read.data()));
  return pw::OkStatus();
}

// --- the host image's chip ------------------------------------------------------

namespace {

// The model on the simulated IOM, its time from the virtual clock: an alarm
// at every frame produces it (and pulses the interrupt pad when the FIFO
// reaches its threshold).
class AfeOnIom final : public am_sim::SpiTargetModel {
 public:
  explicit AfeOnIom(Afe4510Model& model) : model_(model) {
    if (const char* script = std::getenv("VEK_SIM_AFE_SCRIPT"); script != nullptr && *script) {
      script_path_ = script;
    }
    if (const char* beats = std::getenv("VEK_SIM_AFE_BEATS"); beats != nullptr && *beats) {
      beats_path_ = beats;
    }
    alarm_ = hostsim::VirtualClock::Get().CreateAlarm([this] { OnAlarm(); });
  }

  void SetInterruptPin(uint32_t pin) {
    model_.SetInterruptLine([pin](uint64_t) { am_sim::GpioPulse(pin, true); });
  }

  void Transfer(const uint8_t* tx, uint8_t* rx, uint32_t size, bool end) override {
    // The chip's time is the bus's: frames due by now are in the FIFO (the
    // line is raised from the alarm, outside the bus).
    if (!in_session_) {
      const uint64_t now_ns = SimTicksToNs(hostsim::VirtualClock::Get().Now());
      PollScript(now_ns);
      model_.AdvanceTo(now_ns, false);
    }
    in_session_ = !end;
    model_.Transfer(tx, rx, size, end);
    if (end) Rearm();
  }

 private:
  // Takes the contact script when its file has appeared (then removes it),
  // its times counted from now.
  void PollScript(uint64_t now_ns) {
    if (now_ns < next_poll_ns_) return;
    next_poll_ns_ = now_ns + kScriptPollNs;
    PollBeats(now_ns);
    if (script_path_.empty()) return;
    const std::string path = vek::pathroot::Resolve(script_path_);
    std::ifstream file(path);
    if (!file) return;
    const auto events = Afe4510Model::ParseContactScript(file, now_ns);
    file.close();
    std::remove(path.c_str());
    if (!events.has_value()) {
      std::fprintf(stderr, "AFE contact script %s: not a script, ignored\n", script_path_.c_str());
      return;
    }
    std::fprintf(stderr, "AFE contact script %s: %zu changes, playing from %.3f s\n",
                 script_path_.c_str(), events->size(), static_cast<double>(now_ns) / 1e9);
    model_.ScriptContact(*events);
  }

  // Takes the beat script when its file has appeared (then removes it), the
  // first beat one interval from now.
  void PollBeats(uint64_t now_ns) {
    if (beats_path_.empty()) return;
    const std::string path = vek::pathroot::Resolve(beats_path_);
    std::ifstream file(path);
    if (!file) return;
    const auto beats = Afe4510Model::ParseBeatScript(file, now_ns);
    file.close();
    std::remove(path.c_str());
    if (!beats.has_value()) {
      std::fprintf(stderr, "AFE beat script %s: not a script, ignored\n", beats_path_.c_str());
      return;
    }
    std::fprintf(stderr, "AFE beat script %s: %zu beats, playing\n", beats_path_.c_str(),
                 beats->size());
    model_.ScriptBeats(*beats);
  }

  void OnAlarm() {
    const uint64_t now_ns = SimTicksToNs(hostsim::VirtualClock::Get().Now());
    PollScript(now_ns);
    model_.AdvanceTo(now_ns);
    Rearm();
  }

  void Rearm() {
    const std::optional<uint64_t> next = model_.NextEventTime();
    if (!next.has_value()) return;
    auto& clock = hostsim::VirtualClock::Get();
    const uint64_t at = model_.HasPendingPulses() ? clock.Now() : SimNsToTicksUp(*next);
    clock.SetAlarm(alarm_, std::max(clock.Now(), at));
  }

  static constexpr uint64_t kScriptPollNs = 100'000'000;
  Afe4510Model& model_;
  bool in_session_ = false;
  std::string script_path_;
  std::string beats_path_;
  uint64_t next_poll_ns_ = 0;
  hostsim::VirtualClock::AlarmId alarm_;
};

}  // namespace

Afe4510Model& SimulatedAfe4510() {
  static Afe4510Model model;
  return model;
}

void AttachSimulatedAfe4510(uint32_t interrupt_pin) {
  static AfeOnIom chip(SimulatedAfe4510());
  chip.SetInterruptPin(interrupt_pin);
  SimulatedAfe4510().PowerOnReset();
  // On the wrist the skin shuts out most of the room's light and returns
  // the LEDs' at worn levels; off it the room's light comes in.
  Afe4510Model::Optics optics;
  optics.counts_per_drive_code = 14000.0f;
  optics.ambient_counts = 2000.0f;
  optics.off_skin_ambient_counts = 20000.0f;
  SimulatedAfe4510().SetOptics(optics);
  am_sim::IomAttachSpiModel(kSimAfeIom, &chip);
}

}  // namespace vek::device::palvine::host
