#pragma once

// Host messages of the car crash nanoapp: requests and relayed locations
// decoded with nanopb, events and statistics encoded into owned buffers.

#include <cstddef>
#include <cstdint>

#include "carcrash.pb.h"
#include "carcrash/detector.h"
#include "pb.h"

namespace carcrash {

inline constexpr uint32_t kMessagePing = 1;
inline constexpr uint32_t kMessagePingResponse = 2;
inline constexpr uint32_t kMessageLocation = 6;
inline constexpr uint32_t kMessageEnterCar = 7;
inline constexpr uint32_t kMessageExitCar = 8;
inline constexpr uint32_t kMessageRequest = 144;
inline constexpr uint32_t kMessageEvent = 146;

// The largest encoding of a configuration.
inline constexpr size_t kMaxConfigBytes = 427;

enum CarCrashEventType : uint32_t {
  kEventCrashConfirmed = 1,
  kEventCandidateRejected = 2,
  kEventHealthGesture = 3,
  kEventAccelFault = 5,
  kEventEarly = 6,
};

// An owned byte buffer from the context-hub heap or, when that is full,
// from the system heap within a bounded total.
class DataBlock {
 public:
  DataBlock() = default;
  DataBlock(DataBlock&& other) noexcept;
  DataBlock& operator=(DataBlock&& other) noexcept;
  DataBlock(const DataBlock&) = delete;
  DataBlock& operator=(const DataBlock&) = delete;
  virtual ~DataBlock();

  static DataBlock Create(size_t size);
  static DataBlock CreateNonStandard(size_t size);
  // Gives up ownership of a context-hub heap block; false (and still owned)
  // for a system heap block.
  bool Release();
  // Frees a sent message (the free callback of every message sent).
  static void Free(void* data, size_t size);

  uint8_t* data() const { return data_; }
  size_t capacity() const { return capacity_; }
  size_t size() const { return size_; }
  void set_size(size_t size) { size_ = size; }
  bool standard() const { return standard_; }
  bool empty() const { return data_ == nullptr || size_ == 0; }

  // Bytes of system heap blocks alive now.
  static size_t NonStandardTotal();

 private:
  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
  size_t size_ = 0;
  bool standard_ = true;
};

namespace message {

// A request; the configuration of an enable request is decoded into
// `config` (which the caller starts from the message defaults).
bool DecodeCarCrashRequest(const void* bytes, size_t size, carcrash_CarCrashRequest& request,
                           carcrash_CarCrashConfig& config);
bool DecodeLocationEvent(const void* bytes, size_t size, carcrash_LocationEvent& event);

DataBlock EncodeNanopbFields(const pb_msgdesc_t* fields, const void* message);
DataBlock EncodeCarCrashEventMessage(CarCrashFinalizationStatus status,
                                     const CarCrashSnapshot& snapshot, bool include_debug);
DataBlock EncodeEventType(CarCrashEventType type);
DataBlock EncodeAccelerometerFaultMessage(CorruptionType type,
                                          const chre::ArrayQueue<AccelEvent, 800>* samples);

// The largest host message the runtime takes.
inline constexpr size_t kMaxHostMessageBytes = 4000;

// Splits an encoded CarCrashEvent into pieces of at most `limit` bytes, in
// order: each piece is a CarCrashEvent with the event's own fields other
// than its debug event, a share of the debug event's fields (in their
// order) and `part` {index, count}. The pieces' bytes joined in order
// decode as the event (repeated fields append; `part` then names the last
// piece). `send` gets each piece in turn (a block of the nanoapp heap);
// when it refuses one, the rest are not sent. Returns the number of pieces
// sent in full, or 0 when the event cannot be split (a single field too
// large, no memory, a malformed encoding).
using PieceSink = bool (*)(void* context, DataBlock piece);
size_t SplitCarCrashEvent(const uint8_t* bytes, size_t size, size_t limit, PieceSink send,
                          void* context);

}  // namespace message
}  // namespace carcrash
