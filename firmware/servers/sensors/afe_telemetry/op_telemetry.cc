#define PW_LOG_MODULE_NAME "AfeTelem"

#include "vek/sensors/afe/ti/telemetry/op_telemetry.h"

#include <cstddef>

#include "morvel/sensors/telemetry_wrapper.h"
#include "pw_log/log.h"
#include "vek/sensors/afe/ti/config_event.h"
#include "vek/sensors/afe/ti/config_types.h"

namespace vek::sensors::afe::ti::telemetry {
namespace {

constexpr vud::VudStatFieldDesc kIndexFields[] = {
    VUD_STAT_FIELD(OpIndexTable::Columns, index, "index", vud::kVudStatTypeU32, 0),
    VUD_STAT_FIELD(OpIndexTable::Columns, op_id, "op_id", vud::kVudStatTypeU32, 0),
    VUD_STAT_FIELD(OpIndexTable::Columns, channel_mask, "channel_mask", vud::kVudStatTypeHex32, 0),
    VUD_STAT_FIELD(OpIndexTable::Columns, start_uptime_sec, "start_uptime_sec",
                   vud::kVudStatTypeU32, 0),
    VUD_STAT_FIELD(OpIndexTable::Columns, duration_ms, "duration_ms", vud::kVudStatTypeU32, 0),
};
constexpr vud::VudStatFieldDesc kExecFields[] = {
    VUD_STAT_FIELD(OpExecGenerator::Row, op_id, "op_id", vud::kVudStatTypeU32, 0),
    VUD_STAT_FIELD(OpExecGenerator::Row, channel_mask, "channel_mask", vud::kVudStatTypeHex32, 0),
    VUD_STAT_FIELD(OpExecGenerator::Row, afe_id, "afe_id", vud::kVudStatTypeU32, 0),
    VUD_STAT_FIELD(OpExecGenerator::Row, exec_count, "exec_count", vud::kVudStatTypeU32, 1),
    VUD_STAT_FIELD(OpExecGenerator::Row, duration_sec, "duration_sec", vud::kVudStatTypeU32, 1),
};

void AtomicAdd(uint32_t& word, uint32_t amount) {
  __atomic_fetch_add(&word, amount, __ATOMIC_RELAXED);
}
void AtomicStore(uint32_t& word, uint32_t value) {
  __atomic_store_n(&word, value, __ATOMIC_RELAXED);
}

}  // namespace

const vud::VudStatRecDesc OpIndexTable::kRecordDesc = VUD_STAT_REC_DESC(Columns, kIndexFields);
const vud::VudStatRecDesc OpExecGenerator::kRecordDesc = VUD_STAT_REC_DESC(Row, kExecFields);

// ---- OpIndexTable ----

vud::VudErr OpIndexTable::Init() {
  return vud::VudStatMgr::AddTable("afe.op_index", &kRecordDesc, &table_);
}

vud::VudErr OpIndexTable::AddRow(uint32_t index, OperationId op, uint16_t mask, uint64_t start_ns) {
  if (!table_) return vud::kErrUnavailable;
  const uint32_t slot = no_row_yet_ ? 0 : (current_ + 1) % kRows;
  if (rows_[slot]) {
    if (rows_[slot]->table() != nullptr) rows_[slot]->table()->RemoveRow(rows_[slot].get());
    rows_[slot] = nullptr;
  }
  records_[slot] = Columns{};
  const vud::VudErr err = table_->AddRow(&records_[slot], &rows_[slot]);
  if (err != vud::kErrNone) return err;
  current_ = slot;
  no_row_yet_ = false;
  Columns& r = records_[slot];
  AtomicStore(r.index, index);
  AtomicStore(r.op_id, op);
  AtomicStore(r.channel_mask, mask);
  AtomicStore(r.start_uptime_sec, static_cast<uint32_t>(start_ns / 1'000'000'000ull));
  return vud::kErrNone;
}

void OpIndexTable::AccumulateDuration(uint64_t interval_ns) {
  if (no_row_yet_) return;
  AtomicAdd(records_[current_].duration_ms, static_cast<uint32_t>(interval_ns / 1'000'000ull));
}

// ---- OpExecGenerator ----

vud::VudErr OpExecGenerator::Init(vud::VudWorker* worker) {
  vud::VudErr err = vud::VudStatMgr::AddTable("afe.op_exec_stat", &kRecordDesc, &table_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to add table", static_cast<int>(err));
    return err;
  }
  err = vud::VudTimer::AddTimer(kUploadPeriodNs, vud::VudTimer::kPeriodic, worker,
                                &OpExecGenerator::TelemetryTimerCallback, this, &timer_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start timer", static_cast<int>(err));
    return err;
  }
  vud::VudEventType* type =
      ConfigEventManager<ops::OperationSwitchConfig>::GetInstance().event_type();
  if (type == nullptr) {
    PW_LOG_ERROR("Got null Ops switch config event type");
    PW_LOG_ERROR("err %d: failed to attach op switch listener",
                 static_cast<int>(vud::kErrInvalidArg));
    return vud::kErrInvalidArg;
  }
  err = type->AddListener(worker, &OpExecGenerator::OnOpSwitchEventHandler, this, &listener_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to attach op switch listener", static_cast<int>(err));
  }
  return err;
}

void OpExecGenerator::Deinit() {
  for (RowSlot& row : rows_) {
    if (!row.used) continue;
    if (row.handle && row.handle->table() != nullptr)
      row.handle->table()->RemoveRow(row.handle.get());
    row = RowSlot{};
  }
  if (table_) vud::VudStatMgr::RemoveTable(table_.get());
  table_ = nullptr;
  if (listener_ != nullptr) {
    vud::VudEventType* type =
        ConfigEventManager<ops::OperationSwitchConfig>::GetInstance().event_type();
    if (type != nullptr) type->RemoveListener(listener_);
    listener_ = nullptr;
  }
}

void OpExecGenerator::OnOpSwitchEventHandler(void* self, vud::VudEvent* event) {
  const auto& config = static_cast<ConfigEvent<ops::OperationSwitchConfig>*>(event)->config();
  OpSwitch s;
  if (config.operation_id != 0 || config.channel_mask != 0) s.operation = config.operation_id;
  s.channel_mask = config.channel_mask;
  static_cast<OpExecGenerator*>(self)->OnOpSwitch(s);
}

void OpExecGenerator::OnOpSwitch(const OpSwitch& event) {
  if (event.device_id >= kDevices) {
    PW_LOG_ERROR("Got invalid AFE id: %d", static_cast<int>(event.device_id));
    return;
  }
  std::optional<Context>& slot = slots_[event.device_id];
  if (!event.operation.has_value()) {
    slot.reset();
    return;
  }
  const Context context{*event.operation, event.channel_mask};
  if (slot.has_value() && slot->op == context.op && slot->mask == context.mask) return;
  slot = context;
  if (RowSlot* row = GetOrCreateOpExecRow(event.device_id)) AtomicAdd(row->record.exec_count, 1);
  if (Daily* daily = GetOrCreateDaily(context.op)) ++daily->exec_count;
}

OpExecGenerator::RowSlot* OpExecGenerator::GetOrCreateOpExecRow(uint8_t device) {
  const std::optional<Context>& slot = slots_[device];
  if (!slot.has_value()) return nullptr;
  const uint64_t key = Key(device, slot->op, slot->mask);
  RowSlot* free_slot = nullptr;
  for (RowSlot& row : rows_) {
    if (row.used && row.key == key) return &row;
    if (!row.used && free_slot == nullptr) free_slot = &row;
  }
  if (free_slot == nullptr || !table_) {
    PW_LOG_ERROR("Failed to add row: %d", static_cast<int>(vud::kErrNoSpace));
    return nullptr;
  }
  free_slot->record = Row{slot->op, slot->mask, device, 0, 0};
  free_slot->total_ns = 0;
  const vud::VudErr err = table_->AddRow(&free_slot->record, &free_slot->handle);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to add row: %d", static_cast<int>(err));
    *free_slot = RowSlot{};
    return nullptr;
  }
  free_slot->key = key;
  free_slot->used = true;
  return free_slot;
}

OpExecGenerator::Daily* OpExecGenerator::GetOrCreateDaily(OperationId op) {
  for (size_t i = 0; i < daily_count_; ++i) {
    if (daily_[i].op == op) return &daily_[i];
  }
  if (daily_count_ == daily_.size()) return nullptr;
  daily_[daily_count_] = Daily{op, 0, 0};
  return &daily_[daily_count_++];
}

void OpExecGenerator::AccumulateDuration(uint64_t interval_ns) {
  for (uint8_t device = 0; device < kDevices; ++device) {
    if (!slots_[device].has_value()) continue;
    if (RowSlot* row = GetOrCreateOpExecRow(device)) {
      row->total_ns += interval_ns;
      AtomicStore(row->record.duration_sec,
                  static_cast<uint32_t>(row->total_ns / 1'000'000'000ull));
    }
    if (Daily* daily = GetOrCreateDaily(slots_[device]->op)) daily->duration_ns += interval_ns;
    total_ns_ += interval_ns;
  }
}

void OpExecGenerator::TelemetryTimerCallback(void* self) {
  static_cast<OpExecGenerator*>(self)->UploadAndResetTelemetry();
}

void OpExecGenerator::UploadAndResetTelemetry() {
  if (total_ns_ != 0) {
    for (size_t i = 0; i < daily_count_; ++i) {
      const Daily& d = daily_[i];
      morvel::sensors::TelemetryWrapper::LogAfeOperationStatsReported(
          d.op, static_cast<int32_t>(d.exec_count),
          static_cast<float>(d.duration_ns) / static_cast<float>(total_ns_),
          static_cast<int32_t>(static_cast<int64_t>(total_ns_) / 1'000'000));
    }
  }
  daily_count_ = 0;
  total_ns_ = 0;
}

const OpExecGenerator::Row* OpExecGenerator::FindRow(uint8_t device, OperationId op,
                                                     uint16_t mask) const {
  const uint64_t key = Key(device, op, mask);
  for (const RowSlot& row : rows_) {
    if (row.used && row.key == key) return &row.record;
  }
  return nullptr;
}

const OpExecGenerator::Daily* OpExecGenerator::FindDaily(OperationId op) const {
  for (size_t i = 0; i < daily_count_; ++i) {
    if (daily_[i].op == op) return &daily_[i];
  }
  return nullptr;
}

// ---- TelemetryManager ----

TelemetryManager::TelemetryManager()
    : ppg_client_(
          [this](PpgClient::Iterator* it) {
            uint64_t last = 0;
            for (const vud::VudSampleEventNew* s = it->GetNext(); s != nullptr; s = it->GetNext()) {
              last = s->timestamp_ns;
            }
            OnPpgBatch(last);
          },
          [this](const PpgConfig& config) { OnPpgConfig(config); }, 0),
      controller_client_(
          [this](PpgControllerClient::Iterator* it) {
            for (const PpgControllerSample* s = it->GetNext(); s != nullptr; s = it->GetNext()) {
              const vud::VudErr err = ppg_client_.SetControllerSample(*s);
              if (err != vud::kErrNone) {
                PW_LOG_ERROR("Bad PPG Controller PhaseSet: %u", static_cast<unsigned>(err));
              }
            }
          },
          0) {}

vud::VudErr TelemetryManager::Init(vud::VudWorker* worker) {
  ClientDefaultConfig config;
  config.sampling_period_ns = 40'000'000;
  config.max_latency_ns = 200'000'000;
  config.passive = true;
  config.unused = true;
  config.android_time = false;
  config.src = false;
  config.reporting_mode = 2;
  config.transform_level = 3;
  vud::VudErr err = controller_client_.Init(worker);
  if (err == vud::kErrNone) err = controller_client_.Start(config);
  if (err == vud::kErrNone) err = ppg_client_.Init(worker);
  config.reporting_mode = 1;
  if (err == vud::kErrNone) err = ppg_client_.Start(config);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to start PPG clients");
    return vud::kErrNone;
  }
  clients_started_ = true;
  err = index_table_.Init();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: op index table init failed", static_cast<int>(err));
    return err;
  }
  err = generator_.Init(worker);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: generator %zu failed to init", static_cast<int>(err), size_t{0});
  }
  return err;
}

void TelemetryManager::Deinit() {
  if (clients_started_) {
    if (ppg_client_.Stop() != vud::kErrNone) PW_LOG_ERROR("Failed to stop PPG client");
    if (controller_client_.Stop() != vud::kErrNone) {
      PW_LOG_ERROR("Failed to stop PPG controller client");
    }
  }
  generator_.Deinit();
}

void TelemetryManager::OnPpgConfig(const PpgConfig& config) {
  OnPpgConfig(config.op.id, config.op.channel_mask, vud::VudGetCurrentTimeNs());
}

void TelemetryManager::OnPpgConfig(std::optional<OperationId> op, uint16_t mask, uint64_t now_ns) {
  if (op.has_value()) {
    if (!(current_op_.has_value() && *current_op_ == *op && current_mask_ == mask)) {
      const OperationId previous = current_op_.value_or(kNoOperation);
      current_op_ = op;
      current_mask_ = mask;
      RotateRow(*op, previous, mask, now_ns);
      row_start_ns_ = now_ns;
    }
  } else {
    current_op_.reset();
  }
}

void TelemetryManager::OnPpgBatch(uint64_t last_timestamp_ns) {
  if (last_timestamp_ns == 0) {
    PW_LOG_WARN("Received empty PPG sample batch");
    return;
  }
  AccumulateDuration(last_timestamp_ns);
}

void TelemetryManager::AccumulateDuration(uint64_t t_ns) {
  if (!current_op_.has_value()) return;
  const uint64_t delta = t_ns - last_batch_ns_;
  if (delta < kMaxGapNs) {
    index_table_.AccumulateDuration(delta);
    generator_.AccumulateDuration(delta);
  }
  if (t_ns - row_start_ns_ > kMaxRowNs || delta > kMaxGapNs) {
    RotateRow(*current_op_, *current_op_, current_mask_, t_ns);
    row_start_ns_ = t_ns;
  }
  last_batch_ns_ = t_ns;
}

void TelemetryManager::RotateRow(OperationId new_op, OperationId previous_op, uint16_t mask,
                                 uint64_t t_ns) {
  (void)previous_op;
  const vud::VudErr err = index_table_.AddRow(row_counter_, new_op, mask, t_ns);
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to add op index row");
  ++row_counter_;
}

}  // namespace vek::sensors::afe::ti::telemetry
