#pragma once

// The runtime's debug dump: on the host's request the first event loop
// collects a text report (the framework's state, then each loop and its
// nanoapps, then what each nanoapp registered for CHRE_EVENT_DEBUG_DUMP
// writes with chreDebugDumpLog) and hands it to the platform in pieces.
//
// DebugDumpWrapper keeps the text in heap buffers of 4000 bytes that exist
// only during a collection; one print never splits across buffers, and a
// print of a whole buffer or more is dropped with its log. Out of memory, a
// print is dropped with its log.
//
// trigger() may be called from any thread; everything else runs on the
// event loops, one after the other.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "chre/platform/platform_debug_dump_manager.h"
#include "chre/util/dynamic_vector.h"
#include "chre/util/non_copyable.h"
#include "chre/util/unique_ptr.h"

namespace chre {

class Nanoapp;
class EventLoop;

class DebugDumpWrapper : public NonCopyable {
 public:
  static constexpr uint32_t kBuffSize = 4000;

  void print(const char* formatStr, ...) __attribute__((format(printf, 2, 3)));
  void printVaList(const char* formatStr, va_list argList);
  // Each byte as two upper-case hex digits.
  void printHex(const uint8_t* data, size_t length);
  // "     [v0,v1,...]\n"
  void logErrorHistogram(const uint32_t* values, uint8_t count);
  void clear();

  // Filled buffers, oldest first; each holds a NUL-terminated text.
  const DynamicVector<UniquePtr<char[]>>& getBuffers() const { return mBuffers; }

 private:
  bool allocNewBuffer();
  // Formats into the rest of the current buffer; false when the whole text
  // did not fit (the buffer is left as it was). `textSize` gets the text's
  // length, or a negative value on a formatting error.
  bool insertString(const char* formatStr, va_list argList, int* textSize);

  uint32_t mBuffPos = 0;
  char* mCurrBuff = nullptr;
  DynamicVector<UniquePtr<char[]>> mBuffers;
};

class DebugDumpManager : public PlatformDebugDumpManager {
 public:
  // Any thread: starts a collection on the first event loop.
  void trigger();

  // Target of chreDebugDumpLog (nanoapp's loop); dropped outside a
  // collection.
  void appendNanoappLog(const Nanoapp& nanoapp, const char* formatStr, va_list args);

  bool isPending() const { return mCollecting; }
  DebugDumpWrapper& getWrapper() { return mDebugDump; }

 private:
  static void onTrigger(uint16_t type, void* data, void* extraData);
  static void onNextLoop(uint16_t type, void* data, void* extraData);

  void startFullDebugDumpCollection();
  void collectFrameworkDebugDumps();
  void appendCapabilities();
  void handleEventLoopAndNanoappDebugDump();
  void logEventLoopState(EventLoop& eventLoop);
  // The message-history table: its time ranges from the buckets of the
  // loop's first nanoapp, then a row per nanoapp.
  void logMessageHistory(EventLoop& eventLoop, uint64_t now);

  static constexpr size_t kBucketSlots = 5;
  void sendDebugDumps();

  DebugDumpWrapper mDebugDump;
  uint32_t mEventLoopIndex = 0;
  bool mCollecting = false;
  uint16_t mLastNanoappId = 0;
  bool mNanoappHeaderPrinted = false;
};

}  // namespace chre
