#pragma once

// Reads an MCU crash snapshot: its metadata (reason, versions, UUIDs), the
// running thread's backtrace, the Cortex-M CPU state and the project fields,
// and walks the log entries stored in it.
//
// Top-level fields: 1 log entry (repeated), 16 metadata {1 reason, 3 project
// name, 4 software version, 5 build UUID (20 bytes), 7 snapshot UUID (16
// bytes)}, 18 thread (repeated) {3 state (2 running), 4 raw backtrace
// address (repeated)}, 20 CPU state, 1032 target hardware, 1034 application
// name, 1036 release configuration.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pw_bytes/span.h"
#include "pw_status/status.h"
#include "pw_tokenizer/detokenize.h"

namespace mcu_supervisord {

class VekSnapshotDecoder {
 public:
  // CPU-state words in this order: pc, lr, psr, msp, psp, exc_return, cfsr,
  // msplim, psplim, mmfar, bfar, icsr, hfsr, shcsr, control, r0..r12.
  enum CpuWord : size_t {
    kPc,
    kLr,
    kPsr,
    kMsp,
    kPsp,
    kExcReturn,
    kCfsr,
    kMsplim,
    kPsplim,
    kMmfar,
    kBfar,
    kIcsr,
    kHfsr,
    kShcsr,
    kControl,
    kR0,
    kCpuWords = kR0 + 13,
  };

  struct VekSnapshotData {
    std::string reason = "(null)";
    std::string gnu_build_id;
    std::string device_name;
    std::string uuid;
    std::string firmware_version = "(null)";
    std::string application_name = "diagnostic";
    std::string release_configuration;
    std::string target_hardware_name;
    std::array<uint32_t, kCpuWords> cpu_state = {};
    bool has_cpu_state = false;
    std::vector<uint32_t> backtrace;
  };

  static constexpr size_t kScratchBytes = 256;

  explicit VekSnapshotDecoder(std::shared_ptr<pw::tokenizer::Detokenizer> detokenizer)
      : detokenizer_(std::move(detokenizer)) {}

  // Fills data(); the first error met (what could be read is kept).
  pw::Status TryDecodeSnapshot(pw::ConstByteSpan snapshot);
  // Calls `callback` with every stored log entry, in order.
  static void ForEachLog(pw::ConstByteSpan snapshot,
                         const std::function<void(pw::ConstByteSpan)>& callback);

  const VekSnapshotData& data() const { return data_; }
  std::string ParseEncodedMessage(pw::ConstByteSpan bytes) const;

 private:
  pw::Status TryDecodeMetadata(pw::ConstByteSpan metadata);
  pw::Status TryDecodeThreads(pw::ConstByteSpan thread);
  pw::Status TryDecodeCpuState(pw::ConstByteSpan cpu_state);

  VekSnapshotData data_;
  std::shared_ptr<pw::tokenizer::Detokenizer> detokenizer_;
};

// Two lowercase hex digits per byte.
std::string BytesToHexString(pw::ConstByteSpan bytes);

}  // namespace mcu_supervisord
