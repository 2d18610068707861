// Writes a crash into the snapshot as a run of top-level protobuf fields, which together parse as
// one message however many writes they arrive in. `Collect` drives the capture steps in a fixed
// order, and a failed step doesn't stop the ones after it. Apart from the metrics, which gather in
// an area of their own, a field is encoded in one static scratch buffer and then goes out through
// `Append`. Because that buffer is shared, two top-level encoders must not be in use at once, and
// the code can't be entered twice. The backtrace of whatever crashed is also copied to a span the
// caller supplies.
#define PW_LOG_MODULE_NAME "SNAP"

#include "snapshot/snapshot_collector.h"

#include <cstring>

#include "FreeRTOS.h"
#include "boot/build_id.h"
#include "boot/build_info.h"
#include "hardware/ambiq/apollo5/memory_map.h"
#include "hardware/fault/backtrace.h"
#include "hardware/fault/crash_thread.h"
#include "hardware/fault/memory.h"
#include "pw_cpu_exception_cortex_m/cpu_state.h"
#include "pw_log/log.h"
#include "pw_metric/metric.h"
#include "pw_status/try.h"
#include "pw_tokenizer/hash.h"
#include "snapshot/coredump.h"
#include "task.h"
#include "vek/log/log.h"
#include "vek/log/trace.h"
#include "vek/stats/stat_variable.h"

namespace vek::snapshot {
namespace {

namespace cm = pw::cpu_exception::cortex_m;
using hardware::ambiq::apollo5::kMainStack;

// Stages of the drop box while collecting.
enum : uint8_t {
  kStageMetadata = 14,
  kStageCpuState = 15,
  kStageMainStack = 16,
  kStageThreads = 17,
  kStageLogs = 18,
  kStageMetrics = 19,
  kStageStatVariables = 20,
  kStageTrace = 21,
};

// Each top-level field is built here, then appended to the snapshot.
std::byte g_scratch[1024];
// Apart from `g_scratch` because the whole metric walk collects here before a single write. Its
// size is also what `CaptureLogs` leaves free, so raising it takes room from the logs.
std::byte g_metrics_area[kMetricsAreaSize];
// A drained entry is copied here first, then wrapped as a field in `g_scratch`, so source and
// destination never overlap.
std::byte g_log_entry[vek::log::kMaxLogEntrySize];

// One statistics variable as the snapshot holds it: {name address, value
// text}.
void EncodeStatVariable(const stats::StatVariableBase& v, pw::protobuf::MemoryEncoder& encoder) {
  // The text is limited to 31 characters and a terminator. It starts out empty, so the
  // `WriteString` below has a terminated string even if `to_cstring` writes nothing.
  char value[32];
  value[0] = '\0';
  v.to_cstring(value, sizeof(value));
  // The nested message reaches `encoder` when `variable` is destroyed at the end of this function,
  // so callers may read the encoder's size or data only after the call returns.
  pw::protobuf::MemoryEncoder variable = encoder.GetNestedEncoder(field::kStatVariables);
  variable.WriteFixed32(1, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v.name())));
  variable.WriteString(2, value);
}

// The bytes the statistics variables take in the snapshot now.
size_t StatVariablesSize() {
  // Encodes each variable for real, since the length depends on the text its value has at this
  // moment. This overwrites `g_scratch`, so it must run before a caller starts an encoder there.
  size_t size = 0;
  for (const stats::StatVariableBase* v = stats::StatVars::First(); v != nullptr; v = v->next()) {
    pw::protobuf::MemoryEncoder encoder(g_scratch);
    EncodeStatVariable(*v, encoder);
    size += encoder.size();
  }
  return size;
}

// Deleted and invalid tasks fall to the default and are reported as inactive.
ThreadState FromTaskState(eTaskState state) {
  switch (state) {
    case eRunning:
      return ThreadState::kRunning;
    case eReady:
      return ThreadState::kReady;
    case eBlocked:
      return ThreadState::kBlocked;
    case eSuspended:
      return ThreadState::kSuspended;
    default:
      return ThreadState::kInactive;
  }
}

// Views the text without copying it. The length comes from the view, so no terminator is needed.
pw::ConstByteSpan Bytes(std::string_view text) {
  return pw::as_bytes(pw::span<const char>(text.data(), text.size()));
}

// `stack_start` is the high address and `stack_end` the low one, because the stack grows down. An
// absent `sp`, `id` or `priority` is left out of the message rather than written as zero, so a
// reader can tell unknown from 0.
void WriteThread(pw::protobuf::MemoryEncoder& thread, std::string_view name, ThreadState state,
                 uint64_t stack_start, uint64_t stack_end, std::optional<uint64_t> sp,
                 const uint32_t* backtrace, size_t backtrace_count, std::optional<uint32_t> id,
                 std::optional<uint32_t> priority) {
  thread.WriteBytes(thread_field::kName, Bytes(name));
  thread.WriteUint32(thread_field::kState, static_cast<uint32_t>(state));
  for (size_t i = 0; i < backtrace_count; ++i) {
    thread.WriteUint64(thread_field::kRawBacktrace, backtrace[i]);
  }
  thread.WriteUint64(thread_field::kStackStartPointer, stack_start);
  thread.WriteUint64(thread_field::kStackEndPointer, stack_end);
  if (sp.has_value()) thread.WriteUint64(thread_field::kStackPointer, *sp);
  if (id.has_value()) thread.WriteUint32(thread_field::kId, *id);
  if (priority.has_value()) thread.WriteUint32(thread_field::kPriority, *priority);
}

}  // namespace

size_t SnapshotCollector::ThreadBacktrace(std::optional<uint32_t> pc, std::optional<uint32_t> lr,
                                          uint32_t sp, uint32_t stack_top, uint32_t* out,
                                          size_t max) {
  size_t count = 0;
  // The unwinder needs both registers. A task that isn't running passes neither and goes straight
  // to the stack scan.
  if (pc.has_value() && lr.has_value()) {
    count = crash::BacktraceWithLr(*pc, *lr, sp, stack_top, out, max);
    if (count > 2) return count;
    // An unwind of two frames or fewer is thrown away and its entries in `out` are overwritten.
    // With `max` at 60, pc and lr take two places and leave 58 for the scan.
    count = 0;
    if (count < max) out[count++] = *pc;
    if (count < max) out[count++] = *lr;
  }
  // Imprecise: every word on the stack that looks like a code address.
  for (uint32_t at = sp & ~3u; count < max && at + 4 <= stack_top && at >= sp; at += 4) {
    // The `at >= sp` test ends the loop if the address wraps past 32 bits. It also ends it at once
    // for an unaligned `sp`: 0x20001002 rounds down to 0x20001000, which is below `sp`.
    uint32_t word = 0;
    // An unreadable word ends the scan, but the addresses found so far are still returned.
    if (!crash::ReadWord(at, word)) break;
    if (crash::IsAddressValidForCode(word)) out[count++] = word;
  }
  return count;
}

// Fills the whole span, so nothing from earlier use stays in it: 3 addresses in a span of 8 are
// followed by 5 zeros, and addresses beyond its size are dropped. The main stack step and the task
// step both call this, but the stack bit in `exc_return` lets only one of them do so for a given
// crash.
void SnapshotCollector::KeepCrashedBacktrace(const uint32_t* addresses, size_t count) {
  for (size_t i = 0; i < crashed_backtrace_.size(); ++i) {
    crashed_backtrace_[i] = i < count ? addresses[i] : 0;
  }
}

// Checking the encoder first keeps a field that overflowed its buffer from being written in part,
// which would make the bytes after it unreadable as protobuf.
pw::Status SnapshotCollector::Append(const pw::protobuf::MemoryEncoder& encoder) {
  if (!encoder.status().ok()) return encoder.status();
  return writer_.Write(encoder.data());
}

pw::Status SnapshotCollector::Collect(std::optional<pw::span<const std::byte, 16>> uuid,
                                      std::string_view reason,
                                      const pw_cpu_exception_State& state) {
  pw::Status first_failure;
  // Logs each failure but remembers the first one only, so the returned status points at the
  // earliest step that went wrong.
  const auto step = [&first_failure](pw::Status status, const char* what) {
    if (status.ok()) return;
    PW_LOG_ERROR("Snapshot collector failed to capture %s, status: %s", what, status.str());
    if (first_failure.ok()) first_failure = status;
  };
  step(CaptureMetadata(uuid, reason), "metadata");
  // The stage is set after its step, whether that step succeeded or not, so it names the last step
  // that returned. If the log capture never comes back, the stage still reads 17, the threads.
  SetStage(kStageMetadata);
  step(CaptureCpuState(state), "CPU state");
  SetStage(kStageCpuState);
  step(CaptureMainStackThread(state), "main stack thread");
  SetStage(kStageMainStack);
  step(CaptureFreertosThreads(state), "threads information");
  SetStage(kStageThreads);
  step(CaptureLogs(), "logs");
  SetStage(kStageLogs);
  step(CaptureMetrics(), "metrics");
  SetStage(kStageMetrics);
  step(CaptureStatVariables(), "stats");
  SetStage(kStageStatVariables);
  step(CaptureSysTrace(), "traces");
  SetStage(kStageTrace);
  return first_failure;
}

pw::Status SnapshotCollector::CaptureMetadata(std::optional<pw::span<const std::byte, 16>> uuid,
                                              std::string_view reason) {
  // All the metadata and build strings share the 1024 bytes of scratch. If the reason and the
  // other texts don't fit together, `Append` refuses the lot and this step writes nothing.
  pw::protobuf::MemoryEncoder encoder(g_scratch);
  {
    // The inner scope closes the nested message before the next top-level field is written. The
    // parent can't take fields while a child is open.
    pw::protobuf::MemoryEncoder metadata = encoder.GetNestedEncoder(field::kMetadata);
    if (uuid.has_value()) metadata.WriteBytes(metadata_field::kSnapshotUuid, *uuid);
    metadata.WriteBytes(metadata_field::kReason, Bytes(reason));
    metadata.WriteBool(metadata_field::kFatal, true);
    metadata.WriteUint32(metadata_field::kCpuArch, kCpuArchArmV8M);
    metadata.WriteString(metadata_field::kSoftwareVersion, vek::build::info::VersionString());
    metadata.WriteBytes(metadata_field::kSoftwareBuildUuid, vek::boot::GnuBuildId());
    metadata.WriteBytes(metadata_field::kProjectName, Bytes(vek::build::info::Device()));
  }
  encoder.WriteBytes(field::kTargetHardware, Bytes(vek::build::info::TargetHw()));
  encoder.WriteBytes(field::kCoreName, Bytes(vek::build::info::Core()));
  encoder.WriteBytes(field::kApplicationName, Bytes(vek::build::info::Application()));
  if (const auto id = vek::build::info::AndroidBuildId(); id.has_value()) {
    encoder.WriteString(field::kAndroidBuildId, *id);
  }
  encoder.WriteBytes(field::kReleaseConfiguration, Bytes(vek::build::info::ReleaseConfiguration()));
  return Append(encoder);
}

pw::Status SnapshotCollector::CaptureCpuState(const pw_cpu_exception_State& state) {
  pw::protobuf::MemoryEncoder encoder(g_scratch);
  {
    pw::protobuf::MemoryEncoder cpu = encoder.GetNestedEncoder(field::kCpuState);
    cm::SnapshotCpuState(state, cpu);
  }
  return Append(encoder);
}

pw::Status SnapshotCollector::CaptureMainStackThread(const pw_cpu_exception_State& state) {
  // A clear bit means the exception was taken from code on the main stack, such as a handler or
  // startup code. A set bit means a task was running on its process stack.
  const bool active = (state.extended.exc_return & cm::kExcReturnStackMask) == 0;
  uint32_t backtrace[kMaxBacktrace];
  size_t count = 0;
  if (active) {
    count = ThreadBacktrace(state.base.pc, state.base.lr, state.extended.msp, kMainStack.end,
                            backtrace, kMaxBacktrace);
    KeepCrashedBacktrace(backtrace, count);
  }
  pw::protobuf::MemoryEncoder encoder(g_scratch);
  {
    pw::protobuf::MemoryEncoder thread = encoder.GetNestedEncoder(field::kThreads);
    // The main stack is recorded even when it wasn't in use, as an inactive thread without stack
    // pointer or backtrace; `count` is 0 then, so the unset array isn't read. It has no id or
    // priority because it isn't a task.
    WriteThread(
        thread, active ? crash::GetCrashThreadNameFromExceptionHandler(state) : "Main Stack",
        active ? ThreadState::kRunning : ThreadState::kInactive, kMainStack.end, kMainStack.start,
        active ? std::optional<uint64_t>(state.extended.msp) : std::nullopt, backtrace, count,
        std::nullopt, std::nullopt);
  }
  return Append(encoder);
}

pw::Status SnapshotCollector::CaptureFreertosThreads(const pw_cpu_exception_State& state) {
  // Without a running scheduler there are no tasks to list, which counts as success.
  if (xTaskGetSchedulerState() == taskSCHEDULER_NOT_STARTED) return pw::OkStatus();
  // Static, so the array doesn't use up the stack that the crash handling runs on.
  static TaskStatus_t tasks[hardware::ambiq::apollo5::kMaxCoredumpThreads];
  // FreeRTOS returns 0 and fills nothing when the array is smaller than the number of tasks, so
  // `kMaxCoredumpThreads` must cover all tasks for any to be recorded.
  const UBaseType_t n =
      uxTaskGetSystemState(tasks, hardware::ambiq::apollo5::kMaxCoredumpThreads, nullptr);
  // Null when the main stack was active. No task has a null handle, so none is then taken for the
  // crashed one.
  const TaskHandle_t crashed =
      (state.extended.exc_return & cm::kExcReturnStackMask) ? xTaskGetCurrentTaskHandle() : nullptr;
  pw::Status status;
  for (UBaseType_t i = 0; i < n; ++i) {
    const TaskStatus_t& task = tasks[i];
    const uint64_t stack_start = reinterpret_cast<uintptr_t>(task.pxEndOfStack);
    const uint64_t stack_end = reinterpret_cast<uintptr_t>(task.pxStackBase);
    uint32_t backtrace[kMaxBacktrace];
    size_t count = 0;
    std::optional<uint64_t> sp;
    // The registers in `state` belong to this task alone, so only it can be unwound from pc and
    // lr. Other tasks are scanned from the stack pointer saved when they were switched out, and a
    // task without one is written with no backtrace.
    if (task.xHandle == crashed) {
      sp = state.extended.psp;
      count = ThreadBacktrace(state.base.pc, state.base.lr, state.extended.psp,
                              static_cast<uint32_t>(stack_start), backtrace, kMaxBacktrace);
      KeepCrashedBacktrace(backtrace, count);
    } else if (const auto saved = hardware::ambiq::apollo5::SavedStackPointer(task.xHandle);
               saved.has_value()) {
      sp = *saved;
      count = ThreadBacktrace(std::nullopt, std::nullopt, *saved,
                              static_cast<uint32_t>(stack_start), backtrace, kMaxBacktrace);
    }
    // A full backtrace takes at most 360 bytes, 60 entries of one tag byte and up to five varint
    // bytes, which leaves more than 600 of the scratch for the other fields.
    pw::protobuf::MemoryEncoder encoder(g_scratch);
    {
      pw::protobuf::MemoryEncoder thread = encoder.GetNestedEncoder(field::kThreads);
      WriteThread(thread, task.pcTaskName, FromTaskState(task.eCurrentState), stack_start,
                  stack_end, sp, backtrace, count, static_cast<uint32_t>(task.xTaskNumber),
                  static_cast<uint32_t>(task.uxCurrentPriority));
    }
    const pw::Status appended = Append(encoder);
    // A thread that fails doesn't end the loop, as a later one with a shorter backtrace may still
    // fit. The first failure is what gets returned.
    if (!appended.ok() && status.ok()) status = appended;
  }
  return status;
}

pw::Status SnapshotCollector::CaptureLogs() {
  pw::multisink::MultiSink& sink = vek::log::GetMultiSink();
  // The retained logs (up to the multisink's 32 KiB) would fill the whole
  // 28 708-byte snapshot; they leave the room of the steps after them, the
  // metrics' area and the statistics variables, so those still fit (the
  // trace takes what is left after all of them). What fits is the newest
  // entries, the last ones before the crash: a first pass adds up the
  // entries' bytes, the second leaves out the oldest until the rest fit.
  const size_t reserved = kMetricsAreaSize + StatVariablesSize();
  const size_t limit = writer_.ConservativeWriteLimit();
  // The comparison keeps the unsigned subtraction from wrapping. With a budget of 0 the second
  // pass leaves out every entry that was counted.
  const size_t budget = limit > reserved ? limit - reserved : 0;
  size_t total = 0;
  pw::Status status;
  for (int pass = 0; pass < 2; ++pass) {
    // Each pass attaches a new drain, which starts again at the oldest retained entry.
    pw::multisink::MultiSink::Drain drain;
    sink.AttachDrain(drain);
    for (;;) {
      uint32_t drops = 0;
      uint32_t ingress = 0;
      pw::Result<pw::ConstByteSpan> entry = drain.GetEntry(g_log_entry, drops, ingress);
      // The entry was too big for `g_log_entry` and the drain has already discarded it, so the
      // loop moves on to the next.
      if (entry.status().IsResourceExhausted()) continue;
      if (!entry.ok()) break;
      pw::protobuf::MemoryEncoder encoder(g_scratch);
      encoder.WriteBytes(field::kLogs, *entry);
      if (pass == 0) {
        // Measures the encoded field, so tag and length bytes count just as they will when
        // written.
        total += encoder.size();
        continue;
      }
      // `total` is what would still be written from here on. With 20,000 bytes counted and a
      // budget of 12,000, entries are passed over until 8,000 bytes or more are gone, and all
      // later ones are kept.
      if (total > budget) {
        total -= encoder.size();  // one of the oldest
        continue;
      }
      // Checks the real room again, because entries logged between the passes aren't in `total`.
      // Running out here ends the logs without an error.
      if (!encoder.status().ok() || writer_.ConservativeWriteLimit() < encoder.size() + reserved) {
        break;
      }
      status = Append(encoder);
      if (!status.ok()) break;
    }
    // The sink holds a reference to this local drain, so it must be detached before it goes out of
    // scope. Every `break` above leads here.
    sink.DetachDrain(drain);
  }
  return status;
}

pw::Status SnapshotCollector::CaptureMetrics() {
  pw::protobuf::MemoryEncoder area(g_metrics_area);
  size_t captured = 0;
  bool full = false;
  // A lambda can't name itself, so it gets itself as an argument in order to recurse. A group's
  // own metrics come before those of its child groups, and `full` stops the loops at every level.
  const auto walk = [&](const pw::metric::Group& group, auto& self) -> void {
    const uint32_t group_token = pw::tokenizer::Hash(group.name());
    for (const pw::metric::Metric* m = group.metrics(); m != nullptr && !full; m = m->next()) {
      const size_t before = area.size();
      {
        pw::protobuf::MemoryEncoder metric = area.GetNestedEncoder(field::kMetrics);
        metric.WriteFixed32(1, pw::tokenizer::Hash(m->name()));
        // The value's field number carries its type: 2 for a float, 3 for an integer.
        if (m->is_float()) {
          metric.WriteFloat(2, m->as_float());
        } else {
          metric.WriteUint32(3, m->as_int());
        }
        metric.WriteFixed32(4, group_token);
      }
      // Looked at only after the nested encoder has closed, since the metric's bytes are added to
      // the area at that point.
      if (!area.status().ok() || area.size() == before) {
        full = true;
        return;
      }
      ++captured;
    }
    for (const pw::metric::Group* child = group.children(); child != nullptr && !full;
         child = child->next()) {
      self(*child, self);
    }
  };
  for (const pw::metric::Group* g = pw::metric::global_groups(); g != nullptr && !full;
       g = g->next()) {
    walk(*g, walk);
  }
  // This goes straight to the writer because `Append` would refuse an encoder whose status has
  // failed. Filling the area isn't an error in itself; only the write's status is returned.
  if (full) {
    PW_LOG_WARN("Stopped capturing metrics at %zu (hit cap or snapshot buffer full).", captured);
    // The metrics complete before the area filled up are kept.
    return writer_.Write(pw::ConstByteSpan(g_metrics_area, area.size()));
  }
  const pw::Status status = writer_.Write(area.data());
  if (status.ok()) {
    PW_LOG_INFO("Captured %zu Pigweed metrics.", captured);
  } else if (status.IsResourceExhausted()) {
    PW_LOG_WARN("Stopped capturing metrics at %zu (hit cap or snapshot buffer full).", captured);
  } else {
    PW_LOG_ERROR("Metric walk failed: %s", status.str());
  }
  return status;
}

pw::Status SnapshotCollector::CaptureStatVariables() {
  // Counted apart from the walk, so the log line shows how many variables were missed if the
  // snapshot fills up.
  const size_t total = stats::StatVars::Count();
  size_t captured = 0;
  pw::Status status;
  for (const stats::StatVariableBase* v = stats::StatVars::First(); v != nullptr; v = v->next()) {
    pw::protobuf::MemoryEncoder encoder(g_scratch);
    EncodeStatVariable(*v, encoder);
    status = Append(encoder);
    if (!status.ok()) break;
    ++captured;
  }
  PW_LOG_INFO("Captured %zu out of %zu total StatVariables", captured, total);
  return status;
}

pw::Status SnapshotCollector::CaptureSysTrace() {
  pw::span<const hardware::trace::TraceBlock> first;
  pw::span<const hardware::trace::TraceBlock> second;
  hardware::trace::GetTraceEntriesInCrash(first, second);
  const size_t total = first.size() + second.size();
  // Treats the two spans as one list. With 3 blocks in `first` and 2 in `second`, index 3 is
  // `second[0]` and index 4 the newest block.
  const auto block = [&](size_t i) {  // i = 0: oldest
    return i < first.size() ? first[i] : second[i - first.size()];
  };
  uint64_t group[kTraceBlocksPerGroup];
  size_t remaining = total;
  while (remaining > 0) {
    size_t n = 0;
    while (n < kTraceBlocksPerGroup && remaining > 0) {
      const hardware::trace::TraceBlock b = block(--remaining);  // newest first
      // `word1` becomes the upper half: `word1` 1 and `word0` 2 give 0x0000000100000002.
      group[n++] = static_cast<uint64_t>(b.word1) << 32 | b.word0;
    }
    // A full group takes 195 bytes: 24 blocks of 8, one tag byte and two length bytes. Writing in
    // groups lets the trace stop at a group boundary when room runs out, which loses the oldest
    // blocks and still returns OK. A reader sees the groups joined as one list, newest first.
    pw::protobuf::MemoryEncoder encoder(g_scratch);
    encoder.WritePackedFixed64(field::kSystemTrace, pw::span<const uint64_t>(group, n));
    // The trace takes what room the snapshot has left.
    if (writer_.ConservativeWriteLimit() < encoder.size()) break;
    PW_TRY(Append(encoder));
  }
  return pw::OkStatus();
}

}  // namespace vek::snapshot
