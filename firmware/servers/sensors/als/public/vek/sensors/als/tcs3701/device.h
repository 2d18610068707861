/*
 * Splits the chip driver into an abstract Device, through which the sensor controls the chip, and
 * tcs3701::DeviceImpl, which talks to the registers. Control flows back through the Callbacks:
 * they start and stop the sensor's watchdog and hand over raw samples, whose returned action
 * carries the keep_sampling decision. DeviceImpl works on the sensor's own configuration,
 * controller and filter by reference, keeps register values in a shadow to answer questions
 * without bus traffic, and has a Fifo helper as the buffered alternative to direct reading.
 */
#pragma once

// The TCS3701 driver: register access with error accounting, bring-up,
// the light programme (integration time, gain, DELAY after the display's
// vsync, thresholds), automatic gain, direct and FIFO reading and the
// hand-over of every raw sample to the ambient-light sensor, which answers
// whether the chip keeps measuring. Nothing is written to the chip before
// sampling starts. Everything runs on the device worker; the interrupt
// handler only enqueues.

#include <array>
#include <cstdint>
#include <optional>

#include "chip_regs/tcs3701.h"
#include "pw_function/function.h"
#include "pw_span/span.h"
#include "vek/sensors/als/lux.h"
#include "vek/sensors/als/sampling.h"
#include "vek/sensors/als/types.h"
#include "vek/sensors/device_mgr_base.h"
#include "vek/sensors/imu/interrupt.h"
#include "vek/sensors/io.h"

namespace vek::sensors::als {

// Declared here instead of included because the sensor's header includes this one.
class AmbientLightSensor;

// The chip as the sensor sees it.
class Device : public DeviceBase, public SampleSource {
 public:
  // Holds pw::Function members and so can be moved but not copied, which is why DeviceImpl takes
  // it by rvalue reference.
  struct Callbacks {
    pw::Function<void()> stop_watchdog;
    pw::Function<vud::VudErr()> start_watchdog;
    pw::Function<SamplePostProcessAction(const tcs3701::AlsColorRawSample&, uint64_t)>
        process_raw_sample;
  };
  using DeviceBase::DeviceBase;

  virtual bool IsPresent() = 0;
  virtual IoBase* GetIo() = 0;
  virtual uint32_t GetEffectiveDelayNs() = 0;
  virtual uint32_t GetEffectiveIntegrationTimeNs() = 0;
  virtual void SetReportingMode(uint8_t mode) = 0;
  virtual vud::VudErr RestartLight() = 0;
  virtual pw::span<const RegisterRange> GetDumpableRegisters() const = 0;
  virtual vud::VudErr OnStartSampling() = 0;
  virtual vud::VudErr OnStopSampling() = 0;
  virtual vud::VudErr EnableLight(bool restart) = 0;
  virtual vud::VudErr OnWatchdogTimer() = 0;
};

namespace tcs3701 {

inline constexpr char kRegistryPath[] = "/dev/tcs3701";
inline constexpr char kInterruptRegistryPropName[] = "intr_id_0";
// Registers (the chip's map, which its model shares).
using chip_regs::tcs3701::kChipId;

using chip_regs::tcs3701::kEnableAls;
using chip_regs::tcs3701::kEnablePower;
using chip_regs::tcs3701::kEnableWait;
using chip_regs::tcs3701::kRegAdata;
using chip_regs::tcs3701::kRegAilt;
using chip_regs::tcs3701::kRegAstep;
using chip_regs::tcs3701::kRegCalibStat;
using chip_regs::tcs3701::kRegCfg0;
using chip_regs::tcs3701::kRegCfg1;
using chip_regs::tcs3701::kRegCfg2;
using chip_regs::tcs3701::kRegCfg5;
using chip_regs::tcs3701::kRegCfg8;
using chip_regs::tcs3701::kRegControl;
using chip_regs::tcs3701::kRegDelay;
using chip_regs::tcs3701::kRegEnable;
using chip_regs::tcs3701::kRegFdata;
using chip_regs::tcs3701::kRegFifoCfg0;
using chip_regs::tcs3701::kRegFifoLevel;
using chip_regs::tcs3701::kRegFifoMap;
using chip_regs::tcs3701::kRegGpioCfg;
using chip_regs::tcs3701::kRegId;
using chip_regs::tcs3701::kRegIntEnable;
using chip_regs::tcs3701::kRegPers;
using chip_regs::tcs3701::kRegStatus;
using chip_regs::tcs3701::kRegStatus6;
using chip_regs::tcs3701::kRegVsync;
using chip_regs::tcs3701::kStatusAls;
using chip_regs::tcs3701::kStatusFifo;

inline constexpr RegisterRange kRegDumpRanges[] = {{0, 0x40, 3}, {0, 0x80, 63}, {0, 0xC7, 13},
                                                   {0, 0xD6, 2}, {0, 0xEA, 5},  {0, 0xF9, 2},
                                                   {0, 0xFC, 3}};

// Copies of chip registers that decisions such as LightEnabled rely on. Code that writes one of
// these registers must update its field too, or later decisions rest on a stale value. The zeros
// are starting values, not something read from the chip.
struct ShadowRegisters {
  uint8_t enable = 0;
  uint8_t cfg1 = 0;
  uint8_t cfg5 = 0;
  uint8_t pers = 0;
  uint16_t ailt = 0;
  uint16_t aiht = 0;
  uint16_t astep = 0;
};

// The register access: the current run of failures and their total.
class I2cIoImpl : public I2cIoBase {
 public:
  vud::VudErr ReadReg(uint16_t address, uint8_t* data, uint32_t length) override;
  vud::VudErr WriteReg(uint16_t address, const uint8_t* data, uint32_t length) override;
};

namespace fifo {

// The chip's FIFO: up to 128 channel words, six a sample.
class Fifo {
 public:
  // Has four entries, so an index into it must stay within 0 to 3; threshold_code_ starts at the
  // top of that range.
  static constexpr std::array<uint8_t, 4> kFifoThrToLvlMap =
      chip_regs::tcs3701::kFifoThresholdWords;
  // At six words a sample, 128 words hold 21 whole samples with two words left over. Each word
  // takes two bytes, so the buffer has 256 bytes; that byte count no longer fits into a uint8_t,
  // while the sample count does.
  static constexpr size_t kMaxWords = 128;

  // Takes the io pointer itself by reference, so if the owner points it at another IoBase, the
  // FIFO follows. The pointer variable and the other arguments must outlive this object.
  Fifo(IoBase*& io, SamplingConfig& config, Filter& filter, SamplingController& controller)
      : io_(io), config_(config), filter_(filter), controller_(controller) {}

  vud::VudErr Setup();
  vud::VudErr EnableRegisters();
  vud::VudErr Clear();
  vud::VudErr GetLevel(uint8_t& level);
  vud::VudErr ReadFromDevice();
  bool PopSample(uint64_t time, AlsColorRawSample& out, uint64_t& sample_time);
  // The samples of one read share a single time argument; count and index tell them apart so that
  // they need not all get the same timestamp.
  uint64_t GetTimestampNs(uint64_t time, uint8_t count, uint8_t index) const;
  uint8_t GetDesiredSampleCount() const;
  bool ShouldUseFifo() const;
  uint8_t threshold_code() const { return threshold_code_; }

 private:
  IoBase*& io_;
  SamplingConfig& config_;
  Filter& filter_;
  SamplingController& controller_;
  std::array<uint8_t, kMaxWords * 2> buffer_{};
  uint8_t count_ = 0;
  uint8_t index_ = 0;
  uint8_t threshold_code_ = 3;
  uint8_t expected_ = 0;
  uint64_t read_ns_ = 0;  // when the samples were read
};

}  // namespace fifo

class DeviceImpl final : public Device {
 public:
  // Apart from the context and the callbacks, the arguments are kept by reference or pointer and
  // not owned, so they must outlive the driver.
  DeviceImpl(const FixedConfig& fixed, SamplingConfig& config, SamplingController& controller,
             Filter& filter, IoBase& io, imu::VudInterrupt& interrupt,
             InitCallbackContext&& context, Callbacks&& callbacks);

  void SetWorker(refcount::reffed_ptr<vud::VudWorker> worker) override;
  bool IsPresent() override;
  IoBase* GetIo() override { return io_; }
  uint8_t GetGain() override;
  void GetGainRatioSet(GainRatioSet& out) override;
  // Answers from the shadow without a bus access, so it is 0 until an ASTEP value is recorded
  // there. The threshold grows with the integration time: a value of 999 stands for 1000 steps of
  // 2,780 ns, or 2.78 ms, and gives a threshold of 999 counts.
  uint16_t GetSaturationThreshold() override { return shadow_.astep; }
  uint32_t GetEffectiveDelayNs() override;
  uint32_t GetEffectiveIntegrationTimeNs() override { return config_.itime_ns; }
  // This driver reports no measured frequency; a caller must treat 0 as no measurement and not
  // divide by it.
  float GetMeasuredVsyncFrequencyHz() override { return 0.0f; }
  // Just stores the mode, without touching the chip, so it cannot fail.
  void SetReportingMode(uint8_t mode) override { reporting_mode_ = mode; }
  vud::VudErr RestartLight() override;
  bool UpdateLightGain(const AlsColorRawSample& s) override;
  // The ranges have static storage, so the returned span stays valid after the driver is gone.
  pw::span<const RegisterRange> GetDumpableRegisters() const override { return kRegDumpRanges; }
  vud::VudErr OnStartSampling() override;
  vud::VudErr OnStopSampling() override;
  vud::VudErr EnableLight(bool restart) override;
  vud::VudErr OnWatchdogTimer() override;
  void DumpRegistersToLog();

  vud::VudErr InitLight(bool restart);
  vud::VudErr DisableLight();
  // Takes the interrupt's time as an argument, as OnLightInterrupt does, so a delay before the
  // worker runs need not shift the sample times.
  void OnInterrupt(uint64_t time_ns);

  const ShadowRegisters& shadow() const { return shadow_; }
  uint8_t desired_gain() const { return desired_gain_; }
  bool fifo_mode() const { return fifo_mode_; }
  bool sampling() const { return sampling_; }
  uint16_t delay_value(uint8_t status) const;

 protected:
  vud::VudErr InternalInit() override;
  vud::VudErr InternalDeinit() override;

 private:
  // Register access in this class goes through io_, so whatever the IoBase adds, such as error
  // counting or retries, applies to these helpers and to those built on them.
  vud::VudErr Read(uint8_t reg, uint8_t* buf, uint32_t len) { return io_->ReadReg(reg, buf, len); }
  vud::VudErr Write(uint8_t reg, const uint8_t* buf, uint32_t len) {
    return io_->WriteReg(reg, buf, len);
  }
  // Passes the address of its own parameter, which is valid until the call returns, so WriteReg
  // has to finish with the byte before returning.
  vud::VudErr Write8(uint8_t reg, uint8_t v) { return Write(reg, &v, 1); }
  vud::VudErr Write16(uint8_t reg, uint16_t v);
  vud::VudErr SetBits(uint8_t reg, uint8_t bits);
  vud::VudErr Enable();
  vud::VudErr Disable();
  vud::VudErr DisableWaitTimer();
  vud::VudErr InitAlsRegisters();
  vud::VudErr InitConfigRegisters(bool restart);
  vud::VudErr EnableVsyncTrigger(bool on);
  vud::VudErr UpdateLightSampling(bool keep);
  vud::VudErr UpdateLightThresholds(uint16_t c);
  void RemoveAliasing();
  void OnLightInterrupt(uint64_t time_ns);
  // One call may deal with several buffered samples, but action and last have room for one result
  // each.
  vud::VudErr ReadSamples(uint64_t time_ns, SamplePostProcessAction& action,
                          AlsColorRawSample& last);
  vud::VudErr WriteDelay(uint16_t value);
  // Comparing with the full mask requires both bits. With just kEnablePower set, the masked value
  // is nonzero but differs from the mask, so the light counts as off.
  bool LightEnabled() const {
    return (shadow_.enable & (kEnablePower | kEnableAls)) == (kEnablePower | kEnableAls);
  }

  const FixedConfig& fixed_;
  SamplingConfig& config_;
  IoBase* io_;
  imu::VudInterrupt& interrupt_;
  Callbacks callbacks_;
  ShadowRegisters shadow_;
  uint8_t reporting_mode_ = 0;
  // Starts at the highest gain code, RegValue::kMaxAgain, and is separate from the configuration's
  // default_gain of 9.
  uint8_t desired_gain_ = 12;
  std::array<uint16_t, 3> delay_{};  // normal, always-on, high brightness
  bool antialias_toggle_ = false;
  bool sampling_ = false;
  bool fifo_mode_ = false;
  // Declared after io_ and config_, so it is constructed after them and destroyed before them;
  // keep this order if it is bound to these members.
  fifo::Fifo fifo_;
  // Empty means that no trigger value is held, which a plain uint8_t could not tell from a held 0.
  std::optional<uint8_t> vsync_trigger_;
};

}  // namespace tcs3701
}  // namespace vek::sensors::als
