#include "vud/vud_tx_msg.h"

namespace vud {

void VudTxMsg::SetData(const void* bytes, size_t size) {
  if (finished_) return;
  data_ = fbb_.CreateVector(static_cast<const uint8_t*>(bytes), size);
  has_data_ = true;
}

void VudTxMsg::Finish() {
  if (finished_) return;
  VudMsgBuilder b(fbb_);
  if (has_msg_type_) b.add_msg_type(msg_type_);
  if (has_data_) b.add_data(data_);
  fbb_.Finish(b.Finish());
  finished_ = true;
}

size_t VudTxMsg::GetSize() {
  Finish();
  return fbb_.GetSize();
}

const uint8_t* VudTxMsg::GetBufferPointer() {
  Finish();
  return fbb_.GetBufferPointer();
}

}  // namespace vud
