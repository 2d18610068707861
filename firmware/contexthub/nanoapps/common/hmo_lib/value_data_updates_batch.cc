// The batches' code for each value kind, apart from the encoder's file: a
// program that only encodes links no host messenger.

#include "hmo/data_updates_batch.h"

namespace hmo {

template <typename Value>
pw::Status ValueDataUpdatesBatch<Value>::EncodeMetricData(const MetricData<Value>& data) {
  if (data.derivation == DataTypeDerivation::DATA_TYPE_DERIVATION_SEGMENT_TOTAL) {
    pending_segment_total_ = data;
    if constexpr (std::is_same_v<Value, pw::ConstByteSpan>) {
      // Serialized values are a view of the owner's buffer, which the next
      // serialization may overwrite before the total is sent: keep a copy.
      if (data.value.size() > pending_bytes_.size()) {
        pending_segment_total_.reset();
        return pw::Status::ResourceExhausted();
      }
      std::copy(data.value.begin(), data.value.end(), pending_bytes_.begin());
      pending_segment_total_->value = pw::ConstByteSpan(pending_bytes_.data(), data.value.size());
    }
    if (streaming()) Flush();
    return pw::OkStatus();
  }
  return EncodeBatchable(
      [&data](FlatDataUpdatesEncoder& encoder) { return encoder.EncodeMetricData(data); });
}

template <typename Value>
void ValueDataUpdatesBatch<Value>::Flush() {
  if (before_flush_) before_flush_();
  if (encoder_.size() != 0) {
    if (!GetHostMessenger()
             .SendMessage(HostMessenger::MessageTag::kFlatDataUpdates, encoder_.data())
             .ok()) {
      return;  // kept for the next flush, the pending segment total after it
    }
  }
  ResetEncoder();
  if (pending_segment_total_) {
    if (encoder_.EncodeMetricData(*pending_segment_total_).ok() &&
        GetHostMessenger()
            .SendMessage(HostMessenger::MessageTag::kFlatDataUpdates, encoder_.data())
            .ok()) {
      pending_segment_total_.reset();
    }
    ResetEncoder();
  }
}

template class ValueDataUpdatesBatch<int>;
template class ValueDataUpdatesBatch<float>;
template class ValueDataUpdatesBatch<pw::ConstByteSpan>;

}  // namespace hmo
