// Registry property loading: absent optional keys keep the caller's
// default silently; everything else that fails is logged once and returned.

#include "vek/sensors/prop_loader.h"

#include <bitset>
#include <optional>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vud/testing/vud_test_env.h"

namespace vek::sensors {
namespace {

// kLast fills the one-byte underlying type, so a wider property value that is cut to eight set
// bits lands on it.
enum class Mode : uint8_t { kOff = 0, kFifo = 6, kLast = 0xFF };

class PropLoaderTest : public vud::testing::VudTestEnv {
 protected:
  void SetUp() override {
    VudTestEnv::SetUp();
    ASSERT_EQ(vud::VudServerMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudRegistryMgr::AddNodeWithPath("/algo/test", &node_), vud::kErrNone);
    // Values are stored as text; converting them to the requested type is the loader's part under
    // test.
    for (const auto& [key, value] : {std::pair{"five", "5"},
                                     {"zero", "0"},
                                     {"minus_one", "-1"},
                                     {"x1f", "31"},
                                     {"x1ff", "511"},
                                     {"text", "abc"},
                                     {"gain", "1.5"},
                                     {"big", "70000"}}) {
      ASSERT_EQ(node_->SetProp(key, value, false), vud::kErrNone);
    }
  }
  void TearDown() override {
    // Gives up the node reference before the registry shuts down; the managers then stop in
    // reverse order of their start.
    node_ = nullptr;
    vud::VudRegistryMgr::Deinit();
    vud::VudServerMgr::Deinit();
    VudTestEnv::TearDown();
  }
  refcount::reffed_ptr<vud::VudRegistryNode> node_;
};

TEST_F(PropLoaderTest, MissingKeys) {
  pw::log_host::ScopedCapture logs;
  // Stands for a caller's default, which has to survive both failed lookups.
  int value = 42;
  EXPECT_EQ((LoadOptionalProp<int, int>(node_.get(), "absent", value, true)), vud::kErrNone);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(logs.Text(), "");

  EXPECT_EQ((LoadOptionalProp<int, int>(node_.get(), "absent", value, false)), vud::kErrNotFound);
  EXPECT_EQ(value, 42);
  // The same capture covers the optional lookup too, so a count of one shows that only the
  // required lookup logged.
  EXPECT_EQ(logs.Count("Failed to load absent: 7"), 1u);

  std::optional<int> maybe;
  EXPECT_EQ((LoadOptionalProp<std::optional<int>, int>(node_.get(), "absent", maybe, true)),
            vud::kErrNone);
  // An empty optional lets the caller tell an absent key from a stored zero.
  EXPECT_FALSE(maybe.has_value());
}

TEST_F(PropLoaderTest, PresentKeysAreConverted) {
  std::optional<unsigned int> zero;
  EXPECT_EQ((LoadOptionalProp<std::optional<unsigned int>, unsigned int>(node_.get(), "zero", zero,
                                                                         true)),
            vud::kErrNone);
  // A stored "0" counts as present.
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(*zero, 0u);

  float gain = 0;
  EXPECT_EQ((LoadOptionalProp<float, float>(node_.get(), "gain", gain, false)), vud::kErrNone);
  EXPECT_FLOAT_EQ(gain, 1.5f);

  // 31 is 0x1F, five set bits; the four-bit set keeps the low 0xF.
  std::bitset<4> four;
  EXPECT_EQ(LoadOptionalEnumProp(node_.get(), "x1f", four, true), vud::kErrNone);
  EXPECT_EQ(four.to_ulong(), 0xFu);
  // -1 has all bits set, so the low eleven give 0x7FF.
  std::bitset<11> eleven;
  EXPECT_EQ(LoadOptionalEnumProp(node_.get(), "minus_one", eleven, true), vud::kErrNone);
  EXPECT_EQ(eleven.to_ulong(), 0x7FFu);

  // Any nonzero number, even -1, reads as true. The flag changes in both steps, so neither check
  // passes on a leftover value.
  bool flag = false;
  EXPECT_EQ(LoadOptionalEnumProp(node_.get(), "minus_one", flag, true), vud::kErrNone);
  EXPECT_TRUE(flag);
  EXPECT_EQ(LoadOptionalEnumProp(node_.get(), "zero", flag, true), vud::kErrNone);
  EXPECT_FALSE(flag);

  // 511 is 0x1FF; its low eight bits are 0xFF, which is kLast.
  Mode mode = Mode::kOff;
  EXPECT_EQ(LoadOptionalEnumProp(node_.get(), "x1ff", mode, true), vud::kErrNone);
  EXPECT_EQ(mode, Mode::kLast);
}

TEST_F(PropLoaderTest, MalformedValuesFailEvenWhenOptional) {
  pw::log_host::ScopedCapture logs;
  int value = 3;
  // The optional flag forgives an absent key, not text that is no number.
  const vud::VudErr err = LoadOptionalProp<int, int>(node_.get(), "text", value, true);
  EXPECT_NE(err, vud::kErrNone);
  EXPECT_NE(err, vud::kErrNotFound);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(logs.Count("Failed to load text: "), 1u);

  // 70000 is above the uint16_t maximum of 65535; the load fails instead of wrapping to 4464, and
  // the default stays.
  uint16_t small = 7;
  EXPECT_NE((LoadOptionalProp<uint16_t, uint16_t>(node_.get(), "big", small, true)), vud::kErrNone);
  EXPECT_EQ(small, 7);
}

}  // namespace
}  // namespace vek::sensors
