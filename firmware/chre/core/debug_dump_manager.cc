#include "chre/core/debug_dump_manager.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "chre/core/event_loop_manager.h"
#include "chre/core/gnss_manager.h"
#include "chre/platform/assert.h"
#include "chre/platform/context.h"
#include "chre/platform/log.h"
#include "chre/platform/system_time.h"
#include "chre/version.h"

namespace chre {

// --- DebugDumpWrapper ---

void DebugDumpWrapper::print(const char* formatStr, ...) {
  va_list argList;
  va_start(argList, formatStr);
  printVaList(formatStr, argList);
  va_end(argList);
}

void DebugDumpWrapper::printVaList(const char* formatStr, va_list argList) {
  if (mCurrBuff == nullptr && !allocNewBuffer()) return;

  va_list retryList;
  va_copy(retryList, argList);
  int textSize = 0;
  if (!insertString(formatStr, argList, &textSize)) {
    if (textSize < 0) {
      LOGE("Error inserting string into buffer in debug dump");
    } else if (static_cast<uint32_t>(textSize) >= kBuffSize) {
      LOGE("String was too large to fit in a single buffer for debug dump print");
    } else if (allocNewBuffer()) {
      const bool success = insertString(formatStr, retryList, &textSize);
      CHRE_ASSERT(success);
    }
  }
  va_end(retryList);
}

void DebugDumpWrapper::printHex(const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) print("%02X", data[i]);
}

void DebugDumpWrapper::logErrorHistogram(const uint32_t* values, uint8_t count) {
  print("     [");
  for (uint8_t i = 0; i < count; ++i) {
    print(i == 0 ? "%lu" : ",%lu", static_cast<unsigned long>(values[i]));
  }
  print("]\n");
}

void DebugDumpWrapper::clear() {
  mBuffers.clear();
  mCurrBuff = nullptr;
  mBuffPos = 0;
}

bool DebugDumpWrapper::allocNewBuffer() {
  UniquePtr<char[]> buffer = MakeUniqueArray<char[]>(kBuffSize);
  char* raw = buffer.get();
  if (raw == nullptr || !mBuffers.push_back(std::move(buffer))) {
    LOG_OOM();  // the new buffer, if any, goes with `buffer`
    mCurrBuff = nullptr;
    mBuffPos = 0;
    return false;
  }
  mCurrBuff = raw;
  mBuffPos = 0;
  mCurrBuff[0] = '\0';
  return true;
}

bool DebugDumpWrapper::insertString(const char* formatStr, va_list argList, int* textSize) {
  CHRE_ASSERT(mCurrBuff != nullptr);
  CHRE_ASSERT(mBuffPos <= kBuffSize);
  const size_t room = kBuffSize - mBuffPos;
  *textSize = vsnprintf(&mCurrBuff[mBuffPos], room, formatStr, argList);
  if (*textSize >= 0 && static_cast<size_t>(*textSize) < room) {
    mBuffPos += static_cast<uint32_t>(*textSize);
    return true;
  }
  mCurrBuff[mBuffPos] = '\0';  // drop the partial text
  return false;
}

// --- DebugDumpManager ---

void DebugDumpManager::trigger() {
  EventLoopManagerSingleton::get()->postSystemEvent(
      static_cast<uint16_t>(SystemCallbackType::PerformDebugDump), nullptr, onTrigger, this);
}

void DebugDumpManager::onTrigger(uint16_t /*type*/, void* /*data*/, void* extraData) {
  static_cast<DebugDumpManager*>(extraData)->startFullDebugDumpCollection();
}

void DebugDumpManager::onNextLoop(uint16_t /*type*/, void* /*data*/, void* extraData) {
  static_cast<DebugDumpManager*>(extraData)->handleEventLoopAndNanoappDebugDump();
}

void DebugDumpManager::startFullDebugDumpCollection() {
  EventLoopManager* manager = EventLoopManagerSingleton::get();
  if (getCurrentEventLoop() != &manager->getEventLoop()) {
    LOGE("Debug dump trigger must initiate from the main event loop");
    return;
  }
  if (mCollecting) {
    LOGE("Cannot start debug dump while one is pending");
    return;
  }
  mCollecting = true;
  collectFrameworkDebugDumps();
  mDebugDump.print("--- End CHRE Framework Debug Dump ---\n");
  mEventLoopIndex = 0;
  handleEventLoopAndNanoappDebugDump();
}

void DebugDumpManager::collectFrameworkDebugDumps() {
  EventLoopManager* manager = EventLoopManagerSingleton::get();
  mDebugDump.print("--- CHRE Framework Debug Dump ---\n");
  mDebugDump.print(
      "CHRE debug dump started @ ts=%llu, estimatedHostTimeOffset=%lld\n",
      static_cast<unsigned long long>(SystemTime::getMonotonicTime().toRawNanoseconds()),
      static_cast<long long>(SystemTime::getEstimatedHostTimeOffset()));
  const MemoryManager& memory = manager->getMemoryManager();
  mDebugDump.print(
      "\nNanoapp heap usage: %zu bytes allocated, %zu peak bytes allocated, count %zu\n",
      static_cast<size_t>(memory.getTotalAllocatedBytes()),
      static_cast<size_t>(memory.getPeakAllocatedBytes()),
      static_cast<size_t>(memory.getAllocationCount()));
  appendCapabilities();
  if (GnssManagerSingleton::isInitialized()) {
    GnssManagerSingleton::get()->logStateToBuffer(mDebugDump);
  }
  manager->getSettingManager().logStateToBuffer(mDebugDump);
}

void DebugDumpManager::appendCapabilities() {
  const uint32_t version = chreGetVersion();
  mDebugDump.print("\nCHRE Capabilities: \n");
  mDebugDump.print("\tVersion: v%u.%u.%u\n", static_cast<unsigned>(version >> 24),
                   static_cast<unsigned>((version >> 16) & 0xFF),
                   static_cast<unsigned>(version & 0xFFFF));
  mDebugDump.print("\tCHRE: 0x%x\n", 0u);
  mDebugDump.print("\tBLE: 0x%x\n", 0u);
  mDebugDump.print("\tBLE Filter: 0x%x\n", 0u);
  mDebugDump.print("\tWIFI: 0x%x\n", 0u);
  mDebugDump.print("\tGNSS: 0x%x\n",
                   GnssManagerSingleton::isInitialized()
                       ? static_cast<unsigned>(GnssManagerSingleton::get()->getCapabilities())
                       : 0u);
  mDebugDump.print("\tWWAN: 0x%x\n", 0u);
}

void DebugDumpManager::logEventLoopState(EventLoop& eventLoop) {
  mDebugDump.print("\nEvent Loop:\n");
  mDebugDump.print("  Max event pool usage: %u/%zu\n",
                   static_cast<unsigned>(eventLoop.getMaxEventQueueSize()),
                   EventLoop::kMaxEventCount);
  mDebugDump.print("  Number of low priority events dropped: %u\n",
                   static_cast<unsigned>(eventLoop.getNumberOfDroppedLowPriorityEvents()));
  const uint64_t now = SystemTime::getMonotonicTime().toRawNanoseconds();
  mDebugDump.print(
      "  Nanoapp host wakeup tracking: cycled %llu mins ago, bucketDuration=%llumins\n",
      static_cast<unsigned long long>((now - eventLoop.getTimeLastWakeupBucketCycled()) /
                                      kOneMinuteInNanoseconds),
      static_cast<unsigned long long>(EventLoop::kIntervalWakeupBucket.toRawNanoseconds() /
                                      kOneMinuteInNanoseconds));
  mDebugDump.print("\nNanoapps:\n");
  if (eventLoop.getNanoappCount() == 0) return;

  eventLoop.forEachNanoapp(
      [](const Nanoapp* nanoapp, void* data) {
        auto* dump = static_cast<DebugDumpWrapper*>(data);
        const uint32_t version = nanoapp->getAppVersion();
        const uint32_t api = nanoapp->getTargetApiVersion();
        dump->print(" Id=0x%hx 0x%016llx ", nanoapp->getInstanceId(),
                    static_cast<unsigned long long>(nanoapp->getAppId()));
        dump->print("%s", nanoapp->getAppName());
        dump->print(" v%u.%u.%u tgtAPI=%u.%u perm=0x%08lx\n", static_cast<unsigned>(version >> 24),
                    static_cast<unsigned>((version >> 16) & 0xFF),
                    static_cast<unsigned>(version & 0xFFFF), static_cast<unsigned>(api >> 24),
                    static_cast<unsigned>((api >> 16) & 0xFF),
                    static_cast<unsigned long>(nanoapp->getAppPermissions()));
      },
      &mDebugDump);

  mDebugDump.print("\n%14sNanoapp%12s| Mem Alloc (Bytes) |%2sEvent Time (Ms)\n", "", "", "");
  mDebugDump.print("%33s| Current |     Max |     Max |   Total\n", "");
  eventLoop.forEachNanoapp(
      [](const Nanoapp* nanoapp, void* data) {
        auto* dump = static_cast<DebugDumpWrapper*>(data);
        dump->print("%32s |", nanoapp->getAppName());
        dump->print(" %7zu |", static_cast<size_t>(nanoapp->getTotalAllocatedBytes()));
        dump->print(" %7zu |", static_cast<size_t>(nanoapp->getPeakAllocatedBytes()));
        dump->print(" %7llu |",
                    static_cast<unsigned long long>(nanoapp->getMaxEventProcessTimeMs()));
        dump->print(" %7llu\n",
                    static_cast<unsigned long long>(nanoapp->getTotalEventProcessTimeMs()));
      },
      &mDebugDump);

  logMessageHistory(eventLoop, now);
}

void DebugDumpManager::logMessageHistory(EventLoop& eventLoop, uint64_t now) {
  // Bucket labels by slot: slot 4 is [A], slot 0 is [E].
  static constexpr const char* kLabels[kBucketSlots] = {"[E]", "[D]", "[C]", "[B]", "[A]"};
  const Nanoapp* first = nullptr;
  eventLoop.forEachNanoapp(
      [](const Nanoapp* nanoapp, void* data) {
        auto** first = static_cast<const Nanoapp**>(data);
        if (*first == nullptr) *first = nanoapp;
      },
      &first);
  if (first == nullptr) return;

  const auto& buckets = first->getWakeupBuckets();
  const size_t used = buckets.size() < kBucketSlots ? buckets.size() : kBucketSlots;
  auto ageMins = [&](size_t slot) {
    return static_cast<unsigned long long>((now - buckets[slot].creationTimestampNs) /
                                           kOneMinuteInNanoseconds);
  };
  mDebugDump.print("\nHistogram stat buckets cover the following time ranges:\n");
  for (size_t slot = kBucketSlots; slot-- > used;) {
    mDebugDump.print(" Bucket%s: N/A (unused)\n", kLabels[slot]);
  }
  for (size_t slot = used; slot-- > 0;) {
    mDebugDump.print(" Bucket%s:", kLabels[slot]);
    mDebugDump.print(" %3llu", slot + 1 < used ? ageMins(slot + 1) : 0ull);
    mDebugDump.print(" - %3llu mins ago\n", ageMins(slot));
  }

  mDebugDump.print("\n%33s|", " Nanoapp ");
  mDebugDump.print("%11s|", " Total w/u ");
  mDebugDump.print("%22s|", " Wakeup Histogram ");
  mDebugDump.print("%12s|", " Total Msgs ");
  mDebugDump.print("%22s|", " Message Histogram ");
  mDebugDump.print("%12s|", " Event Time ");
  mDebugDump.print("%37s", " Event Time Histogram (ms) ");
  mDebugDump.print("\n%33s|%11s|", "", "");
  for (size_t slot = kBucketSlots; slot-- > 0;) mDebugDump.print(" %3s", kLabels[slot]);
  mDebugDump.print("  |%12s|", "");
  for (size_t slot = kBucketSlots; slot-- > 0;) mDebugDump.print(" %3s", kLabels[slot]);
  mDebugDump.print("  |%12s|", "");
  for (size_t slot = kBucketSlots; slot-- > 0;) mDebugDump.print(" %7s", kLabels[slot]);
  mDebugDump.print("\n");

  eventLoop.forEachNanoapp(
      [](const Nanoapp* nanoapp, void* data) {
        auto* dump = static_cast<DebugDumpWrapper*>(data);
        const auto& stats = nanoapp->getWakeupBuckets();
        auto has = [&](size_t slot) { return slot < stats.size(); };
        dump->print("%32s |", nanoapp->getAppName());
        dump->print(" %9u | ", static_cast<unsigned>(nanoapp->getNumWakeupsSinceCreation()));
        for (size_t slot = kBucketSlots - 1; slot > 0; --slot) {
          if (has(slot)) {
            dump->print(" %2hu,", stats[slot].wakeupCount);
          } else {
            dump->print(" --,");
          }
        }
        dump->print(" %2hu  |", has(0) ? stats[0].wakeupCount : static_cast<uint16_t>(0));
        dump->print(" %10u | ", static_cast<unsigned>(nanoapp->getNumMessagesSentSinceCreation()));
        for (size_t slot = kBucketSlots - 1; slot > 0; --slot) {
          if (has(slot)) {
            dump->print(" %2hu,", stats[slot].hostMessageCount);
          } else {
            dump->print(" --,");
          }
        }
        dump->print(" %2hu  |", has(0) ? stats[0].hostMessageCount : static_cast<uint16_t>(0));
        dump->print(" %10llu | ",
                    static_cast<unsigned long long>(nanoapp->getTotalEventProcessTimeMs()));
        for (size_t slot = kBucketSlots - 1; slot > 0; --slot) {
          if (has(slot)) {
            dump->print(" %6llu,", static_cast<unsigned long long>(stats[slot].eventProcessTimeMs));
          } else {
            dump->print("     --,");
          }
        }
        dump->print(" %6llu\n",
                    has(0) ? static_cast<unsigned long long>(stats[0].eventProcessTimeMs) : 0ull);
      },
      &mDebugDump);
}

void DebugDumpManager::handleEventLoopAndNanoappDebugDump() {
  EventLoopManager* manager = EventLoopManagerSingleton::get();
  auto loops = manager->getEventLoops();
  CHRE_ASSERT(mEventLoopIndex < loops.size());
  EventLoop& eventLoop = loops[mEventLoopIndex];

  mDebugDump.print("\n--- Event Loop %u Debug Dump ---\n", static_cast<unsigned>(mEventLoopIndex));
  logEventLoopState(eventLoop);
  mDebugDump.print("\n--- Nanoapps on Event Loop %u ---", static_cast<unsigned>(mEventLoopIndex));

  mNanoappHeaderPrinted = false;
  eventLoop.distributeEventSync(CHRE_EVENT_DEBUG_DUMP, nullptr, kBroadcastInstanceId);

  if (mEventLoopIndex + 1 < loops.size()) {
    ++mEventLoopIndex;
    manager->postSystemEvent(static_cast<uint16_t>(SystemCallbackType::DebugDumpNextLoop), nullptr,
                             onNextLoop, this, &loops[mEventLoopIndex]);
  } else {
    sendDebugDumps();
    mEventLoopIndex = 0;
  }
}

void DebugDumpManager::appendNanoappLog(const Nanoapp& nanoapp, const char* formatStr,
                                        va_list args) {
  if (!mCollecting) {
    LOGW("Nanoapp instance 0x%hx logging debug data while not in an active debug dump session",
         nanoapp.getInstanceId());
    return;
  }
  if (formatStr == nullptr) return;
  if (!mNanoappHeaderPrinted || mLastNanoappId != nanoapp.getInstanceId()) {
    mLastNanoappId = nanoapp.getInstanceId();
    mNanoappHeaderPrinted = true;
    mDebugDump.print("\n\n %s 0x%016llx:\n", nanoapp.getAppName(),
                     static_cast<unsigned long long>(nanoapp.getAppId()));
  }
  mDebugDump.printVaList(formatStr, args);
}

void DebugDumpManager::sendDebugDumps() {
  const auto& buffers = mDebugDump.getBuffers();
  for (size_t i = 0; i + 1 < buffers.size(); ++i) {
    sendDebugDump(buffers[i].get(), /*complete=*/false);
  }
  sendDebugDump(buffers.empty() ? "" : buffers[buffers.size() - 1].get(), /*complete=*/true);
  mDebugDump.clear();
  mNanoappHeaderPrinted = false;
  mCollecting = false;
}

}  // namespace chre
