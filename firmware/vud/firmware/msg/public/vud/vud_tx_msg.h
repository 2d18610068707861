#pragma once

// An outgoing message under construction: the VudMsg envelope, its type,
// its payload and whether it may wake the application processor.

#include <cstddef>
#include <cstdint>

#include "flatbuffers/flatbuffers.h"
#include "vud/vud_msg.h"

namespace vud {

inline constexpr size_t kVudFbbInitialSize = 1024;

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
  void SetNonWakeUp(bool non_wake_up) { non_wake_up_ = non_wake_up; }
  bool non_wake_up() const { return non_wake_up_; }

  // Writes the set fields and finishes the buffer; does nothing once done.
  void Finish();
  size_t GetSize();
  const uint8_t* GetBufferPointer();
  bool finished() const { return finished_; }

 private:
  flatbuffers::FlatBufferBuilder fbb_;
  flatbuffers::Offset<flatbuffers::Vector<uint8_t>> data_;
  bool has_data_ = false;
  VudMsgType msg_type_ = VudMsgType::None;
  bool has_msg_type_ = false;
  bool non_wake_up_ = false;
  bool finished_ = false;
};

}  // namespace vud
