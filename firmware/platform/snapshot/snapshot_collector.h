#pragma once

// The crash snapshot: a protobuf record of the crash (metadata, CPU state,
// threads with backtraces, recent logs, metrics, statistics variables and
// the system trace) written into the persistent snapshot buffer, where the
// application processor's supervisor fetches it after the reset. The schema
// is firmware/platform/snapshot/snapshot.proto.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "pw_cpu_exception/state.h"
#include "pw_persistent_ram/persistent_buffer.h"
#include "pw_protobuf/encoder.h"
#include "pw_span/span.h"
#include "pw_status/status.h"

namespace vek::snapshot {

// Field numbers of vek.snapshot.SnapshotVek and its messages.
namespace field {
inline constexpr uint32_t kLogs = 1;
inline constexpr uint32_t kStatVariables = 8;
inline constexpr uint32_t kSystemTrace = 9;
inline constexpr uint32_t kMetrics = 10;
inline constexpr uint32_t kMetadata = 16;
inline constexpr uint32_t kThreads = 18;
inline constexpr uint32_t kCpuState = 20;
inline constexpr uint32_t kTargetHardware = 1032;
inline constexpr uint32_t kCoreName = 1033;
inline constexpr uint32_t kApplicationName = 1034;
inline constexpr uint32_t kAndroidBuildId = 1035;
inline constexpr uint32_t kReleaseConfiguration = 1036;
}  // namespace field

namespace metadata_field {
inline constexpr uint32_t kReason = 1;
inline constexpr uint32_t kFatal = 2;
inline constexpr uint32_t kProjectName = 3;
inline constexpr uint32_t kSoftwareVersion = 4;
inline constexpr uint32_t kSoftwareBuildUuid = 5;
inline constexpr uint32_t kSnapshotUuid = 7;
inline constexpr uint32_t kCpuArch = 8;
}  // namespace metadata_field

namespace thread_field {
inline constexpr uint32_t kName = 1;
inline constexpr uint32_t kState = 3;
inline constexpr uint32_t kRawBacktrace = 4;
inline constexpr uint32_t kStackStartPointer = 5;
inline constexpr uint32_t kStackEndPointer = 6;
inline constexpr uint32_t kStackPointer = 7;
inline constexpr uint32_t kId = 524;
inline constexpr uint32_t kPriority = 525;
}  // namespace thread_field

enum class ThreadState : uint32_t {
  kUnknown = 0,
  kInterruptHandler = 1,
  kRunning = 2,
  kReady = 3,
  kSuspended = 4,
  kBlocked = 5,
  kInactive = 6,
};

inline constexpr uint32_t kCpuArchArmV8M = 3;
inline constexpr size_t kMaxBacktrace = 60;
inline constexpr size_t kMetricsAreaSize = 768;
inline constexpr size_t kTraceBlocksPerGroup = 24;

class SnapshotCollector {
 public:
  template <size_t kSize>
  static pw::Status CollectSnapshot(std::optional<pw::span<const std::byte, 16>> uuid,
                                    std::string_view reason, const pw_cpu_exception_State& state,
                                    pw::persistent_ram::PersistentBuffer<kSize>& out,
                                    uint8_t* stage, pw::span<uint32_t> crashed_backtrace) {
    out.clear();
    pw::persistent_ram::PersistentBufferWriter writer = out.GetWriter();
    return SnapshotCollector(writer, stage, crashed_backtrace).Collect(uuid, reason, state);
  }

  // A thread's return addresses: the unwound frames when there are more
  // than two, else pc and lr followed by every code address found on the
  // stack from `sp` to its top.
  static size_t ThreadBacktrace(std::optional<uint32_t> pc, std::optional<uint32_t> lr, uint32_t sp,
                                uint32_t stack_top, uint32_t* out, size_t max);

 private:
  SnapshotCollector(pw::persistent_ram::PersistentBufferWriter& writer, uint8_t* stage,
                    pw::span<uint32_t> crashed_backtrace)
      : writer_(writer), stage_(stage), crashed_backtrace_(crashed_backtrace) {}

  pw::Status Collect(std::optional<pw::span<const std::byte, 16>> uuid, std::string_view reason,
                     const pw_cpu_exception_State& state);

  pw::Status CaptureMetadata(std::optional<pw::span<const std::byte, 16>> uuid,
                             std::string_view reason);
  pw::Status CaptureCpuState(const pw_cpu_exception_State& state);
  pw::Status CaptureMainStackThread(const pw_cpu_exception_State& state);
  pw::Status CaptureFreertosThreads(const pw_cpu_exception_State& state);
  pw::Status CaptureLogs();
  pw::Status CaptureMetrics();
  pw::Status CaptureStatVariables();
  pw::Status CaptureSysTrace();

  // Appends what `encoder` holds to the snapshot.
  pw::Status Append(const pw::protobuf::MemoryEncoder& encoder);
  void SetStage(uint8_t stage) {
    if (stage_ != nullptr) *stage_ = stage;
  }
  void KeepCrashedBacktrace(const uint32_t* addresses, size_t count);

  pw::persistent_ram::PersistentBufferWriter& writer_;
  uint8_t* stage_;
  pw::span<uint32_t> crashed_backtrace_;
};

}  // namespace vek::snapshot
