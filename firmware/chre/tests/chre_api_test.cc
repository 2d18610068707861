// The core nanoapp API and the nanoapp record behind it.

#include <cstdint>
#include <string>
#include <vector>

#include "chre.h"
#include "chre/core/event.h"
#include "chre/core/event_loop_manager.h"
#include "chre/core/nanoapp.h"
#include "chre/core/pal_system_api.h"
#include "chre_test/firmware_doubles.h"
#include "chre_test/runtime.h"
#include "chre_test/test_nanoapp.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "pw_log/levels.h"

namespace {

using chre_test::Runtime;
using chre_test::TestNanoapp;

// Gives each test a started runtime with one running nanoapp, app id 0xA, whose instance id is in
// a_.
class ChreApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_.Start();
    a_ = runtime_.StartNanoapp(app_a_);
  }

  Runtime runtime_;
  TestNanoapp app_a_{"a", 0xA};
  uint16_t a_ = 0;
};

TEST_F(ChreApiTest, NanoappsLearnTheirIdentityAndOthers) {
  uint64_t app_id = 0;
  uint32_t instance_id = 0;
  chreNanoappInfo by_instance{};
  chreNanoappInfo by_app{};
  // Starts true, so the final check passes only if the lambda ran and the lookup really failed.
  bool unknown_app = true;
  // chreGetAppId() needs a current nanoapp, which exists only while the loop is running one; the
  // misuse test below shows the crash without it.
  runtime_.RunInNanoapp(a_, [&] {
    app_id = chreGetAppId();
    instance_id = chreGetInstanceId();
    EXPECT_TRUE(chreGetNanoappInfoByInstanceId(a_, &by_instance));
    EXPECT_TRUE(chreGetNanoappInfoByAppId(0xA, &by_app));
    // Passing the already filled by_app means the instanceId check below also requires a failed
    // lookup to leave that field alone.
    unknown_app = chreGetNanoappInfoByAppId(0xDEAD, &by_app);
  });
  EXPECT_EQ(app_id, 0xAu);
  EXPECT_EQ(instance_id, a_);
  EXPECT_EQ(by_instance.appId, 0xAu);
  EXPECT_EQ(by_instance.version, 1u);
  EXPECT_EQ(by_instance.instanceId, a_);
  EXPECT_EQ(by_instance.rpcServiceCount, 0u);
  EXPECT_EQ(by_app.instanceId, a_);
  EXPECT_FALSE(unknown_app);

  // Also from other threads; an unloaded nanoapp is gone.
  EXPECT_TRUE(chreGetNanoappInfoByInstanceId(a_, &by_instance));
  // Unloading runs on the loop's own task, while the lookups before and after it run on the test's
  // thread.
  runtime_.RunOnLoop([&] { runtime_.loop().unloadNanoapp(a_, true); });
  EXPECT_FALSE(chreGetNanoappInfoByInstanceId(a_, &by_instance));
}

TEST_F(ChreApiTest, TimeAndVersionQueries) {
  // The sign flips: a sync offset of +5000 is reported as a host offset of -5000, so at
  // 1,000,000,000 ns the host time is 999,995,000. The exact comparisons need the simulated clock
  // to start at 0 and stand still between calls.
  chre_test::SetTimeSyncOffsetNs(5000);
  runtime_.AdvanceBy(1'000'000'000);
  EXPECT_EQ(chreGetTime(), 1'000'000'000u);
  EXPECT_EQ(chreGetEstimatedHostTimeOffset(), -5000);
  EXPECT_EQ(chreGetEstimatedHostTime(), 1'000'000'000u - 5000);
  // The offset is set through a free function and not through the fixture's runtime, so it is put
  // back here by hand.
  chre_test::SetTimeSyncOffsetNs(0);
  EXPECT_EQ(chreGetApiVersion(), 0x010C0000u);
  EXPECT_EQ(chreGetVersion(), 0x010C0000u);
  EXPECT_EQ(chreGetPlatformId(), 0x4E6F727661000010u);  // "Norva", 0x000010
}

TEST_F(ChreApiTest, LogLevelsMapOntoTheFirmwareLog) {
  struct Entry {
    int level;
    std::string module;
    std::string message;
  };
  std::vector<Entry> entries;
  // The sink captures `entries` by reference, so the previous sink must be back before this
  // function returns. Lines from other modules are skipped because the runtime may log too, and
  // they would shift the indices compared below.
  auto previous = pw::log_host::SetSink([&](const pw::log_host::Entry& entry) {
    if (entry.module == "CHRE_DYNAMIC_NANOAPP") {
      entries.push_back({entry.level, std::string(entry.module), std::string(entry.message)});
    }
  });
  runtime_.RunInNanoapp(a_, [] {
    chreLog(CHRE_LOG_ERROR, "e %d", 0);
    chreLog(CHRE_LOG_WARN, "w %d", 1);
    chreLog(CHRE_LOG_INFO, "i %d", 2);
    chreLog(CHRE_LOG_DEBUG, "d %d", 3);
    // 7 is none of the four levels used above; it must come out as debug and not be lost.
    chreLog(static_cast<chreLogLevel>(7), "x %d", 7);
  });
  pw::log_host::SetSink(std::move(previous));
  const std::vector<std::pair<int, std::string>> expected = {{PW_LOG_LEVEL_ERROR, "e 0"},
                                                             {PW_LOG_LEVEL_WARN, "w 1"},
                                                             {PW_LOG_LEVEL_INFO, "i 2"},
                                                             {PW_LOG_LEVEL_DEBUG, "d 3"},
                                                             {PW_LOG_LEVEL_DEBUG, "x 7"}};
  // An assertion, because the loop below indexes `entries` by the expected size and would read
  // past its end if a line were missing.
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(entries[i].level, expected[i].first);
    EXPECT_EQ(entries[i].message, expected[i].second);
  }
}

TEST(PalLogTest, PalLevelsMapOntoTheFirmwareLog) {
  std::vector<std::pair<int, std::string>> entries;
  // No module filter here: the test starts no runtime and compares the whole list, so any stray
  // log line makes it fail.
  auto previous = pw::log_host::SetSink([&](const pw::log_host::Entry& entry) {
    entries.emplace_back(entry.level, std::string(entry.message));
  });
  // Runs one past the debug level, 3, so level 4 covers the fallback to debug.
  for (uint32_t level = 0; level < 5; ++level) chre::palSystemApiLog(level, "level %u", level);
  pw::log_host::SetSink(std::move(previous));
  const std::vector<std::pair<int, std::string>> expected = {{PW_LOG_LEVEL_ERROR, "PAL: level 0"},
                                                             {PW_LOG_LEVEL_WARN, "PAL: level 1"},
                                                             {PW_LOG_LEVEL_INFO, "PAL: level 2"},
                                                             {PW_LOG_LEVEL_DEBUG, "PAL: level 3"},
                                                             {PW_LOG_LEVEL_DEBUG, "PAL: level 4"}};
  EXPECT_EQ(entries, expected);
}

using ChreApiDeathTest = ChreApiTest;

// GoogleTest runs suites whose names end in DeathTest before the others, which is what the alias
// of the fixture is for.
TEST_F(ChreApiDeathTest, MisuseStopsTheFirmware) {
  // The threadsafe style runs each statement in a newly executed copy of the test binary. A plain
  // fork carries over only the calling thread, which is unreliable once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Outside the CHRE task.
  EXPECT_DEATH(chreGetAppId(), "Check failed: eventLoop");
  // On the task but outside any nanoapp.
  EXPECT_DEATH(runtime_.RunOnLoop([] { chreGetAppId(); }), "Check failed: currentNanoapp");
  // 0x10000 is one above UINT16_MAX. Narrowed to 16 bits it would become 0, the system's instance
  // id, so the range has to be checked before any cast.
  EXPECT_DEATH(
      {
        chreNanoappInfo info;
        chreGetNanoappInfoByInstanceId(0x10000, &info);
      },
      "instanceId <= UINT16_MAX");
  // The expected text is a regular expression, so the parentheses are escaped.
  EXPECT_DEATH(runtime_.RunInNanoapp(a_, [] { chreSendEvent(0x8000, nullptr, nullptr, 0x10000); }),
               "targetInstanceId <= \\(65535\\)");
  // The same call crashes with two messages: inside a nanoapp it names the app id, padded to 16
  // hex digits, and outside one it can only report an unknown context.
  EXPECT_DEATH(runtime_.RunInNanoapp(a_, [] { chreAbort(3); }),
               "Crash: chreAbort called by app 0x000000000000000a");
  EXPECT_DEATH(runtime_.RunOnLoop([] { chreAbort(3); }),
               "Crash: chreAbort called in unknown context");
}

// --- The nanoapp record ---

TEST(NanoappRecordTest, BroadcastRegistrationsMergeGroupMasks) {
  Runtime runtime;
  chre::Nanoapp nanoapp;
  // Tells whether an event with this group mask would be delivered. Each bit of the mask must be
  // covered by the registration; one shared bit is not enough.
  auto reaches = [&](uint16_t mask) {
    chre::Event event(0x8200, nullptr, nullptr, false, 1, chre::kBroadcastInstanceId, mask);
    return nanoapp.isRegisteredForBroadcastEvent(&event);
  };
  // The two registrations merge into mask 3, which covers an event mask of 3. Taking 2 away leaves
  // 1, which covers 1 but not 3.
  nanoapp.registerForBroadcastEvent(0x8200, 1);
  nanoapp.registerForBroadcastEvent(0x8200, 2);
  EXPECT_TRUE(reaches(3));
  nanoapp.unregisterForBroadcastEvent(0x8200, 2);
  EXPECT_TRUE(reaches(1));
  EXPECT_FALSE(reaches(3));
  // Mask 0 asks for no group, so any registration for the type covers it. Once the last bit is
  // removed the type is no longer registered, and even mask 0 fails.
  EXPECT_TRUE(reaches(0));
  nanoapp.unregisterForBroadcastEvent(0x8200, 1);
  EXPECT_FALSE(reaches(0));
  // Unknown types are ignored.
  nanoapp.unregisterForBroadcastEvent(0x8300, 1);
}

TEST(NanoappRecordTest, RpcServicesArePublishedOnlyFromStartAndOnlyOnce) {
  Runtime runtime;
  runtime.Start();
  chreNanoappRpcService first[] = {{1, 0}, {2, 0}};
  // Service 3 is new and service 1 is taken. The whole call must be refused, so 3 must not stay
  // behind; the size check of 2 below proves it.
  chreNanoappRpcService repeat[] = {{3, 0}, {1, 0}};
  std::vector<chreNanoappRpcService> many(256, chreNanoappRpcService{0, 0});
  // Ids from 100 up cannot clash with 1 and 2, so the refusal of 254 more comes from the total, 2
  // + 254 = 256, and not from a repeat.
  for (size_t i = 0; i < many.size(); ++i) many[i].id = 100 + i;
  TestNanoapp app("rpc", 0xC, [&] {
    chre::Nanoapp* self = chre::EventLoopManagerSingleton::get()->validateChreApiCall("test");
    EXPECT_TRUE(self->publishRpcServices(first, 2));
    EXPECT_FALSE(self->publishRpcServices(repeat, 2));
    EXPECT_FALSE(self->publishRpcServices(many.data(), 254));
    return true;
  });
  pw::log_host::ScopedCapture logs;
  const uint16_t id = runtime.StartNanoapp(app);
  EXPECT_TRUE(logs.Contains("Service id = 0x0000000000000001 can only be published once"));
  chre::Nanoapp* nanoapp = runtime.loop().findNanoappByInstanceId(id);
  ASSERT_EQ(nanoapp->getRpcServices().size(), 2u);
  EXPECT_EQ(nanoapp->getRpcServices()[1].id, 2u);
  bool outside_start = true;
  // Service 1 is already published, so a false result alone would not show which rule refused it;
  // the log line checked below does.
  runtime.RunInNanoapp(id, [&] { outside_start = nanoapp->publishRpcServices(first, 1); });
  EXPECT_FALSE(outside_start);
  EXPECT_TRUE(logs.Contains("publishRpcServices must be called from nanoappStart"));
}

TEST(NanoappRecordTest, HostWakeupsAndMessagesSaturate) {
  Runtime runtime;
  chre::Nanoapp nanoapp;
  // 0x10005 is 65541 calls. The bucket's count stops at 65535 where a 16-bit wrap would show 5,
  // while the total since creation counts them all.
  for (int i = 0; i < 0x10005; ++i) nanoapp.blameHostWakeup();
  EXPECT_EQ(nanoapp.getWakeupBuckets().back().wakeupCount, 0xFFFF);
  EXPECT_EQ(nanoapp.getNumWakeupsSinceCreation(), 0x10005u);
  // Opens a new bucket at the back with its counts at zero, so the saturated count stays behind in
  // the older one.
  nanoapp.cycleWakeupBuckets(chre::Nanoseconds(1));
  nanoapp.blameHostMessageSent();
  EXPECT_EQ(nanoapp.getWakeupBuckets().back().hostMessageCount, 1);
  EXPECT_EQ(nanoapp.getWakeupBuckets().back().wakeupCount, 0);
}

}  // namespace
