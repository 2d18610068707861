#pragma once

// Encodes PpgFoundData records into PpgFoundBatch messages
// (proto/ppg_found_batch.proto). Motion batches, controller updates and
// session bounds become one message each; a PPG batch becomes six, one per
// channel group, over six calls with the same record.
//
// A batch that cannot be delta-coded (empty, more samples than its array,
// decreasing timestamps, a timestamp step beyond int64) is refused with the
// error state and logged, and nothing is written.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pw_bytes/span.h"
#include "vek/sensors/ppg_found/ppg_found_data.h"

namespace vek::sensors::ppg_found {

class PpgFoundEncoder {
 public:
  enum class State : uint8_t {
    kError = 0,
    kMore = 1,      // this message is done, more follow for the same record
    kComplete = 2,  // the record is complete
  };
  struct Result {
    State state = State::kError;
    pw::ConstByteSpan bytes;  // the written prefix of the buffer; empty on error
  };

  // Writes one complete top-level message into `out`, from its first byte.
  // Call again with the same record while the state is kMore.
  Result Encode(const PpgFoundData& data, pw::ByteSpan out);

  Result EncodeAccelBatch(const AccelBatch& batch, pw::ByteSpan out);
  Result EncodeGyroBatch(const GyroBatch& batch, pw::ByteSpan out);
  Result EncodePpgBatch(const PpgBatch& batch, pw::ByteSpan out);
  Result EncodePpgControllerUpdate(const ControllerUpdate& update, pw::ByteSpan out);
  Result EncodeStartSignal(const StartSignal& start, pw::ByteSpan out);
  Result EncodeMetadata(const Metadata& metadata, pw::ByteSpan out);
  // The message of the next channel group of `batch`.
  Result EncodePpgBatchChannel(const PpgBatch& batch, uint64_t base_delta, pw::ByteSpan out);

  // The channel group the next PPG call encodes (0 ... 5).
  size_t next_group() const { return next_group_; }

 private:
  size_t next_group_ = 0;
  std::optional<uint64_t> split_base_timestamp_;
};

}  // namespace vek::sensors::ppg_found
