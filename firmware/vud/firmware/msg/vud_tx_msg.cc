// Builds outgoing messages in FlatBuffers form. VudTxMsg makes the outer message; the fragment and
// batch classes build their own table in a separate builder and hand its bytes to an inner
// VudTxMsg as payload. Content must be set before the first GetSize or GetBufferPointer call,
// because both finish the message and later changes are then ignored or refused. The last
// functions measure batch overhead by building real batches.
#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_tx_msg.h"

#include <cstring>

#include "pw_log/log.h"
#include "vud/vud_mem.h"

namespace vud {

void VudTxMsg::SetData(const void* bytes, size_t size) {
  if (finished_) return;
  data_ = fbb_.CreateVector(static_cast<const uint8_t*>(bytes), size);
  has_data_ = true;
}

// Returns a place inside the builder's buffer for the caller to fill. Fill it before anything else
// is added to the message, since growth can move the buffer. Returns null once finished.
uint8_t* VudTxMsg::AddUninitializedDataOfSize(size_t n) {
  if (finished_) return nullptr;
  uint8_t* out = nullptr;
  data_ = fbb_.CreateUninitializedVector(n, &out);
  has_data_ = true;
  return out;
}

void VudTxMsg::Finish() {
  if (finished_) return;
  // The payload vector has to exist before the table is started, because FlatBuffers does not
  // allow a vector to be created inside an open table. That is why the setters only keep its
  // offset.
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

void VudTxMsgFrag::SetFragData(const void* bytes, size_t size) {
  if (finished_) return;
  data_ = fbb_.CreateVector(static_cast<const uint8_t*>(bytes), size);
  has_data_ = true;
}

void VudTxMsgFrag::Finish() {
  if (finished_) return;
  VudMsgFragBuilder b(fbb_);
  if (has_frag_id_) b.add_frag_id(frag_id_);
  if (has_total_size_) b.add_total_size(total_size_);
  if (has_frag_offset_) b.add_frag_offset(frag_offset_);
  if (has_data_) b.add_data(data_);
  fbb_.Finish(b.Finish());
  msg_.SetMsgType(VudMsgType::Frag);
  // The fragment must be finished before this, as its bytes are copied whole into the outer
  // message.
  msg_.SetData(fbb_.GetBufferPointer(), fbb_.GetSize());
  msg_.Finish();
  finished_ = true;
}

size_t VudTxMsgFrag::GetSize() {
  Finish();
  return msg_.GetSize();
}

const uint8_t* VudTxMsgFrag::GetBufferPointer() {
  Finish();
  return msg_.GetBufferPointer();
}

VudTxMsgBatch::~VudTxMsgBatch() { VudFree(entries_); }

VudErr VudTxMsgBatch::Init(int count) {
  // Works once per batch: a second call, or a count of zero or less, is refused.
  if (count <= 0 || entries_ != nullptr) return kErrInvalidValue;
  entries_ = static_cast<flatbuffers::Offset<VudMsgBatchEntry>*>(
      VudAlloc(kVudHeapMain, static_cast<uint32_t>(sizeof(flatbuffers::Offset<VudMsgBatchEntry>)) *
                                 static_cast<uint32_t>(count)));
  if (entries_ == nullptr) {
    PW_LOG_ERROR("Failed to allocate list of %d batch entries.", count);
    return kErrNoMem;
  }
  capacity_ = count;
  return kErrNone;
}

// Copies the message into the batch, finishing it first, so `msg` may be destroyed afterwards but
// no longer changed. The checks come before that, so a refused message is left untouched.
VudErr VudTxMsgBatch::AddMsg(VudTxMsg* msg) {
  if (finished_) return kErrInvalidState;
  if (count_ >= capacity_) {
    PW_LOG_ERROR("Cannot exceed %d messages in batch.", capacity_);
    return kErrTooMany;
  }
  auto bytes = fbb_.CreateVector(msg->GetBufferPointer(), msg->GetSize());
  entries_[count_++] = CreateVudMsgBatchEntry(fbb_, bytes);
  return kErrNone;
}

void VudTxMsgBatch::Finish() {
  if (finished_) return;
  // Takes only the count_ entries that were added; the rest of the array was never written.
  auto list = fbb_.CreateVector(entries_, static_cast<size_t>(count_));
  fbb_.Finish(CreateVudMsgBatch(fbb_, list));
  msg_.SetMsgType(VudMsgType::Batch);
  msg_.SetData(fbb_.GetBufferPointer(), fbb_.GetSize());
  msg_.Finish();
  finished_ = true;
}

size_t VudTxMsgBatch::GetSize() {
  Finish();
  return msg_.GetSize();
}

const uint8_t* VudTxMsgBatch::GetBufferPointer() {
  Finish();
  return msg_.GetBufferPointer();
}

namespace {

size_t EmptyMsgSize() {
  VudTxMsg m;
  return m.GetSize();
}

size_t BatchOfEmptySize(int n) {
  VudTxMsgBatch batch;
  if (batch.Init(n) != kErrNone) return 0;
  for (int i = 0; i < n; ++i) {
    VudTxMsg m;
    batch.AddMsg(&m);
  }
  return batch.GetSize();
}

}  // namespace

// With E for an empty message, M for the fixed part and x for one entry's extra, a batch of n
// empty messages takes M + n(E + x). Size(2) - E - size(1) therefore leaves x, and
// VudMsgBatchMsgOverhead gets M as size(1) - x - E.
size_t VudMsgBatchEntryOverhead() {
  return BatchOfEmptySize(2) - EmptyMsgSize() - BatchOfEmptySize(1);
}

size_t VudMsgBatchMsgOverhead() {
  return BatchOfEmptySize(1) - VudMsgBatchEntryOverhead() - EmptyMsgSize();
}

}  // namespace vud
