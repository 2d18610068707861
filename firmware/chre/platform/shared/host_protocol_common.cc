/*
 * Shared base of the host protocol: memory for message builders, verification of incoming bytes,
 * strings as byte vectors, and the container that finalize puts around a message. When the heap
 * runs out, the allocator moves its builder to a static discard area and marks itself failed, so
 * that building can run to its end without a null pointer. What was built is then meaningless. One
 * allocator at a time can hold the area, and it does so until it is destroyed.
 */
#include "chre/platform/shared/host_protocol_common.h"

#include <cstring>

#include "chre/platform/fatal_error.h"
#include "chre/platform/log.h"
#include "chre/platform/memory.h"

namespace chre {
namespace {

// Where failing builders write once the heap is dry. Its content is never
// read by anyone but the builder that holds it, and never sent.
alignas(8) uint8_t gDiscardArea[FlatBufferAllocator::kDiscardAreaSize];
// Atomic because builders on different threads may run out of memory together.
std::atomic<bool> gDiscardAreaTaken{false};

}  // namespace

FlatBufferAllocator::~FlatBufferAllocator() {
  if (mHoldsDiscardArea) gDiscardAreaTaken.store(false);
}

// Returns the same address on each call, so a builder that grows again is given the memory it
// already uses.
uint8_t* FlatBufferAllocator::discard(size_t size) {
  if (!mHoldsDiscardArea) {
    bool expected = false;
    if (!gDiscardAreaTaken.compare_exchange_strong(expected, true)) {
      FATAL_ERROR("Two host message builders out of memory at once");
    }
    mHoldsDiscardArea = true;
  }
  // Checked on each growth, since the area has a fixed size.
  if (size > kDiscardAreaSize) {
    FATAL_ERROR("Host message builder out of memory needs %zu bytes", size);
  }
  if (!mFailed) LOGE("Out of memory building a host message of %zu bytes: not sent", size);
  mFailed = true;
  return gDiscardArea;
}

// After a failure the heap is not tried again: the earlier content was not carried over, so fresh
// memory could not rescue the message.
uint8_t* FlatBufferAllocator::allocate(size_t size) {
  if (!mFailed) {
    void* block = memoryAlloc(size);
    if (block != nullptr) return static_cast<uint8_t*>(block);
  }
  return discard(size);
}

void FlatBufferAllocator::deallocate(uint8_t* pointer, size_t /*size*/) {
  // The discard area is static and must never reach memoryFree.
  if (pointer != gDiscardArea) memoryFree(pointer);
}

uint8_t* FlatBufferAllocator::reallocate_downward(uint8_t* old_pointer, size_t old_size,
                                                  size_t new_size, size_t in_use_back,
                                                  size_t in_use_front) {
  uint8_t* new_pointer = allocate(new_size);
  // Once failed the content no longer matters: no copy within the area.
  if (new_pointer != gDiscardArea) {
    // A builder fills its buffer from the end and keeps scratch data at the front. Growing from
    // 1024 to 2048 with 300 bytes at the back and 40 in front moves the back part from offset 724
    // to 1748, and the front part stays at 0.
    memcpy_downward(old_pointer, old_size, new_pointer, new_size, in_use_back, in_use_front);
  }
  deallocate(old_pointer, old_size);
  return new_pointer;
}

bool HostProtocolCommon::verifyMessage(const void* data, size_t size) {
  if (data == nullptr) return false;
  // The depth and table limits bound the work one message can cause.
  flatbuffers::Verifier verifier(static_cast<const uint8_t*>(data), size, kMaxDepth, kMaxTables,
                                 /*check_alignment=*/true);
  return fbs::VerifyMessageContainerBuffer(verifier);
}

const char* HostProtocolCommon::getStringFromByteVector(const flatbuffers::Vector<int8_t>* vector) {
  if (vector == nullptr || vector->size() == 0) return nullptr;
  // Requiring a final NUL keeps string functions inside the vector.
  if (vector->Get(vector->size() - 1) != 0) return nullptr;
  return reinterpret_cast<const char*>(vector->data());
}

flatbuffers::Offset<flatbuffers::Vector<int8_t>> HostProtocolCommon::addStringAsByteVector(
    flatbuffers::FlatBufferBuilder& builder, const char* text) {
  if (text == nullptr) text = "";
  // The extra byte is the NUL that getStringFromByteVector demands.
  return builder.CreateVector(reinterpret_cast<const int8_t*>(text), std::strlen(text) + 1);
}

void HostProtocolCommon::finalize(flatbuffers::FlatBufferBuilder& builder,
                                  fbs::ChreMessage messageType, flatbuffers::Offset<void> message,
                                  uint16_t hostClientId) {
  // A FlatBuffers struct is copied inline, so a local is enough.
  fbs::HostAddress hostAddress(hostClientId);
  builder.Finish(fbs::CreateMessageContainer(builder, messageType, message, &hostAddress));
}

void HostProtocolCommon::encodeNanoappMessage(flatbuffers::FlatBufferBuilder& builder,
                                              uint64_t appId, uint32_t messageType,
                                              uint16_t hostEndpoint, const void* messageData,
                                              size_t messageDataLen, uint32_t permissions,
                                              uint32_t messagePermissions, bool wokeHost,
                                              bool isReliable, uint32_t sequenceNumber) {
  auto data = builder.CreateVector(static_cast<const uint8_t*>(messageData), messageDataLen);
  // The table takes messagePermissions before permissions, the reverse of this function's
  // parameters; both are uint32_t, so a swap would compile.
  auto message =
      fbs::CreateNanoappMessage(builder, appId, messageType, hostEndpoint, data, messagePermissions,
                                permissions, wokeHost, isReliable, sequenceNumber);
  finalize(builder, fbs::ChreMessage::NanoappMessage, message.Union(), /*hostClientId=*/0);
}

}  // namespace chre
