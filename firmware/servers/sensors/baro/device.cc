// Drives a barometer chip on I2C and turns its raw 24-bit readings into compensated pressure and
// temperature samples. A start or stop request goes through ConfigureSampling, which sets rates,
// registers, measurement mode and one polling timer for both channels. On a tick,
// PollingTimerHandler either drains the chip's FIFO, with FifoTimestampManager spreading
// timestamps over the batch, or reads the data registers directly; both paths end in
// ProcessSample. Temperature is handled before pressure, because pressure is compensated with the
// last temperature reading. Shadow copies of the configuration registers let the chip be set up
// again after a soft reset.
#define PW_LOG_MODULE_NAME "Cdpb22"

#include "vek/sensors/barometer/cdpb22/device.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pw_log/log.h"
#include "vud/vud_registry.h"

namespace vek::sensors::barometer::cdpb22 {
namespace {

using vud::VudErr;
int Err(VudErr e) { return static_cast<int>(e); }
unsigned long long Ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// Bits 7 and 6 of MEAS_CFG; the readiness checks need both set.
constexpr uint8_t kMeasReady = 0xC0;
constexpr uint8_t kMeasTempReady = 0x20;
constexpr uint8_t kMeasPrsReady = 0x10;
constexpr uint32_t kCoefficientRetries = 3;
constexpr uint32_t kResetRetries = 3;

// Two's-complement field of `count` bits from bit `first` of byte `index`,
// most significant first.
int32_t Field(const uint8_t (&b)[18], int index, int first, int count) {
  uint32_t v = 0;
  for (int i = 0; i < count; ++i) {
    // A field may cross bytes: index 1, first 4, count 12 takes the low half of byte 1 and then
    // byte 2.
    const int bit = index * 8 + first + i;
    v = (v << 1) | ((b[bit / 8] >> (7 - bit % 8)) & 1u);
  }
  // A set top bit means a negative value: 12 bits of 0xFFF are 4095 - 4096 = -1.
  if (v & (1u << (count - 1))) return static_cast<int32_t>(v) - (1 << count);
  return static_cast<int32_t>(v);
}

// Drops what lies above 24 bits, then subtracts 2^24 if bit 23 is set: 0xFFFFFE becomes -2.
int32_t SignExtend24(uint32_t w) {
  w &= 0xFFFFFF;
  return (w & 0x800000) ? static_cast<int32_t>(w) - 0x1000000 : static_cast<int32_t>(w);
}

// Not owned. The hook must live until SetBaroSleepHook replaces or clears it. An empty function
// falls back to the real sleep.
SleepHook* sleep_hook = nullptr;
void Sleep(uint64_t ns) {
  if (sleep_hook != nullptr && *sleep_hook) {
    (*sleep_hook)(ns);
    return;
  }
  vud::VudSleepNs(ns);
}

const char* ChannelName(SensorType t) { return t == kPressure ? "Pressure" : "Temperature"; }

}  // namespace

void SetBaroSleepHook(SleepHook* hook) { sleep_hook = hook; }

// Built on first use and shared by the whole process, so counts add up across devices and
// restarts.
BaroMetrics& GetBaroMetricGroup() {
  static BaroMetrics metrics;
  return metrics;
}

vek::stats::StatVariable<uint32_t>& SerialNumberStat() {
  static vek::stats::StatVariable<uint32_t> v("baro::serial_number", "%08X");
  return v;
}

// The whole byte is compared, revision half included, so 0x12 is unknown although its upper half
// matches.
DeviceType DeviceTypeFromId(uint8_t id) {
  switch (id) {
    case 0x10:
      return kCdpb22;
    case 0x11:
      return kMmb109;
    default:
      return kUnknown;
  }
}

// The fields are packed without gaps: two of 12 bits, two of 20 and five of 16 make 144 bits,
// exactly the 18 bytes.
Coefficients UnpackCoefficients(const uint8_t (&b)[18]) {
  Coefficients c;
  c.c0 = static_cast<float>(Field(b, 0, 0, 12));
  c.c1 = static_cast<float>(Field(b, 1, 4, 12));
  c.c00 = static_cast<float>(Field(b, 3, 0, 20));
  c.c10 = static_cast<float>(Field(b, 5, 4, 20));
  c.c01 = static_cast<float>(Field(b, 8, 0, 16));
  c.c11 = static_cast<float>(Field(b, 10, 0, 16));
  c.c20 = static_cast<float>(Field(b, 12, 0, 16));
  c.c21 = static_cast<float>(Field(b, 14, 0, 16));
  c.c30 = static_cast<float>(Field(b, 16, 0, 16));
  return c;
}

// Halves the interval from 1 s until it fits the period, so the chip samples at least as often as
// asked, unless the minimum or code 8 stops it first. 100 ms rejects 125 ms and takes 62.5 ms,
// code 4; 5 s stays at code 0.
uint8_t RateCodeForPeriod(uint64_t period_ns, uint64_t min_polling_ns) {
  uint8_t k = 0;
  while (true) {
    const uint64_t interval = 1'000'000'000ull >> k;
    if (interval <= period_ns || interval <= min_polling_ns || k == 8) return k;
    ++k;
  }
}

// --- SampleProcessor ---------------------------------------------------------

float SampleProcessor::ApplyTemperatureCompensation(SensorType type, float scaled) {
  // The scaled temperature is kept for the pressure formula below, so a temperature sample must be
  // handled before the pressure it corrects. With c0 = 200 and c1 = -250, a scaled 0.2 gives 100 -
  // 50 = 50.
  if (type == kTemperature) {
    t_sc_ = scaled;
    return c_.c0 / 2.0f + c_.c1 * scaled;
  }
  // A polynomial in p and t, cubic in p and written in nested form. Dividing by 100 turns pascals
  // into hPa.
  const float p = scaled;
  const float t = t_sc_;
  return (c_.c00 + p * (c_.c10 + p * (c_.c20 + p * c_.c30)) + t * c_.c01 +
          t * p * (c_.c11 + p * c_.c21)) /
         100.0f;
}

float SampleProcessor::ApplyCorrection(SensorType type, float value, float scaled) {
  BaroMetrics& m = GetBaroMetricGroup();
  Reading current{value, scaled};
  const Reading& prev = previous_[type];
  // A previous value of 0 stands for no reading yet, so the first one passes unchecked.
  if (prev.value != 0 && std::abs(current.value - prev.value) > kThresholds[type]) {
    (type == kPressure ? m.pressure_errors : m.temp_errors).Increment();
    if (budget_[type] > 0) {
      --budget_[type];
      // The correction repeats the previous reading and keeps it as the baseline. If the level
      // really has moved, the next reading jumps again; once the budget is spent it is delivered
      // and becomes the new baseline.
      current = prev;
      (type == kPressure ? m.pressure_corrections : m.temperature_corrections).Increment();
      // ApplyTemperatureCompensation has already stored the rejected reading. Putting the old one
      // back keeps it out of the pressure values that follow.
      if (type == kTemperature) t_sc_ = current.scaled;
    } else {
      (type == kPressure ? m.pressure_jumps : m.temperature_jumps).Increment();
    }
  }
  previous_[type] = current;
  return current.value;
}

// From 1000 hPa up the value passes unchanged. Below, x is the distance from 1000, held at -350
// from 650 hPa down, so it has no step at either end. For 900 hPa, a = 0.01 and b = 2, x is -100
// and the result is 900 - (100 - 200) / 100 = 901.
float OverpressureCompensationProcessor::Apply(float p) const {
  if (p >= 1000.0f) return p;
  const float x = p > 650.0f ? p - 1000.0f : -350.0f;
  return p - (a_ * x * x + b_ * x) / 100.0f;
}

// --- FifoTimestampManager ----------------------------------------------------

VudErr FifoTimestampManager::ComputePollingPeriod(uint64_t& out) {
  uint64_t rate = 0;
  uint64_t shortest_interval = kOff;
  uint64_t shortest_latency = kOff;
  bool zero_latency = false;
  for (const SamplingRecord& r : records_) {
    if (!r.active) continue;
    rate += r.rate_hz;
    shortest_interval = std::min(shortest_interval, r.interval_ns);
    shortest_latency = std::min(shortest_latency, r.latency_ns);
    if (r.latency_ns == 0) zero_latency = true;
  }
  // Also guards the division below against zero.
  if (rate == 0) {
    PW_LOG_ERROR("FIFO polling interval updated when sensors are disabled");
    return vud::kErrInvalidValue;
  }
  // The time in which the active channels together produce 28 samples: two at 16 Hz make 32 a
  // second, so 28 * 31.25 ms = 875 ms. A shorter latency wins, and a latency of zero means polling
  // at the fastest channel's interval. The minimum is applied last, so it also overrides a short
  // latency.
  uint64_t interval = 28 * (1'000'000'000ull / rate);
  interval = zero_latency ? shortest_interval : std::min(interval, shortest_latency);
  interval = std::max(interval, min_interval_ns_);
  if (interval != interval_ns_) PW_LOG_INFO("Update FIFO polling interval: %llu ns", Ull(interval));
  interval_ns_ = interval;
  out = interval;
  return vud::kErrNone;
}

// A batch covers the time from the previous drain to t. Both channels are placed in this same
// window, so previous_ has to stay put until StopBatch moves it.
void FifoTimestampManager::StartBatch(uint64_t t) {
  delta_ = t - previous_;
  current_ = t;
  slow_limit_ = 2 * interval_ns_;
}

void FifoTimestampManager::StopBatch() {
  previous_ = current_;
  slow_ = false;
}

VudErr FifoTimestampManager::ConfigureBatchBySensor(SensorType type, size_t n) {
  if (n == 0) {
    PW_LOG_ERROR("Bad FIFO depth during batch configuration");
    return vud::kErrInvalidValue;
  }
  // In the normal case the n samples are spread evenly over the window, and the integer division
  // keeps the last one at or just before current_. 14 samples in 875 ms come out 62.5 ms apart.
  time_ = previous_;
  step_ = delta_ / n;
  // At twice the expected interval or more, the drain came late and an even spread would stretch
  // the samples apart. They are placed at the channel's own interval instead, counted back from
  // current_: 28 samples at 62.5 ms start 1.75 s before it. slow_ stays set until StopBatch, so
  // two channels in one batch count as one slow poll.
  if (delta_ >= slow_limit_ && slow_limit_ != 0) {
    if (slow_logs_++ % 10 == 0)
      PW_LOG_WARN("Slow polling, delta is %llu but expected %llu", Ull(delta_), Ull(interval_ns_));
    if (!slow_) GetBaroMetricGroup().fifo_slow_polling.Increment();
    slow_ = true;
  }
  if (slow_) {
    const uint64_t span = records_[type].interval_ns * n;
    step_ = records_[type].interval_ns;
    // The first test keeps current_ - span from wrapping, the second keeps the batch from reaching
    // back over the previous one. On failure the cursor returns to previous_ and step_ keeps the
    // channel's interval, which leaves both usable for ProcessBatch.
    if (span > current_ || current_ - span < previous_) {
      if (bad_start_logs_++ % 10 == 0) PW_LOG_WARN("Bad recalculated batch start");
      GetBaroMetricGroup().fifo_bad_batch_start.Increment();
      time_ = previous_;
      return vud::kErrOutOfRange;
    }
    time_ = current_ - span;
  }
  return vud::kErrNone;
}

VudErr FifoTimestampManager::ComputeTimestamp(SensorType type, uint64_t& out) {
  const uint64_t t = time_ + step_;
  // A time past the drain is refused and time_ does not move, so a further call in the same batch
  // would fail in the same way.
  if (t > current_) {
    GetBaroMetricGroup().fifo_future_ts.Increment();
    return vud::kErrInvalidValue;
  }
  time_ = t;
  // A timestamp that does not advance is only counted and logged; the sample still goes out with
  // it.
  if (t <= last_[type]) {
    if (repeat_logs_++ % 100 == 0)
      PW_LOG_WARN("Timestamp error, sent %llu (last %llu) for sensor %d", Ull(t), Ull(last_[type]),
                  static_cast<int>(type));
    GetBaroMetricGroup().fifo_repeated_ts.Increment();
  }
  last_[type] = t;
  out = t;
  return vud::kErrNone;
}

// --- Fifo --------------------------------------------------------------------

VudErr Fifo::ReadSamples() {
  BaroMetrics& m = GetBaroMetricGroup();
  // The limit keeps a chip whose status does not turn empty from holding the worker in this loop.
  for (size_t i = 0; i < kMaxWords; ++i) {
    uint8_t sts = 0;
    VudErr err = read_(kRegFifoSts, &sts, 1);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Can't get FIFO status", Err(err));
      return err;
    }
    if (sts & 0x01) break;
    uint8_t b[3] = {};
    if ((err = read_(kRegPrsB2, b, 3)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Can't read raw sensor sample", Err(err));
      return err;
    }
    const uint32_t word =
        static_cast<uint32_t>(b[0]) << 16 | static_cast<uint32_t>(b[1]) << 8 | b[2];
    if (word == kFifoEndWord) break;
    if (word == 0) m.fifo_null_data.Increment();
    // Bit 0 tags the channel and is cleared before the word is queued: 0x123457 is a pressure word
    // with the value 0x123456.
    const SensorType type = (word & 1u) ? kPressure : kTemperature;
    (type == kPressure ? m.fifo_pressure_samples : m.fifo_temperature_samples).Increment();
    auto& q = queues_[type];
    if (q.full()) {
      if (full_logs_++ % 100 == 0) PW_LOG_WARN("%s FIFO is full", ChannelName(type));
      m.fifo_full.Increment();
      // The new word is dropped, but reading goes on so that the chip's FIFO still empties and the
      // other channel gets its words.
      continue;
    }
    q.push_back(word & ~1u);
  }
  if (!queues_[kPressure].empty())
    m.fifo_prs_level.Set(static_cast<uint32_t>(queues_[kPressure].size()));
  if (!queues_[kTemperature].empty())
    m.fifo_tmp_level.Set(static_cast<uint32_t>(queues_[kTemperature].size()));
  return vud::kErrNone;
}

VudErr Fifo::ProcessBatch(SensorType type, uint64_t t) {
  auto& q = queues_[type];
  if (q.empty()) return vud::kErrNone;
  last_batch_.set(type);
  VudErr err = timestamps_.ConfigureBatchBySensor(type, q.size());
  // After kErrOutOfRange the timestamp cursor is still usable, so the samples go out. Other errors
  // drop the queue before the batch callback is called.
  if (err == vud::kErrOutOfRange) {
    PW_LOG_WARN("Bad batch timestamp, backdating batch from current time");
  } else if (err != vud::kErrNone) {
    PW_LOG_ERROR("Can't configure batch, err = %d", Err(err));
    q.clear();
    return err;
  }
  // The callback brackets the batch, with true before the samples and false after them, even when
  // the loop ends early. An empty queue gets neither call.
  if (on_batch_) on_batch_(type, true, t);
  err = vud::kErrNone;
  while (!q.empty()) {
    const uint32_t word = q.front();
    q.pop_front();
    uint64_t ts = 0;
    const VudErr e = timestamps_.ComputeTimestamp(type, ts);
    if (e == vud::kErrInvalidValue) {
      // The remaining samples would fail as well. They are dropped without reporting an error,
      // since leftovers would otherwise be mixed into the next batch.
      q.clear();
      break;
    }
    if (e != vud::kErrNone) {
      PW_LOG_ERROR("Failed to compute timestamp for sample, err = %d", Err(e));
      err = e;
      q.clear();
      break;
    }
    const VudErr s = on_sample_ ? on_sample_(type, SignExtend24(word), ts) : vud::kErrNone;
    // A sample that its receiver refuses does not stop the batch, and its error is not returned.
    if (s != vud::kErrNone) PW_LOG_ERROR("Failed to process sensor sample, err = %d", Err(s));
  }
  if (on_batch_) on_batch_(type, false, t);
  return err;
}

VudErr Fifo::ProcessSamples(uint64_t t) {
  last_batch_.reset();
  VudErr err = ReadSamples();
  // Returning before StartBatch leaves the time window open. Words queued so far stay for the next
  // call, whose window then covers the longer span.
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to unload FIFO", Err(err));
    return err;
  }
  timestamps_.StartBatch(t);
  // Temperature goes first: it sets the value that compensates this batch's pressure and lifts the
  // block on pressure after a start. If it fails, pressure is still processed, and the temperature
  // error is the one returned.
  if ((err = ProcessBatch(kTemperature, t)) != vud::kErrNone)
    PW_LOG_ERROR("err %d: Failed to process temperature sample batch", Err(err));
  const VudErr perr = ProcessBatch(kPressure, t);
  if (perr != vud::kErrNone)
    PW_LOG_ERROR("err %d: Failed to process pressure sample batch", Err(perr));
  timestamps_.StopBatch();
  return err != vud::kErrNone ? err : perr;
}

// --- I2cIoImpl ---------------------------------------------------------------

VudErr I2cIoImpl::ReadReg(uint16_t address, uint8_t* data, uint32_t length) {
  BaroMetrics& m = GetBaroMetricGroup();
  const VudErr err = I2cIoBase::ReadReg(address, data, length);
  // i2c_rd_errors holds the current run of failures. The next success adds the run to the total
  // and clears it, so three failures in a row reach the total as 3, and only after the bus answers
  // again.
  if (err != vud::kErrNone) {
    m.i2c_rd_errors.Increment();
    PW_LOG_ERROR("Error %d reading from I2C address 0x%02X", Err(err),
                 static_cast<unsigned>(address));
  } else if (m.i2c_rd_errors.value() != 0) {
    m.i2c_rd_err_total.Increment(m.i2c_rd_errors.value());
    m.i2c_rd_errors.Set(0);
  }
  return err;
}

VudErr I2cIoImpl::WriteReg(uint16_t address, const uint8_t* data, uint32_t length) {
  BaroMetrics& m = GetBaroMetricGroup();
  const VudErr err = I2cIoBase::WriteReg(address, data, length);
  // Writes keep their own run and total in the same way, so a working read does not end a run of
  // failed writes.
  if (err != vud::kErrNone) {
    m.i2c_wr_errors.Increment();
    PW_LOG_ERROR("Error %d writing to I2C address 0x%02X", Err(err),
                 static_cast<unsigned>(address));
  } else if (m.i2c_wr_errors.value() != 0) {
    m.i2c_wr_err_total.Increment(m.i2c_wr_errors.value());
    m.i2c_wr_errors.Set(0);
  }
  return err;
}

// --- Telemetry ---------------------------------------------------------------

namespace {
// Describes row_ to the stats table. A row is the serial text alone, so the text buffer itself can
// be registered as the row.
struct SerialRow {
  char serial[Telemetry::kRowSize];
};
constexpr vud::VudStatFieldDesc kSerialColDesc[] = {
    VUD_STAT_FIELD(SerialRow, serial, "serial", vud::kVudStatTypeString, vud::kVudStatValue)};
constexpr vud::VudStatRecDesc kSerialRecDesc = VUD_STAT_REC_DESC(SerialRow, kSerialColDesc);
}  // namespace

VudErr Telemetry::Init(uint32_t serial) {
  // Pads with zeros to eight hex digits, so 0x01234567 gives 01234567. The text is filled in even
  // when the stats manager is not running, which does not count as an error.
  const int n = std::snprintf(row_, kRowSize, "%08" PRIX32, serial);
  if (n <= 0 || static_cast<size_t>(n) >= kRowSize) {
    PW_LOG_ERROR("Failed to format serial number");
    return vud::kErrInvalidValue;
  }
  if (!vud::VudStatMgr::IsInitialized()) return vud::kErrNone;
  // A repeated Init first takes down the old table, so the same name is not added twice.
  Deinit();
  VudErr err = vud::VudStatMgr::AddTable(kTableName, &kSerialRecDesc, &table_);
  if (err != vud::kErrNone) return err;
  return table_->AddRow(row_, &stat_row_);
}

void Telemetry::Deinit() {
  // The row goes before the table that holds it. Both handles are cleared, so a second call does
  // nothing.
  if (table_ && stat_row_) table_->RemoveRow(stat_row_.get());
  stat_row_ = nullptr;
  if (table_) vud::VudStatMgr::RemoveTable(table_.get());
  table_ = nullptr;
}

// --- Device: bring-up --------------------------------------------------------

Device::Device(const DeviceConfig& config, IoBase& io, InitCallbackContext&& context)
    : DeviceBase(std::move(context)), config_(config), io_(io), fifo_(config) {}

// The timers carry a raw pointer to this object, so they are cancelled before it goes.
Device::~Device() {
  StopPollingTimer();
  StopIdleTimer();
  if (stall_timer_) stall_timer_->Cancel();
}

VudErr Device::ReadReg(uint8_t reg, uint8_t* buf, uint32_t len) {
  return io_.ReadReg(reg, buf, len);
}
VudErr Device::WriteReg(uint8_t reg, uint8_t value) { return io_.WriteReg(reg, &value, 1); }

bool Device::IsPresent() {
  uint8_t id = 0;
  const VudErr err = ReadReg(kRegProductId, &id, 1);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to read chip ID register, err = %d", Err(err));
    return false;
  }
  PW_LOG_INFO("Probed device ID=%X, revision=%X", static_cast<unsigned>(id >> 4),
              static_cast<unsigned>(id & 0x0F));
  // type_ is set for an unknown id too, so kUnknown afterwards tells that the probe did not
  // recognise the chip.
  type_ = DeviceTypeFromId(id);
  GetBaroMetricGroup().device_type.Set(type_);
  if (type_ == kUnknown) {
    PW_LOG_ERROR("Device ID mismatch (expected ID=%X, revision=%X)", 1u, 0u);
    GetBaroMetricGroup().bad_device_id.Increment();
    return false;
  }
  PW_LOG_INFO("Found barometer device: %s", kDeviceTypeNames[type_]);
  return true;
}

VudErr Device::LoadCoefficients() {
  BaroMetrics& m = GetBaroMetricGroup();
  // Looks up to three times and sleeps 40 ms after each look that finds bit 7 clear, so the wait
  // is at most 120 ms. Only a chip that is not ready is retried; a bus error returns at once.
  for (uint32_t left = kCoefficientRetries; left > 0; --left) {
    uint8_t meas = 0;
    VudErr err = ReadReg(kRegMeasCfg, &meas, 1);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to read coefficient ready flag from MEAS_CFG register",
                   Err(err));
      return err;
    }
    if (meas & 0x80) {
      uint8_t bytes[18] = {};
      if ((err = ReadReg(kRegCoef, bytes, sizeof(bytes))) != vud::kErrNone) {
        PW_LOG_ERROR("err %d: Failed to read coefficient array", Err(err));
        return err;
      }
      processor_.SetCoefficients(UnpackCoefficients(bytes));
      return vud::kErrNone;
    }
    PW_LOG_WARN("Coefficient data not ready, %d retries left", static_cast<int>(left - 1));
    m.coeffs_not_ready.Increment();
    Sleep(40'000'000);
  }
  m.coeffs_load_failure.Increment();
  PW_LOG_ERROR("Coefficient data not ready; all retries exhuasted");
  return vud::kErrTimeout;
}

VudErr Device::LoadProperties() {
  if (node() == nullptr) return vud::kErrNotFound;
  struct Key {
    const char* name;
    long value;
  };
  // The code below picks these values by index, so their order must match it. A name with a slash
  // is a property of a child node. The loop finishes before a value is applied, so a missing key
  // leaves the current settings as they were.
  Key keys[] = {
      {"shutdown_mode", 0},          {"fifo_enabled", 0},         {"pressure/oversample_factor", 0},
      {"temp/oversample_factor", 0}, {"temp/passive_rate_hz", 0}, {"polling_rate", 0},
      {"pressure/ovp_enable", 0},    {"check_serial", 0}};
  for (Key& k : keys) {
    const char* slash = std::strchr(k.name, '/');
    VudErr err = vud::kErrNone;
    if (slash == nullptr) {
      if ((err = node()->GetPropValue(k.name, &k.value)) != vud::kErrNone) {
        PW_LOG_ERROR("err %d: property '%s' not found in registry", Err(err), k.name);
        return err;
      }
      continue;
    }
    refcount::reffed_ptr<vud::VudRegistryNode> child;
    char child_name[16] = {};
    // child_name starts out zeroed and takes at most 15 characters, so it stays terminated.
    std::memcpy(child_name, k.name, std::min<size_t>(static_cast<size_t>(slash - k.name), 15));
    if ((err = node()->FindChild(child_name, &child)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to find child node %s", Err(err), child_name);
      return err;
    }
    if ((err = child->GetPropValue(slash + 1, &k.value)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: property '%s/%s' not found in registry", Err(err), child_name,
                   slash + 1);
      return err;
    }
  }
  VudErr err = vud::kErrNone;
  // Works in one direction only: a value of 0 does not bring a chip back from shutdown.
  if (keys[0].value != 0 && (err = SetShutdownState(true)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to enable shutdown mode", Err(err));
    return err;
  }
  // Looked up after the shutdown step, which clears the active flags, so a device just shut down
  // is not restarted below.
  const bool sampling = records_[kPressure].active || records_[kTemperature].active;
  bool restart = false;
  if ((keys[1].value != 0) != fifo_enabled_) {
    fifo_enabled_ = keys[1].value != 0;
    restart = sampling;
  }
  if (keys[2].value < 0 || keys[2].value >= 8) {
    PW_LOG_ERROR("err %d: Failed to set pressure oversample factor", Err(vud::kErrNotSupported));
    return vud::kErrNotSupported;
  }
  if (keys[3].value < 0 || keys[3].value >= 8) {
    PW_LOG_ERROR("err %d: Failed to set temperature oversample factor", Err(vud::kErrNotSupported));
    return vud::kErrNotSupported;
  }
  records_[kPressure].oversampling = static_cast<uint8_t>(keys[2].value);
  records_[kTemperature].oversampling = static_cast<uint8_t>(keys[3].value);
  passive_rate_hz_ = static_cast<uint32_t>(std::max(0l, keys[4].value));
  // A negative value becomes 0. ConfigureSampling refuses a rate of 0, but only in direct mode,
  // where it divides by it.
  const uint32_t polling_rate = static_cast<uint32_t>(std::max(0l, keys[5].value));
  if (polling_rate != polling_rate_) restart = restart || sampling;
  polling_rate_ = polling_rate;
  ovp_enable_ = keys[6].value != 0;
  check_serial_ = keys[7].value != 0;
  refcount::reffed_ptr<vud::VudRegistryNode> pressure;
  float coeffs[4] = {0, 0, 0, 0};
  if ((err = node()->FindChild("pressure", &pressure)) != vud::kErrNone ||
      (err = pressure->GetPropArray("ovp_coeffs", 4, coeffs)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: error reading overpressure compensation coefficients", Err(err));
    return err;
  }
  // One property holds both pairs: the first two values serve CDPB22, the last two MMB109. type_
  // must therefore be known before the properties are loaded.
  if (type_ == kMmb109) {
    ovp_.SetCoefficients(coeffs[2], coeffs[3]);
    PW_LOG_INFO("Using MMB109 overpressure compensation coefficients: A=%.8f, B=%.8f",
                static_cast<double>(coeffs[2]), static_cast<double>(coeffs[3]));
  } else {
    ovp_.SetCoefficients(coeffs[0], coeffs[1]);
    PW_LOG_INFO("Using CDPB22 overpressure compensation coefficients: A=%.8f, B=%.8f",
                static_cast<double>(coeffs[0]), static_cast<double>(coeffs[1]));
  }
  if (restart && (err = RestartSensors()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to restart sensors", Err(err));
    return err;
  }
  return vud::kErrNone;
}

VudErr Device::ReadSerialNumber() {
  uint8_t meas = 0;
  VudErr err = ReadReg(kRegMeasCfg, &meas, 1);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to read device readiness flag from MEAS_CFG register", Err(err));
    return err;
  }
  if ((meas & kMeasReady) != kMeasReady) return vud::kErrInvalidState;
  uint8_t b[4] = {};
  if ((err = ReadReg(kRegSerial, b, 4)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Can't read device serial number", Err(err));
    return err;
  }
  // The serial has 31 bits: the low 7 bits of the last byte, with the other three bytes above
  // them. The bytes 02 46 8A 67 give 0x01234567.
  serial_ = (b[3] & 0x7Fu) | static_cast<uint32_t>(b[2]) << 7 | static_cast<uint32_t>(b[1]) << 15 |
            static_cast<uint32_t>(b[0]) << 23;
  SerialNumberStat().Set(serial_);
  return vud::kErrNone;
}

// Compares the chip's serial with the registered one. golden_ becomes true if none is registered
// or if the two differ, and stays false on a match or with the check disabled. None of these is an
// error; a registry failure other than not found is, and it ends bring-up.
VudErr Device::CheckSerialNumber() {
  golden_ = false;
  if (!check_serial_) {
    PW_LOG_INFO("Serial number check disabled");
  } else {
    refcount::reffed_ptr<vud::VudRegistryNode> fac;
    VudErr err = vud::VudRegistryMgr::FindNodeByPath(kSerialRegistryPath, &fac);
    char text[16] = {};
    if (err == vud::kErrNone) {
      vud::VudRegistryPropValue value;
      err = fac->GetPropValue("serial", &value);
      if (err == vud::kErrNone) {
        if (value.Get() != nullptr) std::strncpy(text, value.Get(), sizeof(text) - 1);
      } else if (err != vud::kErrNotFound) {
        PW_LOG_ERROR("Error reading registered serial number property, err = %d", Err(err));
        return err;
      }
    } else if (err != vud::kErrNotFound) {
      PW_LOG_ERROR("Error reading registered serial number path, err = %d", Err(err));
      return err;
    }
    // Reached alike when the node is missing and when the node exists without the property.
    if (err == vud::kErrNotFound) {
      PW_LOG_WARN("No serial number for the CDPB22 has been registered, revert to golden cal.");
      golden_ = true;
      GetBaroMetricGroup().not_provisioned.Increment();
    } else {
      const uint32_t expected = static_cast<uint32_t>(std::strtoul(text, nullptr, 16));
      if (expected == serial_) {
        PW_LOG_INFO("Serial number match (%08" PRIX32 ")", serial_);
      } else {
        PW_LOG_WARN("Serial number mismatch (got %08" PRIX32 ", expected %08" PRIX32
                    "). Using golden cal.",
                    serial_, expected);
        golden_ = true;
      }
    }
  }
  GetBaroMetricGroup().use_golden_cal.Set(golden_ ? 1u : 0u);
  return vud::kErrNone;
}

// The order of steps matters. IsPresent sets type_, which LoadProperties needs to pick the
// overpressure coefficients, and the serial must be read before it is checked and written to the
// stats row. Bring-up leaves the chip idle, and polling begins with the first start request.
VudErr Device::InternalInit() {
  VudErr err = io_.Init(node());
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to initialize IO bus parameters from registry", Err(err));
    return err;
  }
  Sleep(5'000'000);
  if (!IsPresent()) {
    PW_LOG_ERROR("Device not found on bus");
    return vud::kErrNotFound;
  }
  PW_LOG_INFO("Device is present on bus");
  if ((err = LoadCoefficients()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to read coefficients", Err(err));
    return err;
  }
  if ((err = LoadProperties()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to parse registry for device properties", Err(err));
    return err;
  }
  if ((err = RegisterConfigurationListener()) != vud::kErrNone) return err;
  if ((err = ReadSerialNumber()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Unable to read serial number", Err(err));
    return err;
  }
  if ((err = CheckSerialNumber()) != vud::kErrNone) return err;
  // If the registry asked for shutdown, LoadProperties has already put the chip into idle mode.
  if (!shutdown_ && (err = SetLowPowerState()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to set low power mode during after power-up", Err(err));
    return err;
  }
  if ((err = telemetry_.Init(serial_)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Error initializing barometer stats", Err(err));
    return err;
  }
  fifo_.SetRawRead(
      [this](uint8_t reg, uint8_t* buf, uint32_t len) { return ReadReg(reg, buf, len); });
  fifo_.SetSampleCallback(
      [this](SensorType t, int32_t raw, uint64_t ts) { return ProcessSample(t, raw, ts); });
  return vud::kErrNone;
}

VudErr Device::InternalDeinit() {
  StopPollingTimer();
  StopIdleTimer();
  UnregisterConfigurationListener();
  telemetry_.Deinit();
  return vud::kErrNone;
}

void Device::OnConfigurationChange(const char* path) {
  (void)path;
  const VudErr err = LoadProperties();
  if (err != vud::kErrNone)
    PW_LOG_ERROR("err %d: Failed to parse registry for device properties", Err(err));
}

// Both channels share one batch callback, which looks up on_flush_ by type. Setting it again for
// the second channel replaces it with an equal one, and the first channel's entry stays.
void Device::SetFifoFlushCallback(SensorType type, FifoFlushCallback cb) {
  on_flush_[type] = std::move(cb);
  fifo_.SetBatchCallback([this](SensorType t, bool start, uint64_t time_ns) {
    if (on_flush_[t]) on_flush_[t](start, time_ns);
  });
}

uint32_t Device::GetStatPressureJumps() const {
  return GetBaroMetricGroup().pressure_jumps.value();
}

// --- Device: modes and reset -------------------------------------------------

VudErr Device::SetMeasurementMode(uint8_t mode) {
  BaroMetrics& m = GetBaroMetricGroup();
  meas_cfg_ = static_cast<uint8_t>((meas_cfg_ & ~0x07) | (mode & 0x07));
  m.mode_changes.Increment();
  uint8_t now = 0;
  VudErr err = ReadReg(kRegMeasCfg, &now, 1);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Can't read MEAS_CFG", Err(err));
    return err;
  }
  // A chip already in the mode is not written. Otherwise the loop writes and reads back up to
  // three times. If the mode still has not taken, the next pass soft-resets the chip, rewrites the
  // shadows, where meas_cfg_ already holds the new mode, and checks one last time.
  for (int tries = 0; (now & 0x07) != mode; ++tries) {
    if (tries == 3) {
      if ((err = SoftReset()) != vud::kErrNone) {
        PW_LOG_ERROR("err %d: Can't soft reset", Err(err));
        return err;
      }
      if ((err = ReadReg(kRegMeasCfg, &now, 1)) != vud::kErrNone) return err;
      if ((now & 0x07) != kModeIdle) m.mode_reset_errors.Increment();
      if ((err = FlushRegisters()) != vud::kErrNone) {
        PW_LOG_ERROR("err %d: Can't flush registers", Err(err));
        return err;
      }
      if ((err = ReadReg(kRegMeasCfg, &now, 1)) != vud::kErrNone) return err;
      if ((now & 0x07) != mode) {
        m.mode_init_errors.Increment();
        return vud::kErrFailure;
      }
      return vud::kErrNone;
    }
    if ((err = WriteReg(kRegMeasCfg, meas_cfg_)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Can't write MEAS_CFG", Err(err));
      return err;
    }
    if ((err = ReadReg(kRegMeasCfg, &now, 1)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Can't read MEAS_CFG", Err(err));
      return err;
    }
    if ((now & 0x07) != mode) m.bad_mode_change.Increment();
  }
  return vud::kErrNone;
}

VudErr Device::FlushRegisters() {
  VudErr err = WriteReg(kRegPrsCfg, prs_cfg_);
  if (err == vud::kErrNone) err = WriteReg(kRegTmpCfg, tmp_cfg_);
  if (err == vud::kErrNone) err = WriteReg(kRegCfgReg, cfg_reg_);
  // MEAS_CFG comes last, so measuring starts with the other settings in place.
  if (err == vud::kErrNone) err = WriteReg(kRegMeasCfg, meas_cfg_);
  return err;
}

VudErr Device::SoftReset() {
  BaroMetrics& m = GetBaroMetricGroup();
  VudErr err = WriteReg(kRegReset, 0x09);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Can't write to RESET register", Err(err));
    return err;
  }
  m.soft_reset_count.Increment();
  // Waits 52 ms before each look, so success takes at least 52 ms and giving up about 156 ms. A
  // failed read counts as not ready and is tried again.
  for (uint32_t left = kResetRetries; left > 0; --left) {
    Sleep(52'000'000);
    uint8_t meas = 0;
    if (ReadReg(kRegMeasCfg, &meas, 1) == vud::kErrNone && (meas & kMeasReady) == kMeasReady)
      return vud::kErrNone;
    PW_LOG_WARN("Sensor not ready, %d retries left", static_cast<int>(left - 1));
  }
  m.soft_reset_failure.Increment();
  PW_LOG_ERROR("Device not ready after soft reset; alll retries exhuasted");
  return vud::kErrTimeout;
}

// The timer stops only after the chip has been read back as idle; on an error, polling goes on.
VudErr Device::SetLowPowerState() {
  const VudErr err = SetMeasurementMode(kModeIdle);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Can't select idle mode", Err(err));
    return err;
  }
  StopPollingTimer();
  return vud::kErrNone;
}

VudErr Device::SetShutdownState(bool shutdown) {
  // There is no way back: false is ignored, and a second true does nothing.
  if (!shutdown || shutdown_) return vud::kErrNone;
  PW_LOG_INFO("Enabling shutdown mode for CDPB22 device");
  // Set first, so OnStartSampling refuses from here on. Later failures are logged but do not undo
  // the shutdown, the records are cleared in either case, and the result returned is that of the
  // idle step.
  shutdown_ = true;
  GetBaroMetricGroup().shutdown_mode.Increment();
  VudErr err = SoftReset();
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Can't select idle mode", Err(err));
  if ((err = SetLowPowerState()) != vud::kErrNone)
    PW_LOG_ERROR("err %d: Can't select idle mode", Err(err));
  StopIdleTimer();
  for (SamplingRecord& r : records_) {
    r.interval_ns = r.latency_ns = kOff;
    r.active = r.requested = false;
    r.rate_hz = 0;
  }
  return err;
}

// --- Device: channel configuration ------------------------------------------

VudErr Device::OnStartSampling(SensorType type, uint64_t period_ns, uint64_t latency_ns) {
  if (shutdown_) {
    PW_LOG_ERROR("Can't start sensor; shutdown mode enabled for CDPB22");
    return vud::kErrInvalidState;
  }
  (type == kTemperature ? GetBaroMetricGroup().temp_req_starts
                        : GetBaroMetricGroup().baro_req_starts)
      .Increment();
  const VudErr err = ConfigureSampling(type, period_ns, latency_ns, true);
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Failed to configure sampling", Err(err));
  return err;
}

VudErr Device::OnStopSampling(SensorType type) {
  (type == kTemperature ? GetBaroMetricGroup().temp_req_stops : GetBaroMetricGroup().baro_req_stops)
      .Increment();
  // A period of 0 is the stop request.
  const VudErr err = ConfigureSampling(type, 0, 0, true);
  if (err != vud::kErrNone)
    PW_LOG_ERROR("err %d: Failed to configure sampling to disable sensor", Err(err));
  return err;
}

VudErr Device::RestartSensors() {
  for (SensorType t : {kPressure, kTemperature}) {
    // Copied first because stopping a channel overwrites both with kOff. A channel that was off is
    // restored with kOff, which ConfigureSampling ignores. Passing false for from_request keeps
    // what the clients asked for.
    const uint64_t interval = records_[t].interval_ns;
    const uint64_t latency = records_[t].latency_ns;
    VudErr err = ConfigureSampling(t, 0, 0, false);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to stop sensor", Err(err));
      return err;
    }
    if ((err = ConfigureSampling(t, interval, latency, false)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to start sensor", Err(err));
      return err;
    }
  }
  return vud::kErrNone;
}

VudErr Device::ConfigureSampling(SensorType type, uint64_t period_ns, uint64_t latency_ns,
                                 bool from_request) {
  // kOff comes from the saved record of a channel that was off, so there is nothing to restore.
  if (period_ns == kOff) return vud::kErrNone;
  SamplingRecord& p = records_[kPressure];
  SamplingRecord& t = records_[kTemperature];
  SamplingRecord& r = records_[type];
  const SamplingRecord before[2] = {p, t};
  VudErr err = vud::kErrNone;
  // Drained before the record changes, because ProcessSample does not deliver samples of an
  // inactive channel.
  if (period_ns == 0 && fifo_enabled_ && polling()) {
    if ((err = fifo_.ProcessSamples(vud::VudGetCurrentTimeNs())) != vud::kErrNone)
      PW_LOG_ERROR("err %d: Can't process FIFO samples when stopping sensors", Err(err));
  }
  r.interval_ns = period_ns;
  r.latency_ns = latency_ns;
  r.active = period_ns != 0;
  // requested holds what clients asked for, while active also covers temperature that runs only
  // for pressure. Internal restarts leave requested alone.
  if (from_request) r.requested = r.active;

  // Temperature follows pressure.
  if (p.active && !t.requested) {
    t.active = true;
    t.latency_ns = 1'000'000'000;
    // For a power of two, popcount(rate - 1) is its base-2 logarithm: 4 Hz gives popcount(3) = 2,
    // and 1 s >> 2 is 250 ms. A rate of 0 takes pressure's interval.
    t.interval_ns = passive_rate_hz_ != 0 ? 1'000'000'000ull >> std::popcount(passive_rate_hz_ - 1)
                                          : p.interval_ns;
  } else if (p.active && t.requested) {
    if (p.interval_ns < period_ns) t.interval_ns = p.interval_ns;
  } else if (!p.active && !t.requested && t.active) {
    // With pressure off, passive temperature has no more use. The FIFO is drained while the
    // channel is still active, so its last samples are delivered.
    if (fifo_enabled_ && polling() &&
        (err = fifo_.ProcessSamples(vud::VudGetCurrentTimeNs())) != vud::kErrNone)
      PW_LOG_ERROR("err %d: Can't process FIFO samples when stopping passive temperature",
                   Err(err));
    t.active = false;
  }
  if (p.active || t.active) {
    if (fifo_enabled_) StopIdleTimer();
    // Until the first temperature sample there is nothing to compensate with, so ProcessSample
    // drops pressure for that time.
    if (p.active && t.active && !temperature_received_) pressure_blocked_ = true;
  }

  for (SamplingRecord* c : {&p, &t}) {
    if (c->active) {
      // The request is replaced by what the chip can run: 100 ms becomes code 4, 62.5 ms and 16
      // Hz. Polling, stall limits and timestamps below are derived from these values.
      c->rate_code = RateCodeForPeriod(c->interval_ns, config_.min_polling_interval_ns);
      c->interval_ns = 1'000'000'000ull >> c->rate_code;
      c->rate_hz = 1u << c->rate_code;
    } else {
      c->interval_ns = c->latency_ns = kOff;
      c->rate_code = 0;
      c->rate_hz = 0;
    }
    c->misses = 0;
  }

  if (!p.active && !t.active) {
    StopPollingTimer();
    polling_interval_ns_ = 0;
    // Cleared so that the next start waits for a new temperature and does not compensate with one
    // from before the pause.
    temperature_received_ = false;
    pressure_blocked_ = false;
    if (fifo_enabled_) {
      // In FIFO mode the chip goes on measuring until this timer fires. A start before then
      // cancels it.
      if ((err = StartIdleTimer()) != vud::kErrNone)
        PW_LOG_ERROR("err %d: Can't start idle timer", Err(err));
      return err;
    }
    // Direct mode: nothing is requested, so the chip stops measuring now.
    IdleTimeout();
    return vud::kErrNone;
  }

  uint64_t interval = 0;
  if (fifo_enabled_) {
    // Has to come first, as the polling period is computed from the rates, intervals and latencies
    // in these records.
    fifo_.timestamps().SetRecords(p, t);
    if ((err = fifo_.timestamps().ComputePollingPeriod(interval)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Can't compute polling period", Err(err));
      return err;
    }
  } else {
    if (polling_rate_ == 0) {
      PW_LOG_ERROR("Invalid polling rate of %d specified", 0);
      return vud::kErrInvalidValue;
    }
    // Polls several times per sample of the faster channel: 250 ms with a polling rate of 2 gives
    // 125 ms.
    interval =
        std::min(p.active ? p.interval_ns : kOff, t.active ? t.interval_ns : kOff) / polling_rate_;
  }
  if (interval == 0) {
    PW_LOG_ERROR("Invalid polling period specified");
    return vud::kErrInvalidValue;
  }
  for (SamplingRecord* c : {&p, &t}) {
    // Polls per sample. 250 ms polled every 125 ms gives 2, so 6 misses in a row count as late and
    // 12 as a stall, which is three and six sample periods. An inactive channel gets 0.
    const uint32_t per = c->active ? static_cast<uint32_t>(c->interval_ns / interval) : 0;
    c->late_limit = 3 * per;
    c->stall_limit = 6 * per;
  }
  if (before[0].rate_code != p.rate_code || before[1].rate_code != t.rate_code ||
      before[0].active != p.active || before[1].active != t.active) {
    PW_LOG_INFO("Update sampling config: Pressure=%d (%d Hz) Temp=%d (%d Hz)",
                static_cast<int>(p.active), static_cast<int>(p.rate_hz), static_cast<int>(t.active),
                static_cast<int>(t.rate_hz));
  }
  if ((err = ConfigureSensor()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Can't configure ODR", Err(err));
    return err;
  }
  // Bit 0x02 turns the FIFO on. The other two follow the oversampling code and are set from 4 up,
  // 0x04 for pressure and 0x08 for temperature.
  cfg_reg_ = static_cast<uint8_t>((p.oversampling >= 4 ? 0x04 : 0) |
                                  (t.oversampling > 3 ? 0x08 : 0) | (fifo_enabled_ ? 0x02 : 0));
  if ((err = WriteReg(kRegCfgReg, cfg_reg_)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Can't write CFG_REG", Err(err));
    return err;
  }
  // Pressure is not run alone; its mode measures temperature as well.
  if ((err = SetMeasurementMode(p.active ? kModeBoth : kModeTemperature)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to set measurement mode", Err(err));
    return err;
  }
  // A timer already running at the right interval is left alone, so a repeated request does not
  // shift the polling.
  if (!polling() || interval != polling_interval_ns_) {
    // After a pause the timestamp window starts now; otherwise the first batch would be spread
    // over the idle time too.
    if (!polling()) fifo_.timestamps().Restart(vud::VudGetCurrentTimeNs());
    if ((err = StartPollingTimer(interval)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Can't start polling timer", Err(err));
      return err;
    }
  }
  polling_interval_ns_ = interval;
  return vud::kErrNone;
}

VudErr Device::ConfigureSensor() {
  const SamplingRecord& p = records_[kPressure];
  const SamplingRecord& t = records_[kTemperature];
  switch (type_) {
    case kCdpb22:
      // The rate code sits in bits 4 to 6 with the oversampling code below it. Pressure keeps its
      // bit 7 as it was, temperature sets it: code 4 with oversampling 2 gives 0xC2 for
      // temperature, and 0x42 for pressure if bit 7 was clear.
      prs_cfg_ =
          static_cast<uint8_t>((prs_cfg_ & 0x80) | ((p.rate_code << 4) & 0x70) | p.oversampling);
      tmp_cfg_ = static_cast<uint8_t>(0x80 | ((t.rate_code & 7) << 4) | t.oversampling);
      break;
    case kMmb109:
      // Here the rate code may use the whole upper half, so code 8 with oversampling 2 gives 0x82.
      prs_cfg_ = static_cast<uint8_t>(p.rate_code << 4 | p.oversampling);
      tmp_cfg_ = static_cast<uint8_t>(t.rate_code << 4 | t.oversampling);
      break;
    default:
      PW_LOG_ERROR("Unknown device type: %d", static_cast<int>(type_));
  }
  VudErr err = WriteReg(kRegPrsCfg, prs_cfg_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Can't write PRS_CFG", Err(err));
    return err;
  }
  // Readings may shift when the settings change, so jump correction is opened again, for each
  // channel once its register has been written.
  processor_.AllowCorrection(kPressure);
  if ((err = WriteReg(kRegTmpCfg, tmp_cfg_)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Can't write TMP_CFG", Err(err));
    return err;
  }
  processor_.AllowCorrection(kTemperature);
  return vud::kErrNone;
}

// --- Device: timers ----------------------------------------------------------

void Device::OnPollTimer(void* ctx) { static_cast<Device*>(ctx)->PollingTimerHandler(); }
void Device::OnIdleTimer(void* ctx) {
  auto* d = static_cast<Device*>(ctx);
  // The one-shot timer has fired. Clearing the handle first keeps a later StopIdleTimer from
  // cancelling it and counting a stop.
  d->idle_timer_ = nullptr;
  GetBaroMetricGroup().idle_timer_expired.Increment();
  d->IdleTimeout();
}
// Only ends the pause in miss counting; a new stall is found by PollDirectChannel.
void Device::OnStallTimer(void* ctx) { static_cast<Device*>(ctx)->stall_timer_running_ = false; }

VudErr Device::StartPollingTimer(uint64_t interval_ns) {
  // A running timer is replaced, so the device has at most one poll timer.
  StopPollingTimer();
  const VudErr err = vud::VudTimer::AddTimer(interval_ns, vud::VudTimer::kPeriodic, worker(),
                                             &Device::OnPollTimer, this, &poll_timer_);
  BaroMetrics& m = GetBaroMetricGroup();
  (err == vud::kErrNone ? m.add_poll_timer_count : m.add_poll_timer_errors).Increment();
  if (err != vud::kErrNone) poll_timer_ = nullptr;
  return err;
}

void Device::StopPollingTimer() {
  if (!poll_timer_) return;
  poll_timer_->Cancel();
  poll_timer_ = nullptr;
  GetBaroMetricGroup().stop_poll_timer_count.Increment();
}

VudErr Device::StartIdleTimer() {
  StopIdleTimer();
  const VudErr err = vud::VudTimer::AddTimer(kIdleTimeoutNs, vud::VudTimer::kOneShot, worker(),
                                             &Device::OnIdleTimer, this, &idle_timer_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to allocate idle timer, err = %d", Err(err));
    GetBaroMetricGroup().idle_timer_start_errors.Increment();
    idle_timer_ = nullptr;
    return err;
  }
  GetBaroMetricGroup().idle_timer_starts.Increment();
  return vud::kErrNone;
}

void Device::StopIdleTimer() {
  if (!idle_timer_) return;
  idle_timer_->Cancel();
  idle_timer_ = nullptr;
  GetBaroMetricGroup().idle_timer_stops.Increment();
}

VudErr Device::StartStallTimer() {
  // Cleared again if the timer cannot be made, since a flag left set would keep PollDirectChannel
  // from counting misses for good.
  stall_timer_running_ = true;
  const VudErr err = vud::VudTimer::AddTimer(kStallTimeoutNs, vud::VudTimer::kOneShot, worker(),
                                             &Device::OnStallTimer, this, &stall_timer_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to allocate stall timer, err = %d", Err(err));
    stall_timer_running_ = false;
  }
  return err;
}

void Device::IdleTimeout() {
  // Rate and oversampling are cleared in the shadows and bit 7 is kept; ConfigureSensor rebuilds
  // them from the records at the next start. A failed step is logged and the remaining ones still
  // run.
  prs_cfg_ = static_cast<uint8_t>(prs_cfg_ & 0x80);
  tmp_cfg_ = static_cast<uint8_t>(tmp_cfg_ & 0x80);
  VudErr err = WriteReg(kRegPrsCfg, prs_cfg_);
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to reset pressure ODR, err = %d", Err(err));
  if ((err = WriteReg(kRegTmpCfg, tmp_cfg_)) != vud::kErrNone)
    PW_LOG_ERROR("Failed to reset temperature ODR, err = %d", Err(err));
  if ((err = SetMeasurementMode(kModeIdle)) != vud::kErrNone)
    PW_LOG_ERROR("Failed to put device into idle state, err = %d", Err(err));
  PW_LOG_INFO("No sensors enabled. Entering idle mode");
  // The chip's FIFO and the queues in fifo_ are both emptied, so samples from before the pause do
  // not show up after the next start.
  if (fifo_enabled_ && (err = WriteReg(kRegReset, 0x80)) != vud::kErrNone)
    PW_LOG_ERROR("Failed to do hardware FIFO flush, err = %d", Err(err));
  fifo_.Clear();
}

// --- Device: data path -------------------------------------------------------

void Device::PollingTimerHandler() {
  BaroMetrics& m = GetBaroMetricGroup();
  m.poll_timer_expired.Increment();
  uint8_t meas = 0;
  VudErr err = ReadReg(kRegMeasCfg, &meas, 1);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Can't read MEAS_CFG, err = %d", Err(err));
    return;
  }
  // The tick is skipped but the timer keeps running, so polling resumes by itself once the chip is
  // ready again.
  if ((meas & kMeasReady) != kMeasReady) {
    PW_LOG_ERROR("Device is no longer ready for measurements");
    m.lost_readiness.Increment();
    return;
  }
  if (fifo_enabled_) {
    if ((err = fifo_.ProcessSamples(vud::VudGetCurrentTimeNs())) != vud::kErrNone)
      PW_LOG_ERROR("Failed to process FIFO samples, err = %d", Err(err));
    // Boost: nothing requests it, so a non-zero state only returns to 0.
    if (boost_state_ != 0 || boost_shift_ != 0) {
      boost_state_ = boost_shift_ = 0;
      if ((err = StartPollingTimer(polling_interval_ns_)) != vud::kErrNone)
        PW_LOG_ERROR("err %d: Failed to reset boost timer", Err(err));
    }
    return;
  }
  // The one read of MEAS_CFG above decides for both channels. Temperature goes first so that
  // pressure is compensated with the newest reading.
  if (records_[kTemperature].active || records_[kPressure].active) {
    if (meas & kMeasTempReady) {
      if (ProcessDirectSample(kTemperature) == vud::kErrNone) m.temperature_samples.Increment();
    } else {
      PollDirectChannel(kTemperature);
    }
  }
  // Handling temperature may have run ProcessStall, which stops and restarts channels, so both
  // conditions are looked up afresh here.
  if (records_[kPressure].active && polling()) {
    if (meas & kMeasPrsReady) {
      if (ProcessDirectSample(kPressure) == vud::kErrNone) m.pressure_samples.Increment();
    } else {
      PollDirectChannel(kPressure);
    }
  }
}

void Device::PollDirectChannel(SensorType type) {
  BaroMetrics& m = GetBaroMetricGroup();
  SamplingRecord& r = records_[type];
  // Misses are not counted while the stall timer runs, which gives a recovery time to show an
  // effect.
  if (stall_timer_running_ || !r.active) return;
  ++r.misses;
  // Testing for equality makes each event fire once in a run of misses. A good sample or a
  // recovery sets the count back to 0.
  if (r.misses == r.stall_limit) {
    PW_LOG_ERROR("%s", type == kTemperature ? "Temperature sensor has stalled"
                                            : "Pressure sensor has stalled");
    (type == kTemperature ? m.temp_stall_count : m.press_stall_count).Increment();
    (void)ProcessStall();
  } else if (r.misses == r.late_limit) {
    (type == kTemperature ? m.late_temperature : m.late_pressure).Increment();
  }
}

VudErr Device::ProcessDirectSample(SensorType type) {
  uint8_t b[3] = {};
  const VudErr err = ReadReg(type == kPressure ? kRegPrsB2 : kRegTmpB2, b, 3);
  if (err != vud::kErrNone) return err;
  // A sample that arrives ends the run of misses and takes stall recovery back to its first step.
  records_[type].misses = 0;
  stall_stage_ = 0;
  const uint32_t word = static_cast<uint32_t>(b[0]) << 16 | static_cast<uint32_t>(b[1]) << 8 | b[2];
  // Without the FIFO there is no batch to spread, so the sample is stamped with the time of the
  // read.
  return ProcessSample(type, SignExtend24(word), vud::VudGetCurrentTimeNs());
}

VudErr Device::ProcessStall() {
  BaroMetrics& m = GetBaroMetricGroup();
  VudErr err = StartStallTimer();
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Failed to start stall timer", Err(err));
  m.stall_count.Increment();
  // Saved now because the two stops below overwrite the intervals with kOff.
  const uint64_t intervals[2] = {records_[kPressure].interval_ns,
                                 records_[kTemperature].interval_ns};
  const bool requested[2] = {records_[kPressure].requested, records_[kTemperature].requested};
  if ((err = ConfigureSampling(kPressure, 0, 0, false)) != vud::kErrNone)
    PW_LOG_ERROR("err %d: Failed to disable pressure sensor", Err(err));
  if ((err = ConfigureSampling(kTemperature, 0, 0, false)) != vud::kErrNone)
    PW_LOG_ERROR("err %d: Failed to disable temperature sensor", Err(err));
  // Recovery climbs in steps. If samples came since the last recovery, stopping and restarting the
  // channels is tried first. If none came, the chip is soft-reset, and if that has been done
  // already, the failure is only counted. The requested channels are restarted in each case.
  if (samples_since_recovery_) {
    PW_LOG_INFO("Process stall by sensor cycling");
    stall_stage_ = 1;
  } else if (stall_stage_ == 2) {
    PW_LOG_ERROR("Soft reset failed to recover from stall");
    m.failed_stall_recovery.Increment();
  } else {
    PW_LOG_INFO("Process stall by soft reset");
    stall_stage_ = 2;
    if ((err = SoftReset()) != vud::kErrNone)
      PW_LOG_ERROR("err %d: Failed to soft reset sensor", Err(err));
    // The reset cleared the chip's registers.
    if ((err = FlushRegisters()) != vud::kErrNone)
      PW_LOG_ERROR("err %d: Can't flush registers", Err(err));
  }
  // ProcessSample sets this again. Until it does, another stall takes the harder step.
  samples_since_recovery_ = false;
  for (SamplingRecord& r : records_) r.misses = 0;
  records_[kPressure].requested = requested[0];
  records_[kTemperature].requested = requested[1];
  // Only a channel a client asked for comes back on its own; passive
  // temperature follows pressure.
  if (requested[1] &&
      (err = ConfigureSampling(kTemperature, intervals[1], 0, false)) != vud::kErrNone)
    PW_LOG_ERROR("err %d: Failed to restore temperature sensor state", Err(err));
  if ((err = ConfigureSampling(kPressure, requested[0] ? intervals[0] : kOff, 0, false)) !=
      vud::kErrNone)
    PW_LOG_ERROR("err %d: Failed to restore pressure sensor state", Err(err));
  return err;
}

VudErr Device::ProcessSample(SensorType type, int32_t raw, uint64_t time_ns) {
  BaroMetrics& m = GetBaroMetricGroup();
  // The divisor depends on the channel's oversampling code, and the mask keeps the index within 0
  // to 7.
  const float scaled =
      static_cast<float>(raw) / kCompensationScaleFactors[records_[type].oversampling & 7];
  const float compensated = processor_.ApplyTemperatureCompensation(type, scaled);
  // The jump check comes after compensation and before the overpressure term, so the history it
  // compares with does not contain that term.
  float value = processor_.ApplyCorrection(type, compensated, scaled);
  samples_since_recovery_ = true;
  if (type == kTemperature) {
    temperature_received_ = true;
    pressure_blocked_ = false;
  } else {
    // Applies from a start with both channels until the first temperature sample. The dropped
    // sample is counted, and the caller sees success.
    if (pressure_blocked_) {
      PW_LOG_INFO("Dropping uncompensated pressure sample %.3f hPa", static_cast<double>(value));
      m.blocked_pressure_samples.Increment();
      return vud::kErrNone;
    }
    if (ovp_enable_) value = ovp_.Apply(value);
  }
  // Passive temperature is active too, so it is delivered like requested temperature. A channel
  // without a callback is processed and then dropped without an error.
  if (!records_[type].active || !on_sample_[type]) return vud::kErrNone;
  Sample s;
  s.valid = 1;
  s.is_temperature = type == kTemperature ? 1 : 0;
  s.value = value;
  s.timestamp = time_ns;
  return on_sample_[type](s);
}

}  // namespace vek::sensors::barometer::cdpb22
