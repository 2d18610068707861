/*
 * Switches a buffer between borrowed and owned memory: both setters drop the old data through
 * reset(), and the top bit of mSizeAndFlag tells reset() whether to free it.
 */
#include <cstring>

#include "chre/platform/assert.h"
#include "chre/platform/memory.h"
#include "chre/util/buffer.h"

namespace chre {

void BufferBase::reset() {
  if ((mSizeAndFlag & kOwnedFlag) != 0) memoryFree(mBuffer);
  mBuffer = nullptr;
  mSizeAndFlag = 0;
}

void BufferBase::wrap(void* buffer, size_t count) {
  CHRE_ASSERT(buffer != nullptr || count == 0);
  CHRE_ASSERT(count <= kCountMask);
  reset();
  mBuffer = buffer;
  mSizeAndFlag = static_cast<uint32_t>(count);
}

bool BufferBase::copy_array(const void* buffer, size_t count, size_t elementSize) {
  CHRE_ASSERT(buffer != nullptr || count == 0);
  reset();
  if (count == 0) return true;
  // Dividing avoids a wrapped count * elementSize; a refusal leaves the buffer empty, as reset()
  // has already run.
  if (count > kCountMask || count > SIZE_MAX / elementSize) return false;
  void* copy = memoryAlloc(count * elementSize);
  if (copy == nullptr) return false;
  std::memcpy(copy, buffer, count * elementSize);
  mBuffer = copy;
  mSizeAndFlag = static_cast<uint32_t>(count) | kOwnedFlag;
  return true;
}

}  // namespace chre
