// The emulated Cortex-M core: a test image built by arm-none-eabi-gcc,
// opened by the real loader, calls the runtime's exports through the
// trampolines with arguments of every kind, and the results cross back;
// its faults stop the call with a log, mark the image faulted, and leave
// the other images running.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/memory/exec_heap.h"
#include "chre.h"
#include "chre/loader/loaded_code.h"
#include "chre/loader/loaded_code_emulated.h"
#include "chre/loader/nanoapp_loader.h"
#include "fixture.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

namespace chre_loader_test {
namespace {

constexpr uint64_t kBudget = 2'000'000;

class Image {
 public:
  explicit Image(const char* fixture) : bytes_(ReadFixture(fixture)) {
    handle_ = chre::dlopenbuf(bytes_.data(), bytes_.size(), false);
  }
  ~Image() { chre::dlclose(handle_); }
  bool open() const { return handle_ != nullptr; }
  uintptr_t Function(const char* name) const {
    return reinterpret_cast<uintptr_t>(chre::dlsym(handle_, name));
  }
  template <typename T>
  T* Data(const char* name) const {
    return static_cast<T*>(chre::dlsym(handle_, name));
  }

 private:
  Bytes bytes_;
  void* handle_ = nullptr;
};

class EmulatedCodeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(chre::enableLoadedCodeEmulation({.instructionBudget = kBudget}));
  }
  void SetUp() override { ASSERT_TRUE(image_.open()); }

  template <typename R, typename... Args>
  R Call(const char* name, Args... args) {
    const uintptr_t function = image_.Function(name);
    EXPECT_NE(function, 0u) << name;
    return chre::callLoadedCode<R, Args...>(function, args...);
  }

  static uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
  static float Float(uint32_t u) { return std::bit_cast<float>(u); }
  static uint64_t DoubleBits(double d) { return std::bit_cast<uint64_t>(d); }
  static double Double(uint64_t u) { return std::bit_cast<double>(u); }

  pw::log_host::ScopedCapture logs_;
  Image image_{"emulation_nanoapp.so"};
};

TEST_F(EmulatedCodeTest, ArgumentsAndResultsCrossTheTrampolines) {
  char* text = image_.Data<char>("emuText");
  ASSERT_NE(text, nullptr);
  std::strcpy(text, "seven77");
  EXPECT_EQ((Call<uint32_t, const char*>("emuStrlen", text)), 7u) << logs_.Text();
  char* other = text + 16;
  std::strcpy(other, "sevenA7");
  EXPECT_LT((Call<int32_t, const char*, const char*, uint32_t>("emuMemcmp", text, other, 7)), 0);
  EXPECT_EQ((Call<int32_t, const char*, const char*, uint32_t>("emuMemcmp", text, other, 5)), 0);
  EXPECT_EQ((Call<int32_t, int32_t>("emuTolower", 'Q')), 'q');
  EXPECT_EQ(Call<uint32_t>("emuApiVersion"), chreGetApiVersion());
  // 64-bit results in r0:r1.
  const uint64_t before = chreGetTime();
  const uint64_t time = Call<uint64_t>("emuTime");
  EXPECT_GE(time, before);
  EXPECT_LE(time, chreGetTime());
  EXPECT_EQ(Call<uint64_t>("emuPlatformId"), chreGetPlatformId());
  EXPECT_GT(chreGetPlatformId() >> 32, 0u) << "the upper word is carried";

  // Floats and doubles travel in core registers (the soft-float standard).
  EXPECT_FLOAT_EQ(Float(Call<uint32_t, uint32_t, uint32_t>("emuPowf", Bits(1.5f), Bits(3.0f))),
                  3.375f);
  EXPECT_FLOAT_EQ(Float(Call<uint32_t, uint32_t, int32_t>("emuLdexpf", Bits(0.75f), -3)), 0.09375f);
  EXPECT_EQ((Call<int32_t, uint32_t>("emuLrintf", Bits(-2.6f))), -3);
  // Doubles in aligned register pairs: y in r0:r1, x in r2:r3.
  const uint64_t y = DoubleBits(1.0);
  const uint64_t x = DoubleBits(-1.0);
  EXPECT_DOUBLE_EQ(Double(Call<uint64_t, uint32_t, uint32_t, uint32_t, uint32_t>(
                       "emuAtan2", static_cast<uint32_t>(y), static_cast<uint32_t>(y >> 32),
                       static_cast<uint32_t>(x), static_cast<uint32_t>(x >> 32))),
                   std::atan2(1.0, -1.0));
  const uint64_t fortyEight = DoubleBits(48.0);
  EXPECT_DOUBLE_EQ(
      Double(Call<uint64_t, uint32_t, uint32_t>("emuFrexp", static_cast<uint32_t>(fortyEight),
                                                static_cast<uint32_t>(fortyEight >> 32))),
      0.75);
  EXPECT_EQ(*image_.Data<int>("emuExponent"), 6) << "written through the pointer";

  // A printf format with arguments past the registers, 64-bit ones aligned.
  // Words: a, b, then c in an aligned pair (r2:r3).
  const uint32_t length = chre::callLoadedCode<uint32_t, int32_t, uint32_t, uint32_t, uint32_t>(
      image_.Function("emuFormat"), -12, 4000000000u, 0x89abcdefu, 0x1234567u);
  EXPECT_STREQ(text, "-12|4000000000|123456789abcdef|txt|Z| 3.14|-7%");
  EXPECT_EQ(length, std::strlen(text));

  Call<void, int32_t>("emuLog", 42);
  EXPECT_TRUE(logs_.Contains("emu log 42 ok 1099511627776")) << logs_.Text();

  Call<void, uint32_t>("emuMemset", 'x');
  EXPECT_EQ(std::string(text, 8), "xxxxxxxx");
  EXPECT_FALSE(chre::loadedCodeFaulted(image_.Function("emuStrlen")));
}

struct FaultCase {
  const char* function;
  const char* log;
};

TEST(EmulatedCodeFaultTest, EachFaultStopsItsImageAndLeavesTheOthersRunning) {
  // The budget alone (no time limit), so the spin ends at its count.
  ASSERT_TRUE(chre::enableLoadedCodeEmulation({.instructionBudget = kBudget, .timeLimitUs = 0}));
  const FaultCase cases[] = {
      {"emuBadRead", "bad read of 4 bytes at 0x10"},
      {"emuBadWrite", "bad write of 4 bytes at 0x100"},
      {"emuUndefined", "Invalid instruction"},
      {"emuSpin", "ran past its budget of 2000000 instructions"},
      {"emuBadPointer", "strlen was given a text at 0x20, outside the nanoapp's memory"},
      {"emuOverrun", "memset was given 1048576 bytes at 0x"},
  };
  Image healthy("emulation_nanoapp.so");
  ASSERT_TRUE(healthy.open());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    pw::log_host::ScopedCapture logs;
    Image image("emulation_nanoapp.so");
    ASSERT_TRUE(image.open());
    const uintptr_t function = image.Function(c.function);
    ASSERT_NE(function, 0u);
    EXPECT_EQ(chre::callLoadedCode<uint32_t>(function), 0u);
    EXPECT_TRUE(logs.Contains(c.log)) << logs.Text();
    EXPECT_TRUE(logs.Contains("it is stopped")) << logs.Text();
    EXPECT_TRUE(chre::loadedCodeFaulted(function));
    // Its code is not entered again, not even its healthy functions.
    const uintptr_t tolower = image.Function("emuTolower");
    EXPECT_TRUE(chre::loadedCodeFaulted(tolower));
    EXPECT_EQ((chre::callLoadedCode<int32_t, int32_t>(tolower, 'A')), 0);
    // Another image runs on.
    EXPECT_EQ((chre::callLoadedCode<int32_t, int32_t>(healthy.Function("emuTolower"), 'A')), 'a');
    EXPECT_FALSE(chre::loadedCodeFaulted(healthy.Function("emuTolower")));
  }
  // An image loaded where a faulted one lay starts clean.
  Image again("emulation_nanoapp.so");
  EXPECT_EQ((chre::callLoadedCode<int32_t, int32_t>(again.Function("emuTolower"), 'B')), 'b');
}

// A call that would run past the watchdog's time on a slow host is stopped
// by its time limit, whatever its instruction budget left.
TEST(EmulatedCodeFaultTest, ARunawayCallStopsAtItsTimeLimit) {
  ASSERT_TRUE(chre::enableLoadedCodeEmulation(
      {.instructionBudget = uint64_t{1} << 50, .timeLimitUs = 50'000}));
  pw::log_host::ScopedCapture logs;
  Image image("emulation_nanoapp.so");
  ASSERT_TRUE(image.open());
  const uintptr_t spin = image.Function("emuSpin");
  ASSERT_NE(spin, 0u);
  EXPECT_EQ(chre::callLoadedCode<uint32_t>(spin), 0u);
  EXPECT_TRUE(logs.Contains("ran past its time limit of 50 ms")) << logs.Text();
  EXPECT_TRUE(chre::loadedCodeFaulted(spin));
  ASSERT_TRUE(chre::enableLoadedCodeEmulation({.instructionBudget = kBudget}));
}

// The nanoapps' heap lies below 4 GiB, where the core reaches it: blocks of
// 64 KiB in all, each image's blocks given back when it is unloaded.
TEST(EmulatedCodeHeapTest, BlocksAreReachableBoundedAndFreedWithTheirImage) {
  ASSERT_TRUE(chre::enableLoadedCodeEmulation({.instructionBudget = kBudget}));
  pw::log_host::ScopedCapture logs;
  auto other = std::make_unique<Image>("emulation_nanoapp.so");
  Image image("emulation_nanoapp.so");
  ASSERT_TRUE(other->open());
  ASSERT_TRUE(image.open());
  const auto alloc = [](const Image& in, uint32_t bytes) {
    return chre::callLoadedCode<uint32_t, uint32_t>(in.Function("emuHeapAlloc"), bytes);
  };
  // The nanoapp writes and reads its block: bytes 0..255, then 0..43.
  EXPECT_EQ((chre::callLoadedCode<uint32_t, uint32_t>(image.Function("emuHeapRoundTrip"), 300)),
            32640u + 946u)
      << logs.Text();
  EXPECT_EQ(alloc(image, 0), 0u);
  EXPECT_EQ(alloc(image, 64 * 1024 + 1), 0u);

  // `other` takes 12 KiB; `image` the rest, in 4 KiB blocks, then no more.
  std::vector<uint32_t> others;
  for (int i = 0; i < 3; ++i) others.push_back(alloc(*other, 4096));
  std::vector<uint32_t> blocks;
  for (uint32_t block; (block = alloc(image, 4096)) != 0 && blocks.size() < 64;) {
    blocks.push_back(block);
  }
  EXPECT_EQ(blocks.size(), 13u);
  for (const uint32_t block : others) {
    EXPECT_NE(block, 0u);
    blocks.push_back(block);
  }
  std::sort(blocks.begin(), blocks.end());
  for (size_t i = 1; i < blocks.size(); ++i) EXPECT_EQ(blocks[i] - blocks[i - 1], 4096u);
  // Host memory at the core's addresses: what the host writes there, the
  // nanoapp's block holds.
  std::memset(reinterpret_cast<void*>(uintptr_t{blocks.back()}), 0x5A, 4096);
  EXPECT_EQ(alloc(image, 8), 0u) << "the heap is bounded";

  // A block freed by its nanoapp is taken again.
  chre::callLoadedCode<void, uint32_t>(other->Function("emuHeapFree"), others[1]);
  EXPECT_EQ(alloc(image, 4000), others[1]);
  // A pointer the heap did not give is a fault.
  EXPECT_EQ(chre::callLoadedCode<uint32_t>(other->Function("emuHeapFreeForeign")), 0u);
  EXPECT_TRUE(logs.Contains("chreHeapFree was given 0x")) << logs.Text();
  EXPECT_TRUE(logs.Contains("which chreHeapAlloc did not give")) << logs.Text();
  EXPECT_TRUE(chre::loadedCodeFaulted(other->Function("emuHeapAlloc")));

  // Unloaded, the faulted nanoapp's two blocks are given back.
  other.reset();
  EXPECT_TRUE(logs.Contains("2 heap blocks of an unloaded nanoapp freed")) << logs.Text();
  EXPECT_NE(alloc(image, 4096), 0u);
  EXPECT_NE(alloc(image, 4096), 0u);
  EXPECT_EQ(alloc(image, 4096), 0u);
}

const void* GuestData(uint16_t type, const void* data) {
  const void* guest = nullptr;
  EXPECT_TRUE(chre::loadedCodeEventData(type, data, &guest)) << type;
  return guest;
}

TEST(EmulatedCodeEventDataTest, AHostMessageIsCopiedInTheArmLayout) {
  ASSERT_TRUE(chre::enableLoadedCodeEmulation({.instructionBudget = kBudget}));
  static const uint8_t kBytes[] = {1, 2, 3, 4, 5};
  auto* message = new chreMessageFromHostData{0x5102, sizeof(kBytes), kBytes, 0x0042};
  const auto* guest =
      static_cast<const uint32_t*>(GuestData(CHRE_EVENT_MESSAGE_FROM_HOST, message));
  ASSERT_NE(guest, nullptr);
  EXPECT_LE(reinterpret_cast<uintptr_t>(guest), UINT32_MAX);
  EXPECT_EQ(guest[0], 0x5102u);
  EXPECT_EQ(guest[1], sizeof(kBytes));
  EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(uintptr_t{guest[2]}), kBytes, sizeof(kBytes)),
            0);
  EXPECT_EQ(guest[3] & 0xFFFF, 0x0042u);
  // Also when the runtime keeps it below 4 GiB (static pools of a program
  // loaded low), where the core sees nothing.
  auto* low = reinterpret_cast<chreMessageFromHostData*>(vek::memory::MapLowMemory(4096));
  ASSERT_NE(low, nullptr);
  *low = *message;
  const auto* copied = static_cast<const uint32_t*>(GuestData(CHRE_EVENT_MESSAGE_FROM_HOST, low));
  EXPECT_NE(static_cast<const void*>(copied), static_cast<const void*>(low));
  EXPECT_EQ(copied[1], sizeof(kBytes));
  EXPECT_EQ(
      std::memcmp(reinterpret_cast<const void*>(uintptr_t{copied[2]}), kBytes, sizeof(kBytes)), 0);
  // Cookies pass as they are.
  EXPECT_EQ(GuestData(CHRE_EVENT_TIMER, reinterpret_cast<const void*>(0x1234)),
            reinterpret_cast<const void*>(0x1234));
  delete message;
}

}  // namespace
}  // namespace chre_loader_test
