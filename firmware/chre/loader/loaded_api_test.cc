// The API table of loaded code, driven by a test image (built by
// arm-none-eabi-gcc) that calls any export by its index on the emulated
// core, inside a nanoapp of a running event loop: every export has an entry;
// valid calls answer what the same call made natively answers, records in
// the core's layout with the words after them whole; a pointer whose extent
// ends one byte past the image stops that image only; event data reaches the
// core in its layout, and an event of no known layout is not delivered.

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chre.h"
#include "chre/loader/loaded_api.h"
#include "chre/loader/loaded_code.h"
#include "chre/loader/loaded_code_emulated.h"
#include "chre/loader/nanoapp_loader.h"
#include "chre_test/recording_sensor_platform.h"
#include "chre_test/runtime.h"
#include "chre_test/test_nanoapp.h"
#include "fixture.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

namespace chre_loader_test {
namespace {

using chre::LoadedArg;
using chre::LoadedHandling;

constexpr uint32_t kCanary = 0xC0FFEE11u;
constexpr uint64_t kBuiltinId = 0x0000564B0000ABCDull;

// The api test image, opened by the real loader.
class ApiImage {
 public:
  ApiImage() : bytes_(ReadFixture("api_nanoapp.so")) {
    handle_ = chre::dlopenbuf(bytes_.data(), bytes_.size(), false);
  }
  ~ApiImage() { chre::dlclose(handle_); }
  bool open() const { return handle_ != nullptr; }
  template <typename T>
  T* Data(const char* name) const {
    return static_cast<T*>(chre::dlsym(handle_, name));
  }
  uintptr_t Function(const char* name) const {
    return reinterpret_cast<uintptr_t>(chre::dlsym(handle_, name));
  }
  // The end of the image's memory.
  uint32_t Limit() const {
    const auto& mapping = static_cast<chre::NanoappLoader*>(handle_)->mapping();
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mapping.binaryBase) +
                                 mapping.memorySpan);
  }
  // The index of `name` in the image's own list of imports.
  int Index(const std::string& name) const {
    const uint32_t count = *Data<uint32_t>("apiCount");
    const uint32_t* names = Data<uint32_t>("apiNames");
    for (uint32_t i = 0; i < count; ++i) {
      if (name == reinterpret_cast<const char*>(uintptr_t{names[i]})) return static_cast<int>(i);
    }
    return -1;
  }
  uint32_t Buffer() const {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Data<uint8_t>("apiBuffer")));
  }
  // Calls `name` with integer words (shape 0) or the floating shapes.
  // `poke` runs once the words are laid out.
  bool Call(const std::string& name, std::vector<uint32_t> words, uint32_t shape = 0,
            const std::function<void()>& poke = {}) {
    const int index = Index(name);
    EXPECT_GE(index, 0) << name;
    words.resize(8);
    std::memcpy(Data<uint32_t>("apiWords"), words.data(), 8 * sizeof(uint32_t));
    if (poke) poke();
    return chre::callLoadedCode<uint32_t, uint32_t, uint32_t>(
               Function("apiCall"), static_cast<uint32_t>(index), shape) == 1;
  }
  uint64_t Result() const { return *Data<uint64_t>("apiResult"); }
  bool Faulted() const { return chre::loadedCodeFaulted(Function("apiCall")); }

 private:
  Bytes bytes_;
  void* handle_ = nullptr;
};

uint32_t Low(uint64_t v) { return static_cast<uint32_t>(v); }
uint32_t High(uint64_t v) { return static_cast<uint32_t>(v >> 32); }
void* At(uint32_t address) { return reinterpret_cast<void*>(uintptr_t{address}); }
template <typename T>
T Get(uint32_t address, size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(At(address)) + offset, sizeof(T));
  return value;
}

class LoadedApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(chre::enableLoadedCodeEmulation({.instructionBudget = 2'000'000}));
    chre_test::StartSensorLoop(runtime_, platform_);
    app_ = runtime_.StartNanoapp(builtin_);
    ASSERT_NE(app_, 0);
    ASSERT_TRUE(image_.open()) << logs_.Text();
  }
  void TearDown() override { chre_test::StopSensorLoop(runtime_); }
  // Runs `fn` as the built-in nanoapp handles an event: the API acts for it,
  // for the loaded code's call and the native one alike.
  void InNanoapp(const std::function<void()>& fn) { runtime_.RunInNanoapp(app_, fn); }

  pw::log_host::ScopedCapture logs_;
  chre_test::RecordingPlatform platform_;
  chre_test::Runtime runtime_;
  chre_test::TestNanoapp builtin_{"builtin", kBuiltinId};
  uint16_t app_ = 0;
  ApiImage image_;
};

TEST_F(LoadedApiTest, EveryExportHasOneEntryAndTheImageImportsThemAll) {
  size_t exports = 0;
  for (size_t table = 0; table < 3; ++table) {
    for (size_t i = 0; i < chre::NanoappLoader::exportedTableSize(table); ++i, ++exports) {
      const char* name = chre::NanoappLoader::exportedName(table, i);
      const chre::LoadedApi* api = chre::findLoadedApi(name);
      ASSERT_NE(api, nullptr) << name;
      EXPECT_STREQ(api->name, name);
      // The runtime's own exports (the board's need its extensions linked).
      if (table < 2) {
        EXPECT_GE(image_.Index(name), 0) << name << " is not imported by the image";
      }
    }
  }
  EXPECT_EQ(chre::loadedApiCount(), exports);
  EXPECT_EQ(*image_.Data<uint32_t>("apiCount"),
            chre::NanoappLoader::exportedTableSize(0) + chre::NanoappLoader::exportedTableSize(1));
}

// Records the runtime answers come back in the core's layout, field by
// field as the native call answers them, the word after each whole.
TEST_F(LoadedApiTest, RecordsComeBackInTheCoresLayoutWithTheWordsAfterThemWhole) {
  const uint32_t b = image_.Buffer();
  auto canary = [&](size_t offset) { std::memcpy(At(b + offset), &kCanary, 4); };
  auto whole = [&](size_t offset) { return Get<uint32_t>(b, offset) == kCanary; };
  InNanoapp([&] {
    // chreGetSensorInfo: 24 bytes.
    canary(24);
    ASSERT_TRUE(image_.Call("chreGetSensorInfo", {chre_test::kAccel, b}));
    chreSensorInfo native{};
    ASSERT_TRUE(chreGetSensorInfo(chre_test::kAccel, &native));
    EXPECT_EQ(image_.Result() & 0xFF, 1u);
    EXPECT_STREQ(static_cast<const char*>(At(Get<uint32_t>(b, 0))), native.sensorName);
    EXPECT_EQ(Get<uint8_t>(b, 4), native.sensorType);
    EXPECT_EQ(Get<uint8_t>(b, 5) & 1, native.isOnChange);
    EXPECT_EQ((Get<uint8_t>(b, 5) >> 1) & 1, native.isOneShot);
    EXPECT_EQ((Get<uint8_t>(b, 5) >> 2) & 1, native.reportsBiasEvents);
    EXPECT_EQ((Get<uint8_t>(b, 5) >> 3) & 1, native.supportsPassiveMode);
    EXPECT_EQ(Get<uint64_t>(b, 8), native.minInterval);
    EXPECT_EQ(Get<uint8_t>(b, 16), native.sensorIndex);
    EXPECT_TRUE(whole(24));

    // chreGetNanoappInfoByAppId and ByInstanceId: 24 bytes.
    for (const bool byAppId : {true, false}) {
      SCOPED_TRACE(byAppId);
      std::memset(At(b), 0, 24);
      canary(24);
      chreNanoappInfo info{};
      if (byAppId) {
        ASSERT_TRUE(
            image_.Call("chreGetNanoappInfoByAppId", {Low(kBuiltinId), High(kBuiltinId), b}));
        ASSERT_TRUE(chreGetNanoappInfoByAppId(kBuiltinId, &info));
      } else {
        ASSERT_TRUE(image_.Call("chreGetNanoappInfoByInstanceId", {app_, b}));
        ASSERT_TRUE(chreGetNanoappInfoByInstanceId(app_, &info));
      }
      EXPECT_EQ(image_.Result() & 0xFF, 1u);
      EXPECT_EQ(Get<uint64_t>(b, 0), info.appId);
      EXPECT_EQ(Get<uint32_t>(b, 8), info.version);
      EXPECT_EQ(Get<uint32_t>(b, 12), info.instanceId);
      EXPECT_EQ(Get<uint8_t>(b, 16), info.rpcServiceCount);
      EXPECT_TRUE(whole(24));
    }
    // An unknown app: false, the record left as it was.
    std::memset(At(b), 0x5A, 24);
    ASSERT_TRUE(image_.Call("chreGetNanoappInfoByAppId", {0x1234, 0x99, b}));
    EXPECT_EQ(image_.Result() & 0xFF, 0u);
    EXPECT_EQ(Get<uint32_t>(b, 20), 0x5A5A5A5Au);

    // Records of one layout on both sides: the bytes the native call writes.
    struct Flat {
      const char* name;
      uint32_t size;
      std::function<bool(void*)> native;
    };
    const Flat flats[] = {
        {"chreGetSensorSamplingStatus", sizeof(chreSensorSamplingStatus),
         [](void* out) {
           return chreGetSensorSamplingStatus(chre_test::kAccel,
                                              static_cast<chreSensorSamplingStatus*>(out));
         }},
        {"chreSensorFindDefault", 4,
         [](void* out) {
           return chreSensorFindDefault(CHRE_SENSOR_TYPE_LIGHT, static_cast<uint32_t*>(out));
         }},
    };
    for (const auto& flat : flats) {
      SCOPED_TRACE(flat.name);
      std::memset(At(b), 0, 64);
      canary(flat.size);
      const uint32_t first = std::string(flat.name) == "chreSensorFindDefault"
                                 ? uint32_t{CHRE_SENSOR_TYPE_LIGHT}
                                 : chre_test::kAccel;
      ASSERT_TRUE(image_.Call(flat.name, {first, b}));
      uint8_t native[64] = {};
      EXPECT_EQ(image_.Result() & 0xFF, flat.native(native) ? 1u : 0u);
      EXPECT_EQ(std::memcmp(At(b), native, flat.size), 0);
      EXPECT_TRUE(whole(flat.size));
    }
  });
  EXPECT_FALSE(image_.Faulted()) << logs_.Text();
}

// Scalars, texts, buffers and floating-point values answer as natively.
TEST_F(LoadedApiTest, ScalarTextAndBufferCallsAnswerAsNatively) {
  const uint32_t b = image_.Buffer();
  char* text = static_cast<char*>(At(b));
  InNanoapp([&] {
    struct Query {
      const char* name;
      uint64_t native;
    };
    const Query queries[] = {
        {"chreGetApiVersion", chreGetApiVersion()},
        {"chreGetVersion", chreGetVersion()},
        {"chreGetPlatformId", chreGetPlatformId()},
        {"chreGetAppId", chreGetAppId()},
        {"chreGetInstanceId", chreGetInstanceId()},
        {"chreGetMessageToHostMaxSize", chreGetMessageToHostMaxSize()},
        {"chreIsHostAwake", chreIsHostAwake()},
    };
    for (const auto& q : queries) {
      ASSERT_TRUE(image_.Call(q.name, {}));
      const uint64_t mask =
          std::string(q.name) == "chreGetPlatformId" || std::string(q.name) == "chreGetAppId"
              ? ~uint64_t{0}
              : (std::string(q.name) == "chreIsHostAwake" ? 0xFF : 0xFFFFFFFF);
      EXPECT_EQ(image_.Result() & mask, q.native & mask) << q.name;
    }
    // Texts and buffers in the image.
    std::strcpy(text, "alpha");
    std::strcpy(text + 16, "alpine");
    ASSERT_TRUE(image_.Call("strlen", {b}));
    EXPECT_EQ(Low(image_.Result()), 5u);
    ASSERT_TRUE(image_.Call("strcmp", {b, b + 16}));
    EXPECT_EQ(static_cast<int32_t>(Low(image_.Result())) < 0, std::strcmp("alpha", "alpine") < 0);
    ASSERT_TRUE(image_.Call("strncmp", {b, b + 16, 3}));
    EXPECT_EQ(Low(image_.Result()), 0u);
    ASSERT_TRUE(image_.Call("memcpy", {b + 32, b, 6}));
    EXPECT_STREQ(text + 32, "alpha");
    ASSERT_TRUE(image_.Call("memset", {b + 32, 'z', 3}));
    EXPECT_STREQ(text + 32, "zzzha");
    ASSERT_TRUE(image_.Call("snprintf", {b + 64, 8, b + 48}));  // format set below
    std::strcpy(text + 48, "%d-%s");
    ASSERT_TRUE(image_.Call("snprintf", {b + 64, 8, b + 48, 42, b}));
    EXPECT_STREQ(text + 64, "42-alph");
    EXPECT_EQ(Low(image_.Result()), 8u);
    // dlsym answers a slot the nanoapp can call.
    std::strcpy(text, "chreGetApiVersion");
    ASSERT_TRUE(image_.Call(
        "dlsym", {static_cast<uint32_t>(chre::NanoappLoader::kExportedSymbolsHandle), b}));
    EXPECT_EQ(Low(image_.Result()), chre::NanoappLoader::exportedSymbolWord("chreGetApiVersion"));
  });

  // Every floating-point entry against the host's own function.
  for (size_t i = 0; i < chre::loadedApiCount(); ++i) {
    const chre::LoadedApi& api = chre::loadedApiAt(i);
    const LoadedArg first = api.arguments[0].kind;
    if (first != LoadedArg::kFloat && first != LoadedArg::kDouble) continue;
    SCOPED_TRACE(api.name);
    void* native = chre::NanoappLoader::findExportedSymbol(api.name);
    const LoadedArg second = api.arguments[1].kind;
    *image_.Data<float>("apiFloats") = 0.375f;
    image_.Data<float>("apiFloats")[1] = 1.75f;
    *image_.Data<double>("apiDoubles") = 0.375;
    image_.Data<double>("apiDoubles")[1] = 1.75;
    if (first == LoadedArg::kFloat && api.result == 'i') {
      ASSERT_TRUE(image_.Call(api.name, {}, 4));
      EXPECT_EQ(static_cast<int32_t>(Low(image_.Result())),
                reinterpret_cast<long (*)(float)>(native)(0.375f));
    } else if (first == LoadedArg::kFloat) {
      const uint32_t shape = second == LoadedArg::kFloat ? 2 : second == LoadedArg::kWord ? 3 : 1;
      ASSERT_TRUE(image_.Call(api.name, {3}, shape));
      const float expected = shape == 1 ? reinterpret_cast<float (*)(float)>(native)(0.375f)
                             : shape == 2
                                 ? reinterpret_cast<float (*)(float, float)>(native)(0.375f, 1.75f)
                                 : reinterpret_cast<float (*)(float, int)>(native)(0.375f, 3);
      EXPECT_EQ(std::bit_cast<uint32_t>(*image_.Data<float>("apiFloatResult")),
                std::bit_cast<uint32_t>(expected));
    } else {
      const uint32_t shape = second == LoadedArg::kDouble ? 6 : second == LoadedArg::kOut ? 7 : 5;
      ASSERT_TRUE(image_.Call(api.name, {image_.Buffer()}, shape));
      int exponent = 0;
      const double expected =
          shape == 5   ? reinterpret_cast<double (*)(double)>(native)(0.375)
          : shape == 6 ? reinterpret_cast<double (*)(double, double)>(native)(0.375, 1.75)
                       : reinterpret_cast<double (*)(double, int*)>(native)(0.375, &exponent);
      EXPECT_EQ(*image_.Data<double>("apiDoubleResult"), expected);
      if (shape == 7) {
        EXPECT_EQ(*image_.Data<int32_t>("apiBuffer"), exponent);
      }
    }
  }
  // Services not offered answer 0, as their stand-ins do, without a fault.
  for (size_t i = 0; i < chre::loadedApiCount(); ++i) {
    const chre::LoadedApi& api = chre::loadedApiAt(i);
    if (api.handling != LoadedHandling::kUnsupported) continue;
    ASSERT_TRUE(image_.Call(api.name, {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(image_.Result() & 0xFFFFFFFF, 0u) << api.name;
  }
  EXPECT_FALSE(image_.Faulted()) << logs_.Text();
}

// For each pointer of every entry: its extent ends one byte past the
// image's memory. The call stops that image with a line naming the export
// and the address; the runtime's function does not run; another image and
// the built-in nanoapp run on.
TEST_F(LoadedApiTest, APointerEndingOneBytePastTheImageStopsThatImageOnly) {
  size_t cases = 0;
  for (size_t i = 0; i < chre::loadedApiCount(); ++i) {
    const chre::LoadedApi& api = chre::loadedApiAt(i);
    if (api.handling != LoadedHandling::kCall && api.handling != LoadedHandling::kDlsym) continue;
    for (size_t bad = 0; bad < chre::kMaxLoadedArguments; ++bad) {
      const chre::LoadedArgument& argument = api.arguments[bad];
      const LoadedArg kind = argument.kind;
      if (kind != LoadedArg::kIn && kind != LoadedArg::kOut && kind != LoadedArg::kText &&
          kind != LoadedArg::kRecordIn && kind != LoadedArg::kRecordOut &&
          kind != LoadedArg::kFormat) {
        continue;
      }
      SCOPED_TRACE(std::string(api.name) + " argument " + std::to_string(bad));
      ApiImage victim;
      ASSERT_TRUE(victim.open());
      const uint32_t b = victim.Buffer();
      const uint32_t limit = victim.Limit();
      // Words by position (64-bit ones in aligned pairs): lengths 16,
      // pointers into the buffer, texts there NUL-terminated.
      std::memset(At(b), 0, 256);
      std::vector<uint32_t> words;
      uint32_t badWord = 0;
      size_t badIndex = 0;
      for (size_t a = 0; a < chre::kMaxLoadedArguments; ++a) {
        const chre::LoadedArgument& arg = api.arguments[a];
        if (arg.kind == LoadedArg::kNone) break;
        if (arg.kind == LoadedArg::kFloat || arg.kind == LoadedArg::kDouble) continue;
        if (arg.kind == LoadedArg::kLong) {
          if (words.size() % 2 != 0) words.push_back(0);
          words.push_back(0);
          words.push_back(0);
          continue;
        }
        uint32_t extent = 0;
        if (arg.kind == LoadedArg::kIn || arg.kind == LoadedArg::kOut) {
          extent = arg.lengthArgument >= 0 ? 16u * (arg.size ? arg.size : 1) : arg.size;
        } else if (arg.kind == LoadedArg::kRecordIn || arg.kind == LoadedArg::kRecordOut) {
          extent = arg.record->guestSize;
        }
        bool isLength = false;
        for (size_t o = 0; o < chre::kMaxLoadedArguments; ++o) {
          isLength |= api.arguments[o].kind != LoadedArg::kNone &&
                      api.arguments[o].lengthArgument == static_cast<int8_t>(a);
        }
        const bool scalar = arg.kind == LoadedArg::kWord || arg.kind == LoadedArg::kInstance ||
                            arg.kind == LoadedArg::kCharacter || arg.kind == LoadedArg::kBool ||
                            arg.kind == LoadedArg::kEnum;
        uint32_t word = isLength ? 16 : (scalar ? 1 : b);
        if (a == bad) {
          if (kind == LoadedArg::kText || kind == LoadedArg::kFormat) {
            word = limit - 4;  // no NUL before the end (set once laid out)
          } else {
            word = limit - extent + 1;
          }
          badWord = word;
          badIndex = words.size();
        }
        words.push_back(word);
      }
      (void)badIndex;
      const bool text = kind == LoadedArg::kText || kind == LoadedArg::kFormat;
      const uint32_t shape = api.arguments[0].kind == LoadedArg::kDouble ? 7 : 0;
      pw::log_host::ScopedCapture logs;
      bool called = true;
      InNanoapp([&] {
        called = victim.Call(api.name, words, shape, [&] {
          if (text) std::memset(At(limit - 4), 'x', 4);
        });
      });
      EXPECT_FALSE(called);
      EXPECT_TRUE(victim.Faulted());
      char address[16];
      std::snprintf(address, sizeof(address), "0x%x", badWord);
      EXPECT_TRUE(logs.Contains(std::string(api.name) + " was given")) << logs.Text();
      EXPECT_TRUE(logs.Contains(address)) << logs.Text();
      EXPECT_TRUE(logs.Contains("it is stopped")) << logs.Text();
      // The other image and the built-in nanoapp run on.
      InNanoapp([&] {
        ASSERT_TRUE(image_.Call("chreGetApiVersion", {}));
        EXPECT_EQ(Low(image_.Result()), chreGetApiVersion());
      });
      EXPECT_FALSE(image_.Faulted());
      ++cases;
    }
  }
  EXPECT_GE(cases, 30u);
}

// Values no runtime function takes (the runtime asserts on them, or the C
// library reads past its table) never reach it: an instance id past 16 bits
// or an event sent to the system stops the image; a character past a byte
// is not one.
TEST_F(LoadedApiTest, ValuesTheRuntimeCannotTakeNeverReachIt) {
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    bool stops;
    uint32_t answer;  // when it does not stop
  };
  const uint32_t b = image_.Buffer();
  const Case cases[] = {
      {"chreSendEvent", {0x8001, 0, 0, 0}, true, 0},
      {"chreSendEvent", {0x8001, 0, 0, 0x10000}, true, 0},
      {"chreGetNanoappInfoByInstanceId", {0x10001, b}, true, 0},
      {"isgraph", {0x7FFFFFFF}, false, 0},
      {"isgraph", {0x80000000}, false, 0},
      {"tolower", {0x7FFFFFFF}, false, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.words.back()));
    ApiImage victim;
    ASSERT_TRUE(victim.open());
    std::vector<uint32_t> words = c.words;
    if (words.size() == 2 && words[1] == b) words[1] = victim.Buffer();
    pw::log_host::ScopedCapture logs;
    bool called = false;
    InNanoapp([&] { called = victim.Call(c.name, words); });
    EXPECT_EQ(victim.Faulted(), c.stops) << logs.Text();
    EXPECT_EQ(called, !c.stops);
    if (c.stops) {
      EXPECT_TRUE(logs.Contains(std::string(c.name) + " was given the instance id")) << logs.Text();
    } else {
      EXPECT_EQ(Low(victim.Result()), c.answer);
    }
    // The built-in nanoapp's own call runs on.
    InNanoapp([&] {
      ASSERT_TRUE(image_.Call("chreGetApiVersion", {}));
      EXPECT_EQ(Low(image_.Result()), chreGetApiVersion());
    });
  }
  EXPECT_FALSE(image_.Faulted()) << logs_.Text();
}

// Event data as a nanoapp reads it, from the runtime's records.
TEST_F(LoadedApiTest, EventDataReachesTheCoreInItsLayout) {
  const auto read = [&](uint16_t type, const void* data) {
    const void* guest = nullptr;
    if (!chre::loadedCodeEventData(type, data, &guest)) return false;
    EXPECT_LE(reinterpret_cast<uintptr_t>(guest), UINT32_MAX);
    chre::callLoadedCode<void, uint32_t, const void*>(image_.Function("apiReadEvent"), type, guest);
    return true;
  };
  const uint32_t* words = image_.Data<uint32_t>("apiEventWords");
  const float* sums = image_.Data<float>("apiEventSums");
  const uint32_t* count = image_.Data<uint32_t>("apiEventCount");

  // Samples of each kind, held where the runtime holds them.
  struct ThreeAxis {
    chreSensorDataHeader header;
    chreSensorThreeAxisData::chreSensorThreeAxisSampleData readings[3];
  };
  auto axes = std::make_unique<ThreeAxis>(
      ThreeAxis{{1000, 7, 3, 0, 0}, {{10, {1, 2, 3}}, {20, {4, 5, 6}}, {30, {7.5f, 8, 9}}}});
  ASSERT_TRUE(read(CHRE_EVENT_SENSOR_DATA_EVENT_BASE + CHRE_SENSOR_TYPE_ACCELEROMETER, axes.get()));
  EXPECT_EQ(*count, 3u);
  EXPECT_EQ(words[0], 7u);
  EXPECT_EQ(words[1], 60u);
  EXPECT_FLOAT_EQ(sums[0], 12.5f);
  EXPECT_FLOAT_EQ(sums[1], 15.0f);
  EXPECT_FLOAT_EQ(sums[2], 18.0f);
  struct Floats {
    chreSensorDataHeader header;
    chreSensorFloatData::chreSensorFloatSampleData readings[2];
  };
  auto light = std::make_unique<Floats>(Floats{{0, 1, 2, 0, 0}, {{1, 100.5f}, {2, 50.25f}}});
  ASSERT_TRUE(read(CHRE_EVENT_SENSOR_DATA_EVENT_BASE + CHRE_SENSOR_TYPE_LIGHT, light.get()));
  EXPECT_EQ(*count, 2u);
  EXPECT_FLOAT_EQ(sums[0], 150.75f);
  struct Bytes3 {
    chreSensorDataHeader header;
    chreSensorByteData::chreSensorByteSampleData readings[3];
  };
  auto proximity =
      std::make_unique<Bytes3>(Bytes3{{0, 2, 3, 0, 0}, {{1, 5, {}}, {1, 0, {}}, {1, 9, {}}}});
  ASSERT_TRUE(
      read(CHRE_EVENT_SENSOR_DATA_EVENT_BASE + CHRE_SENSOR_TYPE_PROXIMITY, proximity.get()));
  EXPECT_EQ(*count, 3u);
  EXPECT_FLOAT_EQ(sums[0], 14.0f);
  struct Occurrences {
    chreSensorDataHeader header;
    chreSensorOccurrenceData::chreSensorOccurrenceSampleData readings[4];
  };
  auto steps = std::make_unique<Occurrences>(Occurrences{{0, 3, 4, 0, 0}, {{5}, {6}, {7}, {8}}});
  ASSERT_TRUE(read(CHRE_EVENT_SENSOR_DATA_EVENT_BASE + CHRE_SENSOR_TYPE_STEP_DETECT, steps.get()));
  EXPECT_EQ(*count, 4u);
  EXPECT_EQ(words[1], 26u);

  auto sampling = std::make_unique<chreSensorSamplingStatusEvent>(
      chreSensorSamplingStatusEvent{4, {20'000'000, 40'000'000, true}});
  ASSERT_TRUE(read(CHRE_EVENT_SENSOR_SAMPLING_CHANGE, sampling.get()));
  EXPECT_EQ(words[0], 4u);
  EXPECT_EQ(words[1], 20'000'000u);
  EXPECT_EQ(words[2], 40'000'000u);
  EXPECT_EQ(words[3], 1u);
  // Cookies the nanoapp gave come back as it gave them.
  auto flush = std::make_unique<chreSensorFlushCompleteEvent>(
      chreSensorFlushCompleteEvent{5, 3, {}, reinterpret_cast<const void*>(0x4321)});
  ASSERT_TRUE(read(CHRE_EVENT_SENSOR_FLUSH_COMPLETE, flush.get()));
  EXPECT_EQ(words[0], 5u);
  EXPECT_EQ(words[1], 3u);
  EXPECT_EQ(words[2], 0x4321u);
  auto result = std::make_unique<chreAsyncResult>(
      chreAsyncResult{1, true, 0, 0, reinterpret_cast<const void*>(0x77)});
  ASSERT_TRUE(read(CHRE_EVENT_GNSS_ASYNC_RESULT, result.get()));
  EXPECT_EQ(words[0], 1u);
  EXPECT_EQ(words[1], 1u);
  EXPECT_EQ(words[3], 0x77u);
  // A nanoapp's info, its services copied beside it.
  auto services = std::make_unique<chreNanoappRpcService[]>(2);
  services[0] = {0xABCDEF01, 1};
  auto info = std::make_unique<chreNanoappInfo>(
      chreNanoappInfo{0x1122334455667788ull, 9, 12, 2, {}, services.get()});
  ASSERT_TRUE(read(CHRE_EVENT_NANOAPP_STARTED, info.get()));
  EXPECT_EQ(words[0], 0x55667788u);
  EXPECT_EQ(words[1], 0x11223344u);
  EXPECT_EQ(words[2], 9u);
  EXPECT_EQ(words[3], 12u);
  EXPECT_EQ(words[4], 2u);
  EXPECT_EQ(words[5], 0xABCDEF01u);
  // No data: null.
  ASSERT_TRUE(read(CHRE_EVENT_HOST_AWAKE, nullptr));
  EXPECT_EQ(words[0], 0xDEADu);

  // An event of a kind with no layout: not delivered, one line for the kind.
  auto opaque = std::make_unique<uint64_t>(42);
  const void* guest = nullptr;
  EXPECT_FALSE(chre::loadedCodeEventData(0x9123, opaque.get(), &guest));
  EXPECT_FALSE(chre::loadedCodeEventData(0x9123, opaque.get(), &guest));
  const std::string text = logs_.Text();
  const std::string line = "Events of type 0x9123 are not delivered to loaded nanoapps";
  EXPECT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(text.find(line), text.rfind(line)) << "one line per kind";
}

}  // namespace
}  // namespace chre_loader_test
