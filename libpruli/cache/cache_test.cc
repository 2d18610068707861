// The cache table, its accounting, opening and loading, and timed files.
#include <set>
#include <thread>

#include "cache/cache_internal.h"
#include "cache/cache_loaders.h"
#include "cache/cache_test_util.h"
#include "cache/cache_timed.h"
#include "prulilib/prulilib.h"
#include "romfs/romfs.h"

namespace {

using namespace cache_testing;

constexpr int32_t kMiB = 1 << 20;

// Little-endian fields read straight from the record's bytes.
uint32_t Field32(const cachefile* f, int at) {
  // Each byte is widened to unsigned before its shift, because a plain byte promotes to signed int
  // and a value of 0x80 or more moved up 24 places would reach the sign bit.
  return static_cast<uint32_t>(f->bytes[at]) | static_cast<uint32_t>(f->bytes[at + 1]) << 8 |
         static_cast<uint32_t>(f->bytes[at + 2]) << 16 | static_cast<uint32_t>(f->bytes[at + 3]) << 24;
}
// The two bytes are joined as an int, and the narrowing cast brings back the sign: FF FF is 65535
// before the cast and -1 after it.
int16_t Field16(const cachefile* f, int at) { return static_cast<int16_t>(f->bytes[at] | f->bytes[at + 1] << 8); }

// The offsets are written as plain numbers here, not as the named constants used further down, so
// a field that moves fails this test even if its constant moves with it.
TEST_F(CacheTest, RecordLayoutMatchesTheRomAndPeerFormat) {
  static_assert(sizeof(cachefile) == 104, "a record is 104 bytes");
  EXPECT_EQ(get_cache_file_version(), 0x00010068);
  // The low half of the version carries the record size: 0x68 is 104, the same number the
  // assertion above demands of sizeof. Changing the record's size therefore means changing the
  // version too.
  EXPECT_EQ(get_cache_file_version() & 0xFFFF, kRomRecordSize);

  Write("seven.bin", Bytes(7, 0xAB));
  cachefile* f = open_cache_file_with_type(cache, "seven.bin", kCacheTypeBinary, 0, kCacheOpenLoad, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Field32(f, 8), pruli_hash("seven.bin", 9));
  EXPECT_EQ(static_cast<int32_t>(Field32(f, 12)), get_cache_descriptor(f));
  EXPECT_EQ(Field32(f, 16), 2u);  // one reset at the claim, one load
  EXPECT_EQ(Field16(f, 20), kCacheUseFresh);
  EXPECT_EQ(f->bytes[22], 1);
  EXPECT_EQ(f->bytes[23], 0);
  EXPECT_EQ(Field32(f, 24), static_cast<uint32_t>(kCacheTypeBinary));
  EXPECT_EQ(Field32(f, 48), 0xFFFFFFFFu);
  EXPECT_EQ(static_cast<int32_t>(Field32(f, 80)), 7);
  EXPECT_EQ(static_cast<int32_t>(Field32(f, 84)), kCacheBinaryStep + 1);
  // The 64-bit time is stored as two halves, low word first. The comparison holds as long as the
  // clock gives the same value here as it did during the load.
  EXPECT_EQ(Field32(f, 36) | static_cast<uint64_t>(Field32(f, 40)) << 32, static_cast<uint64_t>(glueGetTime(ctx)));
  // The 4-byte buffer reference names the data through the side table.
  void* data = get_cache_buffer(f);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(cache_ref_get(Field32(f, 96)), data);
  EXPECT_EQ(cache_ref_get(Field32(f, 0)), static_cast<void*>(ctx));
  // The total counts allocated bytes, not file length: this 7-byte file costs kCacheBinaryStep +
  // 1.
  EXPECT_EQ(get_cache_total(cache), kCacheBinaryStep + 1);
  EXPECT_EQ(close_cache_file(cache, f), 0);
}

TEST_F(CacheTest, ResetToTheSameSizeChangesNothingAndDeletingAnOpenPathIsBusy) {
  Write("a.txt", Bytes{'h', 'i'});
  cachefile* f = open_cache_file(cache, "a.txt", 0, kCacheOpenLoad);
  ASSERT_NE(f, nullptr);
  // The watermark is taken before the reset, so an equal value afterwards shows that the open
  // record was left alone and not cleared and loaded again.
  uint32_t watermark = get_cache_watermark(f);
  // The count includes slot 0, which holds no usable record, while reset_cache takes the number of
  // usable ones. Count minus 1 is thus the present size.
  EXPECT_EQ(reset_cache(cache, get_cache_count(cache) - 1), 0);
  EXPECT_EQ(glueGetCacheContext(ctx), cache);
  EXPECT_EQ(get_cache_watermark(f), watermark);
  // The file has two bytes and no terminator, so this comparison also depends on the load placing
  // a zero after them.
  EXPECT_STREQ(static_cast<const char*>(get_cache_buffer(f)), "hi");

  // A holder may still be reading the buffer, so deletion is refused while the record is open and
  // the data must stay readable. After the close the same call succeeds, and a second one finds
  // nothing left to delete.
  EXPECT_EQ(delete_cache_file(cache, "a.txt"), kPruliBusy);
  EXPECT_STREQ(static_cast<const char*>(get_cache_buffer(f)), "hi");
  EXPECT_EQ(close_cache_file(cache, f), 0);
  EXPECT_EQ(delete_cache_file(cache, "a.txt"), 0);
  EXPECT_EQ(delete_cache_file(cache, "a.txt"), kPruliNotFound);
  EXPECT_EQ(get_cache_total(cache), 0);
}

TEST_F(CacheTest, ResetGrowsTheTable) {
  ASSERT_EQ(reset_cache(cache, 100), 0);
  // The table is fetched again from ctx because growing may put a different one there; the pointer
  // held before the reset must not be used after it.
  cache = static_cast<cachecontext*>(glueGetCacheContext(ctx));
  EXPECT_EQ(get_cache_count(cache), 101);
  EXPECT_EQ(get_cache_descriptor(get_cache_file(cache, 100)), 100);
  // With 100 records asked for, the valid indexes run from 1 to 100. Both 101 and 0 give null.
  EXPECT_EQ(get_cache_file(cache, 101), nullptr);
  EXPECT_EQ(get_error_code(), kPruliBadNumber);
  EXPECT_EQ(get_cache_file(cache, 0), nullptr);
}

// The interleaving is forced in steps: thread a enters a get, b starts and finds the record being
// loaded, b's first sleep lets a go on, and b stays in that sleep until a has been joined. Without
// these holds, b might start after a had finished and the shared wait would go untested.
TEST_F(CacheTest, TwoThreadsOpeningOneMissingImageLoadItOnce) {
  LockedHost locked;
  Resources resources;
  // The first loader holds its load until the second opener waits for it.
  // The second opener's waits last until the first opener is done.
  std::atomic<bool> a_done{false};
  on_sleep = [&] {
    while (!a_done.load()) std::this_thread::yield();
  };
  resources.on_get = [&](const std::string& path) {
    // The get for the bitmap form passes straight through; the hold applies to the image's own
    // path, the last of the two gets.
    if (path != "./Resources/missing.png") return;
    while (sleeps.load() == 0) std::this_thread::yield();
  };
  cache_resource_host h = resources.Host();
  set_cache_resource_host(cache, &h);
  cachefile* results[2] = {};
  std::thread a([&] { results[0] = open_cache_file(cache, "./Resources/missing.png", 0, kCacheOpenLoad); });
  while (resources.gets.load() == 0) std::this_thread::yield();
  std::thread b([&] { results[1] = open_cache_file(cache, "./Resources/missing.png", 0, kCacheOpenLoad); });
  a.join();
  a_done = true;
  b.join();
  EXPECT_EQ(results[0], nullptr);
  EXPECT_EQ(results[1], nullptr);
  // One get for the host bitmap form ("x.png.abmp"), one for the image.
  EXPECT_EQ(resources.gets.load(), 2);
  // A failed load must not leave an open count behind on either thread's path, or the record could
  // not be reclaimed. The scan starts at 1 because slot 0 gives null.
  for (int i = 1; i < get_cache_count(cache); i++) EXPECT_EQ(get_cache_open(get_cache_file(cache, i)), 0);
}

TEST_F(CacheTest, TwoThreadsShareOneLoadedRecord) {
  LockedHost locked;
  Resources resources;
  resources.entries["./Resources/x.txt"] = {Bytes{'o', 'k', 0}, kCacheTypeText};
  std::atomic<bool> a_done{false};
  on_sleep = [&] {
    while (!a_done.load()) std::this_thread::yield();
  };
  // The hold applies to any path here, since a text resource is fetched with a single get. The
  // sequence between the two threads is the same as in the missing image test.
  resources.on_get = [&](const std::string&) {
    while (sleeps.load() == 0) std::this_thread::yield();
  };
  cache_resource_host h = resources.Host();
  set_cache_resource_host(cache, &h);
  cachefile* results[2] = {};
  std::thread a([&] { results[0] = open_cache_file(cache, "./Resources/x.txt", 0, kCacheOpenLoad); });
  while (resources.gets.load() == 0) std::this_thread::yield();
  std::thread b([&] { results[1] = open_cache_file(cache, "./Resources/x.txt", 0, kCacheOpenLoad); });
  a.join();
  a_done = true;
  b.join();
  ASSERT_NE(results[0], nullptr);
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(resources.gets.load(), 1);
  // Both callers receive the same record and each open is counted, so each result needs its own
  // close even though the pointers are equal.
  EXPECT_EQ(get_cache_open(results[0]), 2);
  EXPECT_STREQ(static_cast<const char*>(get_cache_buffer(results[0])), "ok");
  close_cache_file(cache, results[0]);
  close_cache_file(cache, results[1]);
  // The host's block went back after the load; the copy is the record's.
  EXPECT_EQ(resources.releases.load(), 1);
}

TEST_F(CacheTest, AFullTableFailsAfterTwentyScans) {
  // Each record is left open on purpose, so that none can be reclaimed when the next file asks for
  // a slot.
  for (int i = 0; i < kCacheDefaultRecords; i++) {
    std::string name = "t" + std::to_string(i) + ".txt";
    Write(name, Bytes{'x'});
    ASSERT_NE(open_cache_file(cache, name.c_str(), 0, kCacheOpenLoad), nullptr) << name;
  }
  EXPECT_EQ(sleeps.load(), 0);
  Write("more.txt", Bytes{'y'});
  reset_error_code();
  EXPECT_EQ(open_cache_file(cache, "more.txt", 0, kCacheOpenLoad), nullptr);
  EXPECT_EQ(get_error_code(), kPruliNoMemory);
  // A sleep falls between two scans and not after the last one: 20 scans give 19 sleeps, which at
  // 100 ms each come to 1900 ms of virtual time.
  EXPECT_EQ(sleeps.load(), kCacheWaitPolls - 1);
  EXPECT_EQ(slept_ms.load(), (kCacheWaitPolls - 1) * kCacheWaitMs);
  for (int i = 1; i < get_cache_count(cache); i++) close_cache_file(cache, get_cache_file(cache, i));
}

TEST_F(CacheTest, ALoadPastTheThresholdEvictsUnopenedRecordsButNotItself) {
  // 44 MiB of unopened records, then a 2 MiB file.
  Bytes mib(kMiB, 1);
  for (int i = 0; i < 44; i++) {
    std::string name = "held" + std::to_string(i);
    // One texture is exactly 1 MiB: 512 rows of 2048 bytes make 1048576. The names differ so that
    // each call fills a record of its own.
    ASSERT_EQ(load_cache_timed_texture(cache, name.c_str(), 0, 0xFFFFFFFFu, 0x208888, 512, 512, 2048, kMiB, mib.data()),
              0);
  }
  EXPECT_EQ(get_cache_total(cache), 44 * kMiB);
  Write("big.bin", Bytes(2 * kMiB - 100, 2));
  cachefile* big = open_cache_file_with_type(cache, "big.bin", kCacheTypeBinary, 0, kCacheOpenLoad, 0);
  ASSERT_NE(big, nullptr);
  // The load took the total to about 46 MiB: free size 26 MiB, target 19.
  EXPECT_LE(get_cache_total(cache), 19 * kMiB);
  // Records are dropped in steps of 1 MiB, so a total at or below 17 MiB would mean that eviction
  // ran on well past its target.
  EXPECT_GT(get_cache_total(cache), 17 * kMiB);
  // The new file is part of the total that sets off the eviction, so its own buffer has to survive
  // the sweep.
  EXPECT_NE(get_cache_buffer(big), nullptr);
  EXPECT_EQ(close_cache_file(cache, big), 0);
}

TEST_F(CacheTest, TheShortestCurrentVersionWins) {
  Bytes pixel(4, 9);
  ASSERT_EQ(load_cache_timed_texture(cache, "face.png", 0, 0xFFFFFFFFu, 0x208888, 1, 1, 4, 4, pixel.data()), 0);
  // The first byte tells the versions apart: 9 for the one without an end, 7 for the one from 100
  // to 200.
  pixel[0] = 7;
  ASSERT_EQ(load_cache_timed_texture(cache, "face.png", 100, 200, 0x208888, 1, 1, 4, 4, pixel.data()), 0);
  // Both versions are current at 150. The one lasting 100 seconds is shorter than the open-ended
  // one and is chosen.
  SetNow(150);
  cachefile* f = open_cache_file(cache, "face.png", 0, kCacheOpenLookup);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(get_cache_begin(f), 100u);
  // An end is inclusive: the version is still current at 200, so the next change is due at 201.
  EXPECT_EQ(get_cache_next_update(f), 201u);
  EXPECT_EQ(static_cast<uint8_t*>(get_cache_buffer(f))[0], 7);
  close_cache_file(cache, f);
  uint32_t next = 0;
  // The time goes in as milliseconds and the answer comes back in seconds: 150500 is the moment
  // set by SetNow(150).
  EXPECT_EQ(cache_find_next_update_time(cache, nullptr, 150500, &next), 0);
  EXPECT_EQ(next, 201u);
  // Past the window the version expires at the next open.
  SetNow(300);
  f = open_cache_file(cache, "face.png", 0, kCacheOpenLookup);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(get_cache_begin(f), 0u);
  close_cache_file(cache, f);
}

TEST_F(CacheTest, PathsOutsideTheWorkDirectoryAreRefused) {
  fs::create_directories(dir / "sub");
  // This file really exists, so the refusal of "sub/../sub/in.txt" cannot come from a missing
  // file. A parent step is refused for being in the path, even where it would lead back inside.
  Write("sub/in.txt", Bytes{'a'});
  for (const char* path :
       {"/etc/hostname", "disk://sub/in.txt", "../x.txt", "sub/../sub/in.txt", "C:x.txt", "./Resources/../x.txt"}) {
    cachefile* f = create_cache_entry(cache, path);
    ASSERT_NE(f, nullptr);
    // The direct load and the open are tried separately, because the refusal must hold on both
    // routes and leave no buffer behind.
    EXPECT_EQ(load_cache_file(f, path, 0, 0, 0), kPruliNotPermitted) << path;
    EXPECT_EQ(get_cache_buffer(f), nullptr);
    EXPECT_EQ(open_cache_file(cache, path, 0, kCacheOpenLoad), nullptr) << path;
    // The claimed record is given back before the next path is tried, so the loop does not use up
    // the table.
    reset_cache_file(f, 1);
  }
  cachefile* f = open_cache_file(cache, "sub/in.txt", 0, kCacheOpenLoad);
  ASSERT_NE(f, nullptr);
  close_cache_file(cache, f);
  EXPECT_TRUE(is_absolute_path("C:x"));
  // The function's notion of absolute is wider than a file system's: a leading "./" and a drive
  // prefix without a slash both count, while the empty string does not.
  EXPECT_TRUE(is_absolute_path("./x"));
  EXPECT_FALSE(is_absolute_path("x/y"));
  EXPECT_FALSE(is_absolute_path(""));
}

TEST_F(CacheTest, EntriesClaimedFromManyThreadsAreDistinct) {
  LockedHost locked;
  constexpr int kThreads = 8;
  std::vector<cachefile*> claimed(kCacheDefaultRecords);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      // The threads stride through the vector: thread 0 fills 0, 8, 16 and thread 1 fills 1, 9,
      // 17. No element is written by two threads, so the vector needs no lock.
      for (int i = t; i < kCacheDefaultRecords; i += kThreads) {
        std::string name = "e" + std::to_string(i);
        claimed[i] = create_cache_entry(cache, name.c_str());
        if (claimed[i] != nullptr) set_cache_file_waiting(claimed[i], 1);  // keeps it from the next claim
      }
    });
  }
  for (auto& t : threads) t.join();
  // A record handed out twice would collapse into one set element and make the sizes differ. Null
  // is checked separately, since a single null would count as one more distinct value.
  std::set<cachefile*> distinct(claimed.begin(), claimed.end());
  EXPECT_EQ(distinct.size(), claimed.size());
  EXPECT_EQ(distinct.count(nullptr), 0u);
  // The waiting flags still hold every record at this point, so there is nothing left to claim.
  // They are cleared afterwards so that the records are free again when the fixture deletes the
  // cache.
  EXPECT_EQ(create_cache_entry(cache, "one more"), nullptr);
  for (cachefile* f : claimed) set_cache_file_waiting(f, 0);
}

TEST_F(CacheTest, DeleteWaitsForItsUpdateWorkers) {
  LockedHost locked;
  Resources resources;
  resources.entries["./Resources/slow.bin"] = {Bytes(10, 3), kCacheTypeBinary};
  std::atomic<bool> release{false};
  resources.on_get = [&](const std::string&) {
    while (!release.load()) std::this_thread::yield();
  };
  cache_resource_host h = resources.Host();
  set_cache_resource_host(cache, &h);
  cachefile* f = create_cache_entry(cache, "./Resources/slow.bin");
  // The update returns while its worker is still held inside on_get, which is why the worker count
  // can be read as 1 on the next line.
  ASSERT_EQ(update_cache_file(f, "./Resources/slow.bin", kCacheTypeBinary, 0), 0);
  EXPECT_EQ(get_cache_workers(cache), 1);
  // Well past twenty polls the worker is still loading; only then does it
  // finish.
  on_sleep = [&] {
    // Sleep raises the counter before it calls this hook, so the test matches during the 60th
    // wait, three times the twenty polls an open would make. A deletion that gave up after twenty
    // would fail here.
    if (sleeps.load() == 3 * kCacheWaitPolls) release = true;
  };
  cachecontext* doomed = cache;
  EXPECT_EQ(delete_cache(doomed), 0);
  EXPECT_GE(sleeps.load(), 3 * kCacheWaitPolls);
  // The deletion also detaches the cache from ctx. TearDown reads the pointer back from there,
  // finds null and does not delete a second time.
  EXPECT_EQ(glueGetCacheContext(ctx), nullptr);
  EXPECT_EQ(host.signals, std::vector<int>{4});
}

// A reload thread's file has its loaded hook (which walks views) run on the
// engine's thread when the reload's signal arrives, never on the reloader.
TEST_F(CacheTest, AReloadedFilesHookRunsOnTheEnginesThread) {
  LockedHost locked;
  Resources resources;
  resources.entries["./Resources/again.bin"] = {Bytes(10, 3), kCacheTypeBinary};
  cache_resource_host h = resources.Host();
  set_cache_resource_host(cache, &h);
  // The hook is passed as a plain function pointer, so its lambda cannot capture a local; static
  // storage lets it reach the list. The list outlives one run of the test and is therefore cleared
  // first.
  static std::vector<std::pair<std::thread::id, void*>> calls;
  calls.clear();
  glueSetCacheFileLoadedCallback(ctx, [](gluecontext*, void* file) {
    calls.emplace_back(std::this_thread::get_id(), file);
    return 0;
  });
  cachefile* f = create_cache_entry(cache, "./Resources/again.bin");
  ASSERT_EQ(update_cache_file(f, "./Resources/again.bin", kCacheTypeBinary, 0), 0);
  while (get_cache_workers(cache) != 0) std::this_thread::yield();
  // The worker count has dropped to zero, so the reload is over. An empty list now shows that the
  // hook was put off and not run by the reloader.
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(host.signals, std::vector<int>{4});
  // This call plays the engine's part when the signal arrives: the hook runs inside it, on the
  // calling thread, and once for the reloaded file.
  EXPECT_EQ(run_deferred_cache_loaded(ctx), 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, std::this_thread::get_id());
  EXPECT_EQ(calls[0].second, static_cast<void*>(f));
  // Nothing is left to run a second time.
  EXPECT_EQ(run_deferred_cache_loaded(ctx), 0);
  EXPECT_EQ(calls.size(), 1u);
  glueSetCacheFileLoadedCallback(ctx, nullptr);
}

TEST_F(CacheTest, NoFileIsLoadedWhileTheCacheStops) {
  Write("a.txt", Bytes{'a'});
  cachefile* claimed = create_cache_entry(cache, "a.txt");
  // The state is set by hand instead of through delete_cache, so the table stays usable and the
  // state can be put back.
  cache->state = kCacheStopping;
  EXPECT_EQ(load_cache_file(claimed, "a.txt", 0, 0, 0), kPruliBusy);
  // Stopping blocks loads but not resets; a claimed record can still be given back.
  EXPECT_EQ(reset_cache_file(claimed, 1), 0);
  EXPECT_EQ(open_cache_file(cache, "a.txt", 0, kCacheOpenLoad), nullptr);
  cache->state = kCacheRunning;
  cachefile* f = open_cache_file(cache, "a.txt", 0, kCacheOpenLoad);
  ASSERT_NE(f, nullptr);
  close_cache_file(cache, f);
}

TEST_F(CacheTest, StreamsReadTheRecord) {
  Write("s.bin", Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9});
  reset_error_code();
  EXPECT_EQ(open_cache_stream(ctx, "s.bin", "r"), nullptr);
  EXPECT_EQ(get_error_code(), kPruliInvalid);
  cache_stream* s = open_cache_stream(ctx, "s.bin", "rb");
  ASSERT_NE(s, nullptr);
  // Whence 2 counts from the end: 9 bytes minus 4 gives position 5, so the read below returns the
  // bytes 6 to 9.
  EXPECT_EQ(seek_cache_stream(ctx, s, -4, 2), 0);
  uint8_t out[16] = {};
  EXPECT_EQ(read_cache_stream(ctx, out, 1, 4, s), 4u);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{6, 7, 8, 9}));
  EXPECT_EQ(read_cache_stream(ctx, out, 1, 4, s), 0u);
  EXPECT_EQ(seek_cache_stream(ctx, s, 0, 0), 0);
  EXPECT_EQ(read_cache_stream(ctx, out, 4, 3, s), 2u);  // 9 bytes: two whole items of 4
  // The ninth byte was consumed although it did not complete an item, so the position is 9 and not
  // 8.
  EXPECT_EQ(tell_cache_stream(ctx, s), 9);
  EXPECT_EQ(close_cache_stream(ctx, s), 0);
}

// --- Timed files ---------------------------------------------------------------

struct TimedItem {
  // Both times are in epoch seconds, the unit SetNow takes, and the end is inclusive.
  uint32_t begin, end;
  std::string text;
};

// A header block of text items (latest end first) in a holder of the
// cache's allocator.
void* MakeTimed(gluecontext* ctx, const std::vector<TimedItem>& items, int32_t* allocated, int capacity = 0) {
  void* holder = nullptr;
  *allocated = 0;
  int32_t length = 0;
  EXPECT_EQ(init_timed_cache_file_header(ctx, &holder, &length, allocated, kTimedFlagTexts,
                                         capacity > 0 ? capacity : static_cast<int>(items.size())),
            0);
  for (const auto& item : items) {
    // The item refers to this block and does not copy it. A test that builds a header therefore
    // frees each text, drops its reference and then frees the header itself.
    auto* data = static_cast<char*>(glueAllocMemory(ctx, 5, static_cast<int>(item.text.size()) + 1));
    memcpy(data, item.text.c_str(), item.text.size() + 1);
    EXPECT_EQ(append_timed_cache_item_header(holder, static_cast<int32_t>(item.text.size()) + 1, 1, item.begin,
                                             item.end, 0, 0, 0, data),
              0);
  }
  return holder;
}

// The bytes are appended, so the writer may deliver the file in as many pieces as it likes;
// returning 0 lets it go on.
int WriteTo(void* user, const void* bytes, int length) {
  auto* out = static_cast<Bytes*>(user);
  out->insert(out->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
  return 0;
}

TEST_F(CacheTest, TimedFileChoosesTheShortestCurrentItem) {
  int32_t allocated = 0;
  void* header = MakeTimed(ctx, {{100, 200, "long"}, {150, 160, "short"}}, &allocated);
  Bytes file;
  ASSERT_EQ(write_timed_cache_file(header, WriteTo, &file), 0);
  Write("news.timed", file);
  SetNow(155);
  cachefile* f = open_cache_file(cache, "news.timed", 0, kCacheOpenLoad);
  ASSERT_NE(f, nullptr);
  // The record's own window spans all its items, from the earliest begin to the latest end. The
  // chosen item shows in the index, the next update and the buffer instead.
  EXPECT_EQ(get_cache_begin(f), 100u);
  EXPECT_EQ(get_cache_end(f), 200u);
  EXPECT_EQ(get_timed_current_index(f), 1);
  EXPECT_EQ(get_cache_next_update(f), 161u);
  EXPECT_STREQ(static_cast<const char*>(get_cache_buffer(f)), "short");
  EXPECT_EQ(get_cache_format(f), 1u);
  // The texts lie in blocks of their own and are counted beside the record's: "long" takes 5 bytes
  // and "short" 6, terminators included.
  EXPECT_EQ(get_cache_total(cache), get_cache_allocated(f) + 5 + 6);
  close_cache_file(cache, f);
  auto* h = static_cast<uint8_t*>(header);
  for (int i = 0; i < 2; i++) {
    uint32_t ref;
    // The reference is the first field of an item and is copied out bytewise. It has to be looked
    // up before it is dropped, or the block could no longer be found to free it.
    memcpy(&ref, h + kTimedHeaderSize + kTimedItemSize * i, 4);
    glueFreeMemory(ctx, cache_ref_get(ref));
    cache_ref_drop(ref);
  }
  glueFreeMemory(ctx, header);
}

TEST_F(CacheTest, StoredTimedFilesHoldCheckedOffsets) {
  int32_t allocated = 0;
  void* header = MakeTimed(ctx, {{100, 200, "a"}}, &allocated);
  Bytes file;
  ASSERT_EQ(write_timed_cache_file(header, WriteTo, &file), 0);
  // The stored data field is an offset inside the file.
  uint32_t offset;
  memcpy(&offset, file.data() + kTimedHeaderSize, 4);
  EXPECT_GE(offset, static_cast<uint32_t>(kTimedHeaderSize + kTimedItemSize));
  EXPECT_LT(offset, file.size());
  EXPECT_EQ(file[offset], 'a');
  struct Case {
    const char* name;
    // The three offsets fail at different bounds: one byte past the end, inside the header, and
    // close to 2^32, which read as a signed number would be -16.
    uint32_t offset;
  } cases[] = {{"past.timed", static_cast<uint32_t>(file.size())}, {"header.timed", 4}, {"huge.timed", 0xFFFFFFF0u}};
  // At 150 the item is current, so a refusal in the loop comes from the offset and not from an
  // expired window.
  SetNow(150);
  for (const auto& c : cases) {
    Bytes bad = file;
    Put32(bad, kTimedHeaderSize, c.offset);
    Write(c.name, bad);
    EXPECT_EQ(open_cache_file(cache, c.name, 0, kCacheOpenLoad), nullptr) << c.name;
  }
  SetNow(300);
  Write("old.timed", file);
  EXPECT_EQ(open_cache_file(cache, "old.timed", 0, kCacheOpenLoad), nullptr);  // expired: 2
  EXPECT_TRUE(host.Logged("Loaded an expired timed asset"));
  uint32_t ref;
  memcpy(&ref, static_cast<uint8_t*>(header) + kTimedHeaderSize, 4);
  glueFreeMemory(ctx, cache_ref_get(ref));
  cache_ref_drop(ref);
  glueFreeMemory(ctx, header);
}

TEST_F(CacheTest, TimedHeaderChecks) {
  int32_t allocated = 0;
  void* header = MakeTimed(ctx, {{100, 200, "a"}}, &allocated, 1);
  char text[] = "b";
  // The header was made with room for one item and already has it. The refused text is a stack
  // array, so the header must not keep a reference to it.
  EXPECT_EQ(append_timed_cache_item_header(header, 2, 1, 10, 20, 0, 0, 0, text), kPruliTooLarge);
  // A record whose header sits 2 bytes off alignment.
  cachefile* f = create_cache_entry(cache, "timed");
  Bytes block(allocated + 4, 0);
  // The copy starts 2 bytes into the block, and the record's data offset is set to 2 to match, so
  // the header is found but lies off a 4-byte boundary.
  memcpy(block.data() + 2, header, allocated);
  set_cache_raw_buffer(f, block.data());
  cache_set32(f, kCacheFormatAt, kCacheTypeTimed);
  cache_set32(f, kCacheAllocatedAt, static_cast<uint32_t>(allocated));
  f->bytes[kCacheDataOffsetAt] = 2;
  set_cache_file_waiting(f, 1);  // not accounted, not freed by the cache
  set_cache_file_waiting(f, 0);
  // The count reports failure as 0 plus an error code, so an earlier code has to be cleared first.
  // The update returns its error directly.
  reset_error_code();
  EXPECT_EQ(get_timed_cache_item_count(f), 0);
  EXPECT_EQ(get_error_code(), kPruliInvalid);
  EXPECT_EQ(update_timed_cache_file(f, 150000, 0), kPruliInvalid);
  // The block belongs to the vector. The record must let go of it before the cache can try to free
  // it.
  set_cache_raw_buffer(f, nullptr);
  cache_set32(f, kCacheFormatAt, 0);
  cache_set32(f, kCacheAllocatedAt, 0);
  f->bytes[kCacheDataOffsetAt] = 0;
  uint32_t ref;
  memcpy(&ref, static_cast<uint8_t*>(header) + kTimedHeaderSize, 4);
  glueFreeMemory(ctx, cache_ref_get(ref));
  cache_ref_drop(ref);
  glueFreeMemory(ctx, header);
}

TEST_F(CacheTest, TimedAppendKeepsOrderAndRefusesDuplicates) {
  cachefile* f = create_cache_entry(cache, "peer.timed");
  cachefile item{};
  auto add = [&](uint32_t begin, uint32_t end) {
    pruli_memset(&item, 0, sizeof(item));
    void* data = glueAllocMemory(ctx, 5, 4);
    set_cache_raw_buffer(&item, data);
    cache_set32(&item, kCacheBeginAt, begin);
    cache_set32(&item, kCacheEndAt, end);
    cache_set32(&item, kCacheLengthAt, 4);
    cache_set32(&item, kCacheFormatAt, 0x208888);
    // On success the data passes to the timed file and is freed with it. On failure it stays with
    // the caller, who frees it and clears the reference.
    int r = append_timed_cache_file(f, &item, kTimedFlagTextures);
    if (r != 0) {
      glueFreeMemory(ctx, data);
      set_cache_raw_buffer(&item, nullptr);
    }
    return r;
  };
  EXPECT_EQ(add(100, 200), 0);
  EXPECT_EQ(add(150, 300), 0);
  EXPECT_EQ(add(120, 250), 0);
  // The same begin and end as an existing item count as a duplicate, even though the data block is
  // a new one.
  EXPECT_EQ(add(120, 250), kPruliInvalid);
  EXPECT_EQ(get_timed_cache_item_count(f), 3);
  cachefile out;
  uint32_t ends[3];
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(get_timed_cache_file_at_index(f, &out, i), 0);
    ends[i] = get_cache_end(&out);
  }
  // Items were added with ends 200, 300 and 250 but are kept latest end first, so the indexes give
  // 300, 250, 200.
  EXPECT_EQ(ends[0], 300u);
  EXPECT_EQ(ends[1], 250u);
  EXPECT_EQ(ends[2], 200u);
  EXPECT_EQ(get_timed_cache_file_at_index(f, &out, 3), kPruliNotFound);
  EXPECT_EQ(get_cache_begin(f), 100u);
  EXPECT_EQ(get_cache_end(f), 300u);
  // Past the last end every item is purged at the next update.
  EXPECT_EQ(update_timed_cache_file(f, 400000, 1), 0);
  // The update took its time in milliseconds: 400000 is second 400, past the last end of 300.
  EXPECT_EQ(get_timed_cache_item_count(f), 0);
  EXPECT_EQ(reset_cache_file(f, 1), 0);
}

TEST_F(CacheTest, TimedStringsAndBounds) {
  cache_timed_string items[2] = {{"today", 0, 100}, {"tomorrow", 101, 200}};
  ASSERT_EQ(load_cache_timed_strings(cache, "agenda", items, 2), 0);
  cachefile* f = find_cache_file(cache, "agenda");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->bytes[kCacheItemCountAt], 2);
  // The text begins 24 bytes into the data; "today" and "tomorrow" with their terminators add 6
  // and 9, which makes 39.
  EXPECT_EQ(get_cache_length(f), 24 + 6 + 9);
  EXPECT_STREQ(static_cast<const char*>(get_cache_buffer(f)) + 24, "today");
  // The item count is stored in one byte, so 255 is the most it can express and 256 strings have
  // to be refused.
  std::vector<cache_timed_string> many(256, cache_timed_string{"x", 0, 1});
  EXPECT_EQ(load_cache_timed_strings(cache, "many", many.data(), 256), kPruliInvalid);
  cache_timed_string missing[1] = {{nullptr, 0, 1}};
  EXPECT_EQ(load_cache_timed_strings(cache, "missing", missing, 1), kPruliInvalid);
  uint32_t next = 0;
  EXPECT_EQ(cache_find_next_update_time(cache, nullptr, 50000, &next), 0);
}

}  // namespace
