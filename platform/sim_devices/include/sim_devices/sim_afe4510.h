#pragma once

// A register-level model of the AFE4510 optical front end (host builds
// only), for the host image and the front end's tests.
//
// What it models: 24-bit registers on pages 0 and 1 (register 0x1F selects
// the page), the read/write mode bit of register 0x00 and its software
// reset (bit 3), the design id 304 in register 0x28, and a 384-word FIFO
// that fills at the programmed PRF (register 0xC1, on the clock of the
// acquisition mode in register 0x0A) while the timing engine runs (0x1D,
// 0x01 bit 23) and the FIFO is on (0x01 bit 6). A frame holds one word per
// amplifier of every active phase (page 1, 0x88 gives the count) in the
// optical mode, the optical phases once every PPG decimation (0xC5 bits
// 18-23) frames and the EDA step every frame; in the mixed mode the slot
// layout (0xC2-0xC4) repeats in
// 250 us slots over the frame, one ECG word per ECG slots-per-sample
// conversions, one word per BIA slot of the layout a frame, and the phases
// once every PPG decimation (0xC5) frames. Words carry the tags the driver programs in
// 0x91 (frame sync, data type, ambient saturation) in the FIFO mode of
// 0x90. Photodiode values come from the LED drive, the coupling, the
// ambient light and a pulse, saturating at full scale; a phase with ambient
// steps (register 7 bits 5-6) reads the ambient light alone before (and,
// with 2, also after) its LED step. The read pointer is
// 0x6D (bit 10: overflow, set when frames arrive at a full FIFO). The
// interrupt line pulses at every frame that leaves the FIFO at or above the
// threshold (0x42) with a FIFO interrupt selected in SEL_INT (0x0D), and on every frame with the
// self-test selection (code 0).
//
// On the SPI bus a transfer's first byte is the register address; the
// following bytes are read (most significant first) or written according
// to the mode bit; the FIFO (0xFF) reads in either mode. Time is given by its owner (AdvanceTo).
//
// The electrodes: ECG words follow a scripted trace (a beating heart while
// the leads touch the skin, the input drifting towards the rail with mains
// hum when they do not, full scale while the amplifier saturates). With the
// AC lead detector clocked (0xD6 bits 1 and 22), the soft-interrupt status
// 0xBC carries the AC lead-on flag (bit 1) and a saturation flag (bit 6,
// cleared by the read); a contact change or a saturation pulses the line
// when the status interrupt is selected (SEL_INT code 7) and AC lead-on is
// unmasked (0xB9 bit 1). 0xB6 reads the AC lead amplitude.
//
// Skin contact: on the wrist the photodiodes see the LED light coupled
// through the skin with the pulse on it, and the EDA step reads the skin's
// conductance; taken off, only a little stray LED light and the room's
// light reach them, without a pulse, and the EDA step reads an open input.
// Contact changes come from a script (times and on/off, or a pulse that
// stops on the wrist), for tests and for the host image (a script file
// named by VEK_SIM_AFE_SCRIPT).
//
// Beats: by default the pulse is a sine at `pulse_hz`. Scripted beat times
// (for tests, and for the host image a file of RR intervals named by
// VEK_SIM_AFE_BEATS) replace it while they last: each beat a fast dip and
// a slower recovery of the coupled light, centred on the beat's time.
//
// The light per wavelength: each LED pin carries one emitter (pin 1 green,
// pin 2 red, pin 3 infrared: the board wires each LED to the pin of its
// kind, e.g. the green LED 4, the red LED 6, the infrared 7 and 10; a
// phase's pin is its first channel in phase register 1). The light an LED
// step reads is the ambient plus DC x (1 + depth x pulse), DC being the
// coupling times the drive and the pulse -1..1. The depths come from the
// wearer's state (Physiology): the infrared depth is half the perfusion
// index (its peak-to-peak), the red depth R times it, R being
// the red/infrared ratio of ratios that the SpO2 calibration given to the
// model maps to the state's SpO2 (RatioForSpo2; the host image gives it
// the SpO2 engine's, EngineSpo2Calibration; without one R is 0.5), and
// green as deep as infrared. The red DC falls by 0.3 % for each point of
// the state's SpO2 under 97 % (deoxygenated blood absorbs more red; the
// ratio R is taken against the DC ratio that gives), so a desaturation
// moves the red/infrared DC ratio too. Breathing swings the DC (baseline
// modulation) and the depths (amplitude modulation) by the breathing depth
// at the breathing rate, through the blood's flow (not once the pulse has
// stopped); the heart rate varies with it by the state's
// variability (sinus arrhythmia, RR +/- hrv_ms). Motion adds an artefact
// (a fraction of the DC) to every LED step. Without a physiology source
// the state is the optics' own (a pulse at `pulse_hz` of depth
// `pulse_depth`, SpO2 98 %, no breathing); with one, the pulse's and the
// breath's phases are carried from frame to frame, and the ECG trace beats
// with the light's pulse (its rate and variability), not at all once the
// state's pulse has stopped.
//
// The EDA step: with the state's skin conductance G given, the electrodes
// see the skin as a resistance with a capacitive reactance of 15 % of it
// (|Z| = 1e6 / G ohms), through the electrodes' transfer (SetEdaMapping;
// the host image gives the inverse of the board's per-subject calibration).
// The step's readings sample the excitation at 24.75 deg + k x 45 deg, k
// the reading's index modulo 8 since the timing engine started: reading k
// is 1,000,000 codes plus 2 x (S sin + C cos) of that phase in millivolts
// of the 21-bit converter (1200 mV full scale), S and C being the two
// components over the bias's scale, R x pi / 1000 / 1.5 / 2.15 ohms a
// millivolt (R the bias resistance selected in 0xD5 bits 0-3). Without a
// conductance the step reads a fixed level with the pulse on it.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <istream>
#include <mutex>
#include <optional>
#include <vector>

#include "pw_spi/initiator.h"

namespace vek::device::palvine::host {

class Afe4510Model {
 public:
  static constexpr uint16_t kDesignId = 304;
  static constexpr size_t kFifoWords = 384;
  using InterruptLine = std::function<void(uint64_t time_ns)>;

  struct Optics {
    float counts_per_drive_code = 2000.0f;  // coupling
    float ambient_counts = 50000.0f;
    float pulse_depth = 0.02f;
    float pulse_hz = 1.2f;
    // Off the wrist.
    float off_skin_counts_per_drive_code = 10.0f;
    float off_skin_ambient_counts = 1000.0f;
  };
  struct ContactEvent {
    uint64_t at_ns;
    bool on_skin;
    // On the wrist: whether the blood still pulses under the LEDs (a
    // stopped pulse leaves the light steady).
    bool pulse = true;
  };

  // The wearer at a moment, as the light and the electrodes see it.
  struct Physiology {
    double heart_rate_bpm = 72.0;
    // Beat-to-beat variability: RR swings by +/- this with each breath.
    double hrv_ms = 0.0;
    double spo2_percent = 98.0;
    // The perfusion index: the infrared pulse's peak-to-peak over its DC,
    // e.g. 0.02 for 2 %.
    double perfusion_index = 0.02;
    // Breaths a minute (0: none, an apnoea) and their depth: the fraction
    // by which a breath swings the DC and the pulse's depth.
    double breathing_rate_bpm = 0.0;
    double breathing_depth = 0.0;
    // The room's light on the skin, times the optics' worn ambient.
    double ambient_scale = 1.0;
    // The motion artefact: the light the band and the blood under it let
    // through follows the wrist's movement, `motion` of the DC for each
    // half g of `wrist_g`, the wrist's acceleration away from the gravity
    // of its still pose (g on x, y and z, added up).
    double motion = 0.0;
    double wrist_g[3] = {0.0, 0.0, 0.0};
    // Off the wrist, or on it with the pulse stopped (beside the contact
    // script: both must be on with a pulse).
    bool on_skin = true;
    bool pulse = true;
    // The skin's conductance between the EDA electrodes (µS; 0: not
    // given, the EDA step reads its fixed level).
    double skin_conductance_us = 0.0;
  };
  using PhysiologySource = std::function<Physiology(uint64_t time_ns)>;
  // SpO2 (%) read from a ratio of ratios R with the infrared DC
  // `dc_ratio` times the red; falling with R.
  using Spo2Calibration = std::function<double(double r, double dc_ratio)>;
  enum class Wavelength : uint8_t { kGreen, kRed, kInfrared };
  // The components the electrodes give (before the board's calibration)
  // for the skin's impedance `i` (resistance) and `q` (reactance), in ohms.
  using EdaMapping = std::function<std::array<double, 2>(double i, double q)>;

  // The ECG trace of the words (ADC codes).
  struct EcgTrace {
    float heart_rate_bpm = 72.0f;
    float r_wave_codes = 40000.0f;
    float lead_off_codes = 3000000.0f;
    // The AC lead amplitude (0xB6) with and without contact.
    uint32_t lead_on_amplitude = 1200;
    uint32_t lead_off_amplitude = 90000;
  };
  // Scripted electrode events at absolute times. A saturation holds the
  // amplifier at full scale for kSaturationNs.
  enum class EcgEventKind : uint8_t { kLeadOff, kLeadOn, kSaturation };
  struct EcgEvent {
    uint64_t at_ns;
    EcgEventKind kind;
  };
  static constexpr uint64_t kSaturationNs = 200000000;

  Afe4510Model();

  // Registers to their reset values, the FIFO emptied, time kept.
  void PowerOnReset();
  // One piece of a chip-select session; `end` closes it.
  void Transfer(const uint8_t* tx, uint8_t* rx, size_t size, bool end);
  // Produces the frames due by `time_ns` and pulses the interrupt line
  // (with `emit` false the pulses wait for the next call that emits).
  void AdvanceTo(uint64_t time_ns, bool emit = true);
  bool HasPendingPulses() const;
  // The next time something happens on its own (a frame), if running.
  std::optional<uint64_t> NextEventTime() const;

  void SetInterruptLine(InterruptLine line);
  void SetDesignId(uint16_t id);
  void SetOptics(const Optics& optics);
  uint32_t Register(uint8_t page, uint8_t address) const;
  void SetRegister(uint8_t page, uint8_t address, uint32_t value);
  size_t fifo_words() const;
  // Puts raw words at the end of the FIFO (tests).
  void PushFifoWords(const std::vector<uint32_t>& words);
  uint64_t now_ns() const;

  void SetEcgTrace(const EcgTrace& trace);
  // Adds events (kept in time order); the leads start on.
  void ScriptEcgEvents(const std::vector<EcgEvent>& events);
  bool ecg_leads_on() const;

  // Adds contact changes (kept in time order); the watch starts on the wrist
  // with a pulse.
  void ScriptContact(const std::vector<ContactEvent>& events);
  bool OnSkinAt(uint64_t time_ns) const;
  // Worn with a pulse (not stopped by the script).
  bool HasPulseAt(uint64_t time_ns) const;
  // A contact script: one change a line, "<seconds> on", "<seconds> off" or
  // "<seconds> nopulse" (on the wrist, the pulse stopped) ('#' starts a
  // comment), times from `start_ns` and not going back; nothing when a line
  // is not of that form.
  static std::optional<std::vector<ContactEvent>> ParseContactScript(std::istream& in,
                                                                     uint64_t start_ns);
  // Adds beat times (kept in order); near them the pulse follows the beats.
  void ScriptBeats(const std::vector<uint64_t>& beat_ns);
  // A beat script: RR intervals in milliseconds (250-3000), any number a
  // line ('#' starts a comment); the first beat comes one interval after
  // `start_ns`. Nothing when a field is not such an interval.
  static std::optional<std::vector<uint64_t>> ParseBeatScript(std::istream& in, uint64_t start_ns);
  // The pulse at `time_ns` on the wrist, -1..1.
  double PulseAt(uint64_t time_ns) const;

  // The trace's code at `time_ns` as the electrodes stand.
  int32_t EcgCodeAt(uint64_t time_ns) const;

  // The wearer's state from now on (null: the optics' own).
  void SetPhysiology(PhysiologySource source);
  // The emitter on an LED pin (1-based; unknown pins are green).
  static Wavelength WavelengthOfPin(uint32_t pin);
  void SetSpo2Calibration(Spo2Calibration calibration);
  // The electrodes' transfer (null: the skin's impedance as it is).
  void SetEdaMapping(EdaMapping mapping);
  // The EDA step's `index`th reading (0-7, the excitation's phase) for a
  // skin of `conductance_us` under a bias of `bias_ohm` and `mapping`.
  static int32_t EdaReading(double conductance_us, uint32_t index, double bias_ohm,
                            const EdaMapping& mapping);
  // The ratio of ratios (0.2-1.6) that `calibration` reads as
  // `spo2_percent` (clamped to what the curve reaches there) with the
  // infrared DC `dc_ratio` times the red.
  static double RatioForSpo2(const Spo2Calibration& calibration, double spo2_percent,
                             double dc_ratio);

 private:
  bool Running() const;
  uint64_t FramePeriodNs() const;
  void ResetLocked();
  void ProduceFrame(uint64_t time_ns);
  uint32_t EncodeWord(int32_t value, uint32_t type_code, bool first, bool ambient_alert) const;
  uint32_t ReadRegisterLocked(uint8_t address);
  void WriteRegisterLocked(uint8_t address, uint32_t value);
  uint32_t& Reg(uint8_t address);
  int32_t EcgCodeLocked(uint64_t time_ns) const;
  bool LeadDetectClockedLocked() const;
  bool OnSkinLocked(uint64_t time_ns) const;
  // The contact change in force at `time_ns` (worn with a pulse before any).
  ContactEvent ContactLocked(uint64_t time_ns) const;
  void ApplyEcgEventLocked(const EcgEvent& event);
  double PulseLocked(uint64_t time_ns) const;
  // Counts a frame towards the next run of the optical phases.
  bool PpgFrameDueLocked();
  // The state at `time_ns`, the pulse's and the breath's phases carried to
  // it.
  void AdvancePhysiologyLocked(uint64_t time_ns);
  double RatioLocked(double dc_ratio);
  // The next EDA reading of a wearer on the wrist.
  int32_t EdaCodeLocked(const Physiology& body);

  mutable std::mutex mutex_;
  std::array<std::array<uint32_t, 256>, 2> regs_{};
  uint16_t design_id_ = kDesignId;
  std::deque<uint32_t> fifo_;
  bool overflow_ = false;
  bool ready_signalled_ = false;
  // Mixed mode: ECG conversions towards the next ECG word, frames towards
  // the next pass through the phases.
  uint32_t ecg_conversions_ = 0;
  uint32_t ppg_frames_ = 0;
  // EDA readings since the timing engine started (the excitation's phase).
  uint32_t eda_readings_ = 0;
  EdaMapping eda_mapping_;
  // The electrodes.
  EcgTrace ecg_trace_;
  std::deque<EcgEvent> ecg_events_;
  std::vector<ContactEvent> contact_;  // in time order
  std::vector<uint64_t> beats_;        // in time order
  bool leads_on_ = true;
  bool saturation_flag_ = false;
  uint64_t saturated_until_ns_ = 0;
  uint64_t now_ns_ = 0;
  uint64_t next_frame_ns_ = 0;
  Optics optics_;
  PhysiologySource physiology_source_;
  Spo2Calibration calibration_;
  Physiology physiology_;
  // Cycles of the pulse and of the breath, at physiology_ns_.
  double beat_phase_ = 0.0;
  double breath_phase_ = 0.0;
  uint64_t physiology_ns_ = 0;
  // RatioForSpo2 for the last SpO2 and DC ratio asked.
  double ratio_spo2_ = -1.0;
  double ratio_dc_ = -1.0;
  double ratio_ = 0.5;
  InterruptLine line_;
  std::vector<uint64_t> pulses_;
  // The session in progress.
  bool in_session_ = false;
  uint8_t address_ = 0;
  uint32_t byte_index_ = 0;
  uint32_t pending_value_ = 0;
  uint32_t outgoing_ = 0;
  uint32_t outgoing_left_ = 0;
};

// The model as a SPI initiator (full-duplex transfers, one session each).
class Afe4510SpiInitiator : public pw::spi::Initiator {
 public:
  explicit Afe4510SpiInitiator(Afe4510Model& model) : model_(model) {}

 private:
  pw::Status DoConfigure(const pw::spi::Config&) override { return pw::OkStatus(); }
  pw::Status DoWriteRead(pw::ConstByteSpan write, pw::ByteSpan read) override;
  Afe4510Model& model_;
};

// The host image's front end: the model on IOM 2 with its interrupt on the
// pad the board gives, driven by the virtual clock.
inline constexpr uint32_t kSimAfeIom = 2;
Afe4510Model& SimulatedAfe4510();
void AttachSimulatedAfe4510(uint32_t interrupt_pin);

// The SpO2 engine's regression for a clean, still pulse (perfect
// correlations between the wavelengths, the infrared/red AC slope
// dc_ratio / R, no perfusion correction), from the wellness library
// (library sim_afe4510_spo2).
double EngineSpo2Calibration(double r, double dc_ratio);

// The red DC of a wearer at `spo2_percent` against a healthy wearer's (the
// infrared's): 0.3 % less for each point under 97 %.
double RedDcForSpo2(double spo2_percent);

// The board's electrodes: the inverse of the continuous EDA sensor's
// per-subject calibration, so that the sensor's mapped (i, q) is the skin's
// impedance (library sim_afe4510_spo2).
std::array<double, 2> BoardEdaMapping(double i, double q);

}  // namespace vek::device::palvine::host
