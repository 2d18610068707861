#pragma once

// The host protocol's common part: the builder that every encoder writes
// into, the verifier, the string rule and the container that finishes each
// message. The schema is platform/chre_host_wire/host_messages.fbs; its
// generated code is "host_messages_generated.h" (namespace chre::fbs).
//
// A builder belongs to one call on one thread. Its memory comes from the
// runtime's main heap; when the heap runs dry the builder keeps going into
// a discard area and reports failed(), so the message is never sent and no
// write lands outside memory the builder was given (see FlatBufferAllocator).

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "flatbuffers/flatbuffers.h"
#include "host_messages_generated.h"

namespace chre {

// The builder's allocator: the main heap, 8-byte aligned. Out of memory, it
// hands out the shared discard area (one failing builder at a time) and
// marks itself failed; a builder that fails while another one holds the
// area, or that outgrows it, stops the firmware (it cannot go on safely).
class FlatBufferAllocator : public flatbuffers::Allocator {
 public:
  static constexpr size_t kDiscardAreaSize = 8192;

  FlatBufferAllocator() = default;
  ~FlatBufferAllocator() override;
  FlatBufferAllocator(const FlatBufferAllocator&) = delete;
  FlatBufferAllocator& operator=(const FlatBufferAllocator&) = delete;

  uint8_t* allocate(size_t size) override;
  void deallocate(uint8_t* pointer, size_t size) override;
  uint8_t* reallocate_downward(uint8_t* old_pointer, size_t old_size, size_t new_size,
                               size_t in_use_back, size_t in_use_front) override;

  bool failed() const { return mFailed; }

 private:
  uint8_t* discard(size_t size);

  bool mFailed = false;
  bool mHoldsDiscardArea = false;
};

namespace internal {
// Constructed before and destroyed after the builder that uses it.
struct FlatBufferAllocatorHolder {
  FlatBufferAllocator mAllocator;
};
}  // namespace internal

// A FlatBuffers builder on the main heap with 8-byte buffer alignment.
// `initialSize` is the first allocation; the builder grows as needed.
class ChreFlatBufferBuilder : private internal::FlatBufferAllocatorHolder,
                              public flatbuffers::FlatBufferBuilder {
 public:
  explicit ChreFlatBufferBuilder(size_t initialSize)
      : flatbuffers::FlatBufferBuilder(initialSize, &mAllocator, false, kBufferAlignment) {}

  // True once any allocation failed: the content is garbage, do not send it.
  bool failed() const { return mAllocator.failed(); }

 private:
  static constexpr size_t kBufferAlignment = 8;
};

class HostProtocolCommon {
 public:
  // The verifier's limits.
  static constexpr flatbuffers::uoffset_t kMaxDepth = 64;
  static constexpr flatbuffers::uoffset_t kMaxTables = 1000000;

  // Largest nanoapp message to or from the host.
  static constexpr size_t kMaxMessageSize = 4000;

  // Runs the verifier over exactly `size` bytes: the container, the member
  // table its union names and everything nested. Null data fails.
  static bool verifyMessage(const void* data, size_t size);

  // A [byte] vector as a C string: null unless present, non-empty and ending
  // in NUL.
  static const char* getStringFromByteVector(const flatbuffers::Vector<int8_t>* vector);

  // Writes `text` with its NUL as a [byte] vector (null counts as "").
  static flatbuffers::Offset<flatbuffers::Vector<int8_t>> addStringAsByteVector(
      flatbuffers::FlatBufferBuilder& builder, const char* text);

  // Finishes the buffer with a MessageContainer holding `message`.
  static void finalize(flatbuffers::FlatBufferBuilder& builder, fbs::ChreMessage messageType,
                       flatbuffers::Offset<void> message, uint16_t hostClientId);

  // Message from a nanoapp (client id 0); the payload is copied.
  static void encodeNanoappMessage(flatbuffers::FlatBufferBuilder& builder, uint64_t appId,
                                   uint32_t messageType, uint16_t hostEndpoint,
                                   const void* messageData, size_t messageDataLen,
                                   uint32_t permissions, uint32_t messagePermissions, bool wokeHost,
                                   bool isReliable, uint32_t sequenceNumber);
};

}  // namespace chre
