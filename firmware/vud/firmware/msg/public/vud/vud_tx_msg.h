#pragma once

// An outgoing message under construction: the VudMsg envelope, its type,
// its payload and whether it may wake the application processor.

#include <cstddef>
#include <cstdint>

#include "flatbuffers/flatbuffers.h"
#include "vud/vud_err.h"
#include "vud/vud_flat_buffer.h"
#include "vud/vud_msg.h"

namespace vud {

class VudTxMsg {
 public:
  VudTxMsg() : fbb_(kVudFbbInitialSize) {}
  VudTxMsg(const VudTxMsg&) = delete;
  VudTxMsg& operator=(const VudTxMsg&) = delete;

  void SetMsgType(VudMsgType type) {
    msg_type_ = type;
    has_msg_type_ = true;
  }
  // Copies `size` bytes into the payload (before Finish only).
  void SetData(const void* bytes, size_t size);
  // Reserves an n-byte payload and returns it to be filled in place (before
  // Finish only; null once finished).
  uint8_t* AddUninitializedDataOfSize(size_t n);
  void SetNonWakeUp(bool non_wake_up) { non_wake_up_ = non_wake_up; }
  bool non_wake_up() const { return non_wake_up_; }

  // Writes the set fields and finishes the buffer; does nothing once done.
  void Finish();
  size_t GetSize();
  const uint8_t* GetBufferPointer();
  bool finished() const { return finished_; }

 private:
  VudFlatBufferBuilder fbb_;
  flatbuffers::Offset<flatbuffers::Vector<uint8_t>> data_;
  bool has_data_ = false;
  VudMsgType msg_type_ = VudMsgType::None;
  bool has_msg_type_ = false;
  bool non_wake_up_ = false;
  bool finished_ = false;
};

// A fragment of a larger message, carried in a message of type fragment.
class VudTxMsgFrag {
 public:
  VudTxMsgFrag() : fbb_(kVudFbbInitialSize) {}
  VudTxMsgFrag(const VudTxMsgFrag&) = delete;
  VudTxMsgFrag& operator=(const VudTxMsgFrag&) = delete;

  void SetFragId(int32_t id) {
    frag_id_ = id;
    has_frag_id_ = true;
  }
  void SetTotalSize(int32_t size) {
    total_size_ = size;
    has_total_size_ = true;
  }
  void SetFragOffset(int32_t offset) {
    frag_offset_ = offset;
    has_frag_offset_ = true;
  }
  void SetFragData(const void* bytes, size_t size);
  void SetNonWakeUp(bool non_wake_up) { msg_.SetNonWakeUp(non_wake_up); }

  // Finishes the fragment and wraps it into the outer message (once).
  void Finish();
  size_t GetSize();
  const uint8_t* GetBufferPointer();
  VudTxMsg* GetMsg() {
    Finish();
    return &msg_;
  }

 private:
  VudFlatBufferBuilder fbb_;
  VudTxMsg msg_;
  flatbuffers::Offset<flatbuffers::Vector<uint8_t>> data_;
  bool has_data_ = false;
  int32_t frag_id_ = 0;
  bool has_frag_id_ = false;
  int32_t total_size_ = 0;
  bool has_total_size_ = false;
  int32_t frag_offset_ = 0;
  bool has_frag_offset_ = false;
  bool finished_ = false;
};

// Several whole messages carried in one message of type batch.
class VudTxMsgBatch {
 public:
  VudTxMsgBatch() : fbb_(kVudFbbInitialSize) {}
  VudTxMsgBatch(const VudTxMsgBatch&) = delete;
  VudTxMsgBatch& operator=(const VudTxMsgBatch&) = delete;
  ~VudTxMsgBatch();

  // Reserves room for `count` entries.
  VudErr Init(int count);
  // Finishes `msg` and copies its bytes into the next entry.
  VudErr AddMsg(VudTxMsg* msg);
  void Finish();
  size_t GetSize();
  const uint8_t* GetBufferPointer();
  int entry_count() const { return count_; }

 private:
  VudFlatBufferBuilder fbb_;
  VudTxMsg msg_;
  flatbuffers::Offset<VudMsgBatchEntry>* entries_ = nullptr;
  int capacity_ = 0;
  int count_ = 0;
  bool finished_ = false;
};

// Sizes the fragment and batch envelopes add, measured by building them.
size_t VudMsgBatchEntryOverhead();
size_t VudMsgBatchMsgOverhead();

}  // namespace vud
