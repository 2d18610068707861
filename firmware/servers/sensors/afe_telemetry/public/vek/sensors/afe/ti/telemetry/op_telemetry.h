#pragma once

// How the optical front end spends its time: "afe.op_index" keeps the last
// 8 operation periods (operation, channel mask, start, duration), and
// "afe.op_exec_stat" one cumulative row per {device, operation, channel
// mask}; once a day one atom per operation reports its execution count and
// its share of the measured time. Time is measured on the PPG sample stream
// through passive clients, so the telemetry never makes the front end run.
//
// Everything runs on the algorithm worker; the statistics server reads the
// rows with 32-bit loads, and the counting columns are updated atomically.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "vek/sensors/afe/ppg_client.h"
#include "vek/sensors/afe/ti/ppg_types.h"
#include "vud/vud_err.h"
#include "vud/vud_event.h"
#include "vud/vud_rotating_stat_table.h"
#include "vud/vud_shared_ptr.h"
#include "vud/vud_stat.h"
#include "vud/vud_time.h"
#include "vud/vud_work.h"

namespace vek::sensors::afe::ti::telemetry {

using OperationId = ops::OperationId;
inline constexpr OperationId kNoOperation = 0xFFFF;

class OpIndexTable {
 public:
  static constexpr uint32_t kRows = 8;
  struct Columns {
    uint32_t index;
    uint32_t op_id;
    uint32_t channel_mask;
    uint32_t start_uptime_sec;
    uint32_t duration_ms;
  };
  static const vud::VudStatRecDesc kRecordDesc;

  vud::VudErr Init();
  vud::VudErr AddRow(uint32_t index, OperationId op, uint16_t mask, uint64_t start_ns);
  void AccumulateDuration(uint64_t interval_ns);
  // The record of the current row (null before the first).
  const Columns* current() const { return no_row_yet_ ? nullptr : &records_[current_]; }
  vud::VudStatTable* table() const { return table_.get(); }

 private:
  refcount::reffed_ptr<vud::VudStatTable> table_;
  std::array<Columns, kRows> records_{};
  std::array<refcount::reffed_ptr<vud::VudStatRow>, kRows> rows_;
  uint32_t current_ = 0;
  bool no_row_yet_ = true;
};

// What an operation-switch event says.
struct OpSwitch {
  uint8_t device_id = 0;
  std::optional<OperationId> operation;  // empty: no operation runs
  uint16_t channel_mask = 0;
};

class OpExecGenerator {
 public:
  static constexpr size_t kDevices = 2;
  static constexpr size_t kMaxRows = 32;
  static constexpr size_t kMaxOperations = 32;
  static constexpr uint64_t kUploadPeriodNs = 86'400'000'000'000ull;

  struct Row {
    uint32_t op_id;
    uint32_t channel_mask;
    uint32_t afe_id;
    uint32_t exec_count;
    uint32_t duration_sec;
  };
  static const vud::VudStatRecDesc kRecordDesc;

  struct Daily {
    OperationId op = 0;
    uint32_t exec_count = 0;
    uint64_t duration_ns = 0;
  };

  // Creates the table and the daily timer on `worker` and attaches to the
  // operation-switch events when the front end publishes them.
  vud::VudErr Init(vud::VudWorker* worker);
  void Deinit();
  void OnOpSwitch(const OpSwitch& event);
  void AccumulateDuration(uint64_t interval_ns);
  void UploadAndResetTelemetry();

  // For tests and the debug shell.
  const Row* FindRow(uint8_t device, OperationId op, uint16_t mask) const;
  const Daily* FindDaily(OperationId op) const;
  uint64_t total_ns() const { return total_ns_; }

 private:
  struct RowSlot {
    uint64_t key = 0;
    Row record{};
    uint64_t total_ns = 0;
    refcount::reffed_ptr<vud::VudStatRow> handle;
    bool used = false;
  };
  struct Context {
    OperationId op;
    uint16_t mask;
  };
  static uint64_t Key(uint8_t device, OperationId op, uint16_t mask) {
    return (uint64_t{device} << 48) | (uint64_t{op} << 32) | mask;
  }
  RowSlot* GetOrCreateOpExecRow(uint8_t device);
  Daily* GetOrCreateDaily(OperationId op);
  static void OnOpSwitchEventHandler(void* self, vud::VudEvent* event);
  static void TelemetryTimerCallback(void* self);

  std::array<std::optional<Context>, kDevices> slots_{};
  vud::VudEventListener* listener_ = nullptr;
  refcount::reffed_ptr<vud::VudStatTable> table_;
  std::array<RowSlot, kMaxRows> rows_{};
  std::array<Daily, kMaxOperations> daily_{};
  size_t daily_count_ = 0;
  uint64_t total_ns_ = 0;
  refcount::reffed_ptr<vud::VudTimer> timer_;
};

class TelemetryManager {
 public:
  static constexpr uint64_t kMaxGapNs = 1'000'000'000;
  static constexpr uint64_t kMaxRowNs = 3'600'000'000'000ull;

  TelemetryManager();
  // On the algorithm worker. Clients that cannot start leave the manager
  // idle and are not an error.
  vud::VudErr Init(vud::VudWorker* worker);
  void Deinit();

  void OnPpgConfig(const PpgConfig& config);
  void OnPpgConfig(std::optional<OperationId> op, uint16_t mask, uint64_t now_ns);
  void OnPpgBatch(uint64_t last_timestamp_ns);
  void AccumulateDuration(uint64_t t_ns);

  OpIndexTable& index_table() { return index_table_; }
  OpExecGenerator& generator() { return generator_; }
  uint32_t row_counter() const { return row_counter_; }
  bool active() const { return current_op_.has_value(); }

 private:
  void RotateRow(OperationId new_op, OperationId previous_op, uint16_t mask, uint64_t t_ns);

  PpgClient ppg_client_;
  PpgControllerClient controller_client_;
  std::optional<OperationId> current_op_;
  uint16_t current_mask_ = 0;
  uint64_t last_batch_ns_ = 0;
  uint32_t row_counter_ = 0;
  uint64_t row_start_ns_ = 0;
  OpIndexTable index_table_;
  OpExecGenerator generator_;
  bool clients_started_ = false;
};

}  // namespace vek::sensors::afe::ti::telemetry
