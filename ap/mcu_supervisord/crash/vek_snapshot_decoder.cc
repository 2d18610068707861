/*
 * Turns the protobuf bytes of a crash snapshot into the plain fields of data_. TryDecodeSnapshot
 * walks the top-level message twice: the first pass hands the nested metadata, thread and
 * CPU-state messages to their own TryDecode methods, the second fills the three project strings.
 * An error in one of these parts is remembered while the walk goes on, so data_ can hold useful
 * values even when an error status comes back. ForEachLog stands apart: it passes raw log entries
 * to a callback and leaves data_ alone.
 */
#include "mcu_supervisord/crash/vek_snapshot_decoder.h"

#include <string_view>

#include "mcu_supervisord/base/log.h"
#include "mcu_supervisord/mcu_log/mcu_log_decoder.h"
#include "pw_protobuf/stream_decoder.h"

namespace mcu_supervisord {
namespace {

constexpr uint32_t kLogField = 1;
constexpr uint32_t kMetadataField = 16;
constexpr uint32_t kThreadField = 18;
constexpr uint32_t kCpuStateField = 20;
constexpr uint32_t kTargetHardwareField = 1032;
constexpr uint32_t kApplicationNameField = 1034;
constexpr uint32_t kReleaseConfigurationField = 1036;
// Not a field number like the constants above, but a value of field 3 inside a thread message.
constexpr uint32_t kThreadRunning = 2;

// Field number of each CPU word in the CPU-state message.
constexpr uint32_t kCpuFieldNumbers[VekSnapshotDecoder::kCpuWords] = {
    1,  2,  3,  4,  5,  6,  7,  27, 28, 8,  9,  10, 25, 26,
    11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};

// A byte or text field, limited to the decoder's scratch size.
pw::Result<pw::ConstByteSpan> ReadLimited(pw::protobuf::StreamDecoder& decoder) {
  pw::Result<pw::ConstByteSpan> bytes = decoder.ReadBytes();
  // An oversized field is refused whole rather than cut short; one of exactly kScratchBytes still
  // passes.
  if (bytes.ok() && bytes->size() > VekSnapshotDecoder::kScratchBytes) {
    return pw::Status::ResourceExhausted();
  }
  return bytes;
}

// Keeps the earliest failure: once first holds an error, later ones are dropped.
void Remember(pw::Status& first, pw::Status status) {
  if (first.ok() && !status.ok()) first = status;
}

}  // namespace

std::string BytesToHexString(pw::ConstByteSpan bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::byte b : bytes) {
    // High half first, so the byte 0x3f becomes "3f".
    text.push_back(kDigits[static_cast<uint8_t>(b) >> 4]);
    text.push_back(kDigits[static_cast<uint8_t>(b) & 0xF]);
  }
  return text;
}

std::string VekSnapshotDecoder::ParseEncodedMessage(pw::ConstByteSpan bytes) const {
  return DecodeLogEntryMessageInfo(
             detokenizer_.get(),
             std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
      .message;
}

pw::Status VekSnapshotDecoder::TryDecodeSnapshot(pw::ConstByteSpan snapshot) {
  // Starts clean, so fields absent from this snapshot do not keep values from the previous one.
  data_ = VekSnapshotData();
  pw::Status first_error;
  pw::protobuf::StreamDecoder decoder(snapshot);
  while (decoder.Next().ok()) {
    const uint32_t field = decoder.FieldNumber().value_or(0);
    // Log entries and the three project fields are passed over here; ForEachLog and the second
    // pass pick them up.
    if (field != kMetadataField && field != kThreadField && field != kCpuStateField) continue;
    const pw::Result<pw::ConstByteSpan> body = decoder.ReadBytes();
    if (!body.ok()) {
      Remember(first_error, body.status());
      if (field == kCpuStateField) {
        SUP_LOG(ERROR, "Error while decoding CPU State: %s", body.status().str());
        // An earlier CPU-state field in the same snapshot may already have set the flag, so it is
        // cleared here too.
        data_.has_cpu_state = false;
      }
      continue;
    }
    if (field == kMetadataField) {
      Remember(first_error, TryDecodeMetadata(*body));
    } else if (field == kThreadField) {
      Remember(first_error, TryDecodeThreads(*body));
    } else {
      Remember(first_error, TryDecodeCpuState(*body));
    }
  }

  pw::Status second;
  pw::protobuf::StreamDecoder project(snapshot);
  while (project.Next().ok()) {
    const uint32_t field = project.FieldNumber().value_or(0);
    std::string* target = nullptr;
    const char* error = nullptr;
    if (field == kTargetHardwareField) {
      target = &data_.target_hardware_name;
      error = "Error decoding target hardware: %s";
    } else if (field == kApplicationNameField) {
      target = &data_.application_name;
      error = "Error decoding application name: %s";
    } else if (field == kReleaseConfigurationField) {
      target = &data_.release_configuration;
      error = "Error decoding release configuration: %s";
    } else {
      continue;
    }
    const pw::Result<pw::ConstByteSpan> bytes = ReadLimited(project);
    if (!bytes.ok()) {
      SUP_LOG(ERROR, error, bytes.status().str());
      Remember(second, bytes.status());
      continue;
    }
    *target = ParseEncodedMessage(*bytes);
  }
  // An error from the second pass is returned only if the first pass had none.
  return first_error.ok() ? second : first_error;
}

pw::Status VekSnapshotDecoder::TryDecodeMetadata(pw::ConstByteSpan metadata) {
  pw::Status first_error;
  pw::protobuf::StreamDecoder decoder(metadata);
  while (decoder.Next().ok()) {
    const uint32_t field = decoder.FieldNumber().value_or(0);
    if (field != 1 && field != 3 && field != 4 && field != 5 && field != 7) continue;
    const pw::Result<pw::ConstByteSpan> bytes = ReadLimited(decoder);
    if (!bytes.ok()) {
      // Indexed by field number; slots 0, 2 and 6 are null because the filter above never lets
      // those numbers through.
      static constexpr const char* kErrors[] = {nullptr,
                                                "Error decoding crash reason: %s",
                                                nullptr,
                                                "Error decoding project name: %s",
                                                "Error decoding software version: %s",
                                                "Error decoding Gnu Build-Id: %s",
                                                nullptr,
                                                "Error decoding snapshot_uuid: %s"};
      SUP_LOG(ERROR, kErrors[field], bytes.status().str());
      Remember(first_error, bytes.status());
      continue;
    }
    switch (field) {
      case 1:
        data_.reason = ParseEncodedMessage(*bytes);
        break;
      case 3:
        data_.device_name = ParseEncodedMessage(*bytes);
        break;
      case 4:
        // Copied as plain text, unlike the reason and the device name, which go through the
        // detokenizer.
        data_.firmware_version =
            std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        break;
      case 5:
        // A build id must be exactly 20 bytes, giving 40 hex characters; at any other size the
        // stored value is left as it was.
        if (bytes->size() != 20) {
          SUP_LOG(ERROR, "Error decoding Gnu Build-Id: Invalid Size (%zu)", bytes->size());
          Remember(first_error, pw::Status::InvalidArgument());
        } else {
          data_.gnu_build_id = BytesToHexString(*bytes);
        }
        break;
      case 7:
        if (bytes->size() != 16) {
          SUP_LOG(ERROR, "Error decoding snapshot_uuid: Invalid Size (%zu)", bytes->size());
          Remember(first_error, pw::Status::InvalidArgument());
        } else {
          data_.uuid = BytesToHexString(*bytes);
        }
        break;
    }
  }
  return first_error;
}

// Handles one thread message per call. Both error returns leave before data_.backtrace is touched,
// so a damaged thread cannot replace the trace of an earlier one.
pw::Status VekSnapshotDecoder::TryDecodeThreads(pw::ConstByteSpan thread) {
  std::vector<uint32_t> addresses;
  uint64_t state = 0;
  pw::protobuf::StreamDecoder decoder(thread);
  while (decoder.Next().ok()) {
    const uint32_t field = decoder.FieldNumber().value_or(0);
    if (field == 3) {
      const pw::Result<uint64_t> value = decoder.ReadUint64();
      // The state must fit in 32 bits. A value such as 0x100000002 is rejected here instead of
      // being cut to 2, which would read as kThreadRunning.
      const pw::Status status = !value.ok()           ? value.status()
                                : (*value >> 32) != 0 ? pw::Status::FailedPrecondition()
                                                      : pw::OkStatus();
      if (!status.ok()) {
        SUP_LOG(ERROR, "Error decoding thread state: %s", status.str());
        return status;
      }
      state = *value;
    } else if (field == 4) {
      const pw::Result<uint64_t> value = decoder.ReadUint64();
      if (!value.ok()) {
        SUP_LOG(ERROR, "Error decoding raw backtrace: %s", value.status().str());
        return value.status();
      }
      // Field 4 occurs once per address, and message order becomes backtrace order; only the low
      // 32 bits are kept.
      addresses.push_back(static_cast<uint32_t>(*value));
    }
  }
  // The last running thread's trace; a running thread without one (a task
  // an interrupt handler's crash interrupted) does not erase the crashed
  // context's.
  if (state == kThreadRunning && !addresses.empty()) data_.backtrace = std::move(addresses);
  return pw::OkStatus();
}

// Words are gathered in a local array and copied to data_ only after the whole message was read,
// so a failure half way never mixes old and new words.
pw::Status VekSnapshotDecoder::TryDecodeCpuState(pw::ConstByteSpan cpu_state) {
  // Words the message omits stay zero and do not count as an error.
  std::array<uint32_t, kCpuWords> words = {};
  pw::protobuf::StreamDecoder decoder(cpu_state);
  pw::Status status;
  while (true) {
    const pw::Status next = decoder.Next();
    // OutOfRange is the normal end of the message; any other failure from Next fails the decode.
    if (next.IsOutOfRange()) break;
    if (!next.ok()) {
      status = next;
      break;
    }
    const uint32_t field = decoder.FieldNumber().value_or(0);
    // The position in kCpuFieldNumbers is the index of the word: field 27 lands in words[7] and
    // field 8 in words[9]. A field outside the table is skipped, and a repeated one overwrites the
    // earlier value.
    for (size_t i = 0; i < kCpuWords; ++i) {
      if (kCpuFieldNumbers[i] != field) continue;
      const pw::Result<uint32_t> value = decoder.ReadUint32();
      if (!value.ok()) {
        status = value.status();
      } else {
        words[i] = *value;
      }
      break;
    }
    if (!status.ok()) break;
  }
  if (!status.ok()) {
    SUP_LOG(ERROR, "Error while decoding CPU State: %s", status.str());
    data_.has_cpu_state = false;
    return status;
  }
  data_.cpu_state = words;
  data_.has_cpu_state = true;
  return pw::OkStatus();
}

// Entries are handed over in snapshot order and still encoded; one whose bytes cannot be read is
// not passed on.
void VekSnapshotDecoder::ForEachLog(pw::ConstByteSpan snapshot,
                                    const std::function<void(pw::ConstByteSpan)>& callback) {
  pw::protobuf::StreamDecoder decoder(snapshot);
  while (decoder.Next().ok()) {
    if (decoder.FieldNumber().value_or(0) != kLogField) continue;
    const pw::Result<pw::ConstByteSpan> entry = decoder.ReadBytes();
    if (entry.ok()) callback(*entry);
  }
}

}  // namespace mcu_supervisord
