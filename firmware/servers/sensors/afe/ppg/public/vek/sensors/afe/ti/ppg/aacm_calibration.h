#pragma once

// Calibration companions of the PPG sensor on the AFE4510.
//
// AACM calibration: while the loaded operation asks for it (a phase with
// tag 7), the manager's dynamic handler takes the PPG frames over (they are
// not published), runs four stages of five frames at the TIA gains 142k,
// 166k, 200k and 250k over two phases (without and with one LED offset DAC
// step), measures the AACM gain word of each stage and the channel offset of
// each TIA, and at the next calibration request writes them to
// CHANNEL_OFFSET_TIA1TO2 (0x93), CHANNEL_OFFSET_TIA3TO4 (0x94) and
// CONFIG_GAIN_CALIB (0xA0-0xA3). Registry: "aacm_calib_handler" of the PPG
// sensor's node (0: none, 1: dynamic; other values are refused with 9).
//
// The PPG calibration adapter reads the optics' factory data below
// "/fac_cal/algo/ppg": "pd"/"vendor" ("OSRAM" or "LEXTAR", exactly) and
// "rlp"/"rlp" (52 floats).
//
// Everything runs on the front end's worker with the PPG sensor.

#include <array>
#include <cstdint>
#include <variant>

#include "vek/sensors/afe/ti/phase_manager.h"
#include "vek/sensors/afe/ti/sample_cache.h"
#include "vek/sensors/io.h"
#include "vud/vud_err.h"
#include "vud/vud_registry.h"

namespace vek::sensors::afe::ti {

class AacmCalibrationEventListener {
 public:
  virtual ~AacmCalibrationEventListener() = default;
  virtual void OnAacmCalibrationStart() = 0;
  virtual void OnAacmCalibrationStageCompleted() = 0;
  virtual void OnAacmCalibrationStop() = 0;
};

namespace gen2::aacm_calibration {

inline constexpr uint16_t kPhaseTagAacmCalibration = 1u << 7;
inline constexpr std::array<uint32_t, 4> kStageGainsOhms = {142000, 166000, 200000, 250000};
inline constexpr uint32_t kFramesPerStage = 5;
inline constexpr uint16_t kUnmeasured = 0xFFFF;

class Handler {
 public:
  enum HandlerId : uint8_t { kNoop = 0, kDynamic = 1 };

  Handler(HandlerId id, Io* io) : id_(id), io_(io) {}
  virtual ~Handler() = default;
  virtual vud::VudErr Init();
  virtual vud::VudErr Start(bool start) = 0;
  virtual bool IsActive() const = 0;
  virtual vud::VudErr ProcessSample(const cache::PpgInternalSample& sample) = 0;

  vud::VudErr UpdateWords();
  HandlerId id() const { return id_; }
  const std::array<uint16_t, 4>& gain_words() const { return gain_words_; }
  const std::array<uint16_t, 4>& channel_offsets() const { return channel_offsets_; }

 protected:
  vud::VudErr UpdateChannelOffsets();
  vud::VudErr UpdateGains();

  HandlerId id_;
  Io* io_;
  std::array<uint16_t, 4> gain_words_{};
  // Signed 16-bit offsets kept in their bit pattern; 0xFFFF: not measured.
  std::array<uint16_t, 4> channel_offsets_{};
};

class NoopHandlerImpl final : public Handler {
 public:
  explicit NoopHandlerImpl(Io* io) : Handler(kNoop, io) {}
  vud::VudErr Start(bool) override { return vud::kErrNone; }
  bool IsActive() const override { return false; }
  vud::VudErr ProcessSample(const cache::PpgInternalSample&) override { return vud::kErrNone; }
};

class DynamicHandlerImpl final : public Handler {
 public:
  enum State : uint8_t { kIdle = 0, kActive = 1, kDone = 2 };

  DynamicHandlerImpl(Io* io, PpgConfig& config, AacmCalibrationEventListener& listener)
      : Handler(kDynamic, io), config_(config), listener_(listener) {}
  vud::VudErr Init() override;
  vud::VudErr Start(bool start) override;
  bool IsActive() const override { return state_ == kActive; }
  vud::VudErr ProcessSample(const cache::PpgInternalSample& sample) override;

  State state() const { return state_; }
  uint8_t stage() const { return stage_; }

 private:
  vud::VudErr ConfigureActiveStage();
  void ClearStage();
  void OnStageCompleted();
  static PhaseConfig CreateBasePhase(uint32_t gain_ohms, int32_t offset);

  PpgConfig& config_;
  AacmCalibrationEventListener& listener_;
  State state_ = kIdle;
  uint8_t stage_ = 0;
  uint8_t frames_ = 0;
  std::array<uint32_t, 4> gain_sums_{};
  std::array<int32_t, 4> offset_sums_{};
};

class ManagerImpl {
 public:
  ManagerImpl(PpgConfig& config, AacmCalibrationEventListener& listener)
      : config_(config), listener_(listener) {}
  virtual ~ManagerImpl() = default;

  vud::VudErr Init(Io* io) {
    io_ = io;
    return vud::kErrNone;
  }
  vud::VudErr Configure(vud::VudRegistryNode* node);
  vud::VudErr Calibrate();
  bool IsActive() const;
  vud::VudErr ProcessSample(cache::PpgInternalSample& sample);
  uint64_t GetMaxLatencyNs(uint64_t period_ns) const { return kFramesPerStage * period_ns; }

  Handler* handler();
  const Handler* handler() const;

 private:
  PpgConfig& config_;
  AacmCalibrationEventListener& listener_;
  Io* io_ = nullptr;
  std::variant<std::monostate, NoopHandlerImpl, DynamicHandlerImpl> handler_;
};

}  // namespace gen2::aacm_calibration

enum class OpticsVendor : uint8_t { kOsram = 0, kLextar = 1 };

class PpgCalibrationAdapter {
 public:
  static constexpr char kRootPath[] = "/fac_cal/algo/ppg";
  static constexpr uint32_t kRlpValues = 52;

  vud::VudErr Init();
  vud::VudErr GetSubNode(const char* name, refcount::reffed_ptr<vud::VudRegistryNode>& node) const;
  vud::VudErr GetPdVendor(OpticsVendor& vendor) const {
    return GetOpticsVendorByNodeName("pd", vendor);
  }
  vud::VudErr GetRlpData(float* values, uint32_t count) const;
  vud::VudErr GetOpticsVendorByNodeName(const char* name, OpticsVendor& vendor) const;

 private:
  refcount::reffed_ptr<vud::VudRegistryNode> root_;
};

}  // namespace vek::sensors::afe::ti
