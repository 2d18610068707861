#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "ovtest/VTNode.h"
#include "ovtest_testing/script_node.h"

namespace ovtest {
namespace {

using testing::ScriptNode;

class NamedFactory : public VTNodeBaseFactory {
 public:
  NamedFactory(const std::string& type, std::string tag) : VTNodeBaseFactory(type), mTag(tag) {}
  VTError create(const std::string& name, std::unique_ptr<VTNodeDescriptor> descriptor,
                 std::unique_ptr<VTNode>* node) override {
    created.push_back(mTag);
    if (mTag != "empty") {
      *node = std::make_unique<ScriptNode>(name, std::move(descriptor), testing::Script{});
    }
    return VT_OK;
  }
  static std::vector<std::string> created;

 private:
  std::string mTag;
};
std::vector<std::string> NamedFactory::created;

std::unique_ptr<VTNodeDescriptor> Descriptor(const std::string& type) {
  auto descriptor = std::make_unique<VTNodeDescriptor>();
  descriptor->type = type;
  descriptor->name = "n";
  return descriptor;
}

std::vector<std::string> Types() {
  std::vector<std::string> types;
  EXPECT_EQ(VTNodeRegistry::ListRegisteredNodeTypes(&types), VT_OK);
  return types;
}

TEST(VTNodeRegistry, LaterFactoryOfATypeWinsAndUnknownTypesFail) {
  vek::android_log::ScopedCapture capture;
  gVTLogLevel = VT_LOG_ERROR;
  static NamedFactory first("twice", "first");
  static NamedFactory second("twice", "second");
  static NamedFactory empty("empty-out", "empty");
  EXPECT_TRUE(capture.Contains("Register factory twice"));

  std::unique_ptr<VTNode> node;
  EXPECT_EQ(VTNodeRegistry::Create("g.n", Descriptor("twice"), &node), VT_OK);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->name(), "g.n");
  EXPECT_EQ(NamedFactory::created, std::vector<std::string>{"second"});
  node->teardown();

  const size_t registered = Types().size();
  std::unique_ptr<VTNode> none;
  EXPECT_EQ(VTNodeRegistry::Create("g.n", Descriptor("nowhere"), &none), VT_FAIL);
  EXPECT_EQ(none, nullptr);
  EXPECT_TRUE(
      capture.Contains("No factory available for nowhere in " + std::to_string(registered)));
  auto types = Types();
  EXPECT_EQ(std::count(types.begin(), types.end(), "nowhere"), 0);
  EXPECT_EQ(std::count(types.begin(), types.end(), "twice"), 1);

  EXPECT_EQ(VTNodeRegistry::Create("g.n", Descriptor("empty-out"), &none), VT_FAIL);
  EXPECT_EQ(VTNodeRegistry::Create("g.n", nullptr, &none), VT_NULL);
  EXPECT_EQ(VTNodeRegistry::RegisterFactory("null", nullptr), VT_FAIL);
  EXPECT_EQ(VTNodeRegistry::ListRegisteredNodeTypes(nullptr), VT_FAIL);
  gVTLogLevel = 0;
}

VTNodeDescriptor::Entry MakeEntry(const std::string& key, const std::string& value,
                                  uint32_t category, uint32_t frame, bool alternate = false) {
  VTNodeDescriptor::Entry entry;
  entry.key = key;
  entry.value = value;
  entry.category = category;
  entry.frame = frame;
  entry.alternate = alternate;
  return entry;
}

TEST(VTConfigStore, CommandsAreTakenOnceAndTuningsKeepTheFirstValue) {
  vek::android_log::ScopedCapture capture;
  auto descriptor = Descriptor("script");
  descriptor->configs = {{"width", "1920"}};
  descriptor->firstPairs = {{"p", "q"}};
  descriptor->entries = {
      MakeEntry("a", "1", VTNodeDescriptor::kCommand, 5),
      MakeEntry("b", "2", VTNodeDescriptor::kCommand, 5),
      MakeEntry("alt", "3", VTNodeDescriptor::kCommand, 5, true),
      MakeEntry("q", "1", VTNodeDescriptor::kTuning, 0),
      MakeEntry("q", "2", VTNodeDescriptor::kTuning, 0),
      MakeEntry("bad", "x", 7, 0),
  };
  gVTLogLevel = VT_LOG_ERROR;
  ScriptNode node("g.n", std::move(descriptor), testing::Script{});
  EXPECT_FALSE(capture.Contains("Invalid e type"));  // bit 1 only

  VTPairList expected = {{"a", "1"}, {"b", "2"}};
  EXPECT_EQ(node.Configs().commandsAt(5), expected);
  EXPECT_TRUE(node.Configs().commandsAt(5).empty());
  EXPECT_EQ(node.Configs().alternateCommands().at(5), (VTPairList{{"alt", "3"}}));
  for (int call = 0; call < 2; call++) {
    auto tunings = node.Configs().tuningsAt(0);
    EXPECT_EQ(tunings.size(), 1u);
    EXPECT_EQ(tunings["q"], "1");
  }
  EXPECT_EQ(node.FirstPairs(), (VTPairList{{"p", "q"}}));

  std::string value = "unchanged";
  EXPECT_EQ(node.getInitConfig("height", &value), VT_NOT_FOUND);
  EXPECT_EQ(value, "unchanged");
  EXPECT_EQ(node.getInitConfig("width", &value), VT_OK);
  EXPECT_EQ(value, "1920");
  EXPECT_EQ(node.getInitConfig("width", nullptr), VT_NULL);
  node.teardown();

  auto reported = Descriptor("script");
  reported->entries = {MakeEntry("bad", "x", 7, 0)};
  gVTLogLevel = VT_LOG_DIAG;
  ScriptNode diag("g.m", std::move(reported), testing::Script{});
  EXPECT_TRUE(capture.Contains("Invalid e type for e : bad"));
  diag.teardown();
  gVTLogLevel = 0;
}

}  // namespace
}  // namespace ovtest
