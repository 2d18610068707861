// The registry tree: paths, names, properties and their typed getters.

#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_registry.h"

namespace vud {
namespace {

using refcount::reffed_ptr;

// Exercises the registry tree through its own calls, without scripts: nodes are made by path,
// looked up, linked, given properties, walked and removed. Every test works on the tree that SetUp
// creates and TearDown discards, so paths and properties never carry over. The helpers turn nodes
// into plain strings, which lets one comparison check content and order together. Errors are
// checked by exact code, since callers can tell a missing property from one that does not parse or
// does not fit.
class VudRegistryTreeTest : public testing::VudTestEnv {
 protected:
  void SetUp() override {
    VudTestEnv::SetUp();
    ASSERT_EQ(VudServerMgr::Init(), kErrNone);
    ASSERT_EQ(VudRegistryMgr::Init(), kErrNone);
  }
  void TearDown() override {
    VudRegistryMgr::Deinit();
    VudServerMgr::Deinit();
    VudTestEnv::TearDown();
  }
  // Makes any missing parents on the way and returns the existing node if the path is already
  // there.
  reffed_ptr<VudRegistryNode> Node(const char* path) {
    reffed_ptr<VudRegistryNode> node;
    EXPECT_EQ(VudRegistryMgr::AddNodeWithPath(path, &node), kErrNone);
    return node;
  }
  std::string PathOf(VudRegistryNode* node) {
    VudString s;
    EXPECT_EQ(VudRegistryMgr::GetNodePath(node, &s), kErrNone);
    return s.c_str();
  }
  // Joins the pairs as "name=value;" in stored order. Names and values come as two parallel lists,
  // matched by index.
  std::string Props(VudRegistryNode* node) {
    VudVector<VudString> names, values;
    EXPECT_EQ(node->GetPropList(&names, &values), kErrNone);
    std::string out;
    for (uint32_t i = 0; i < names.size(); ++i) {
      out += std::string(names[i].c_str()) + "=" + values[i].c_str() + ";";
    }
    return out;
  }
};

TEST_F(VudRegistryTreeTest, PathsIgnoreExtraSlashesAndNodePathsAreAbsolute) {
  auto ppg = Node("/dev/afe4510/0/ppg");
  reffed_ptr<VudRegistryNode> found;
  ASSERT_EQ(VudRegistryMgr::FindNodeByPath("//dev///afe4510/0/ppg//", &found), kErrNone);
  EXPECT_EQ(found.get(), ppg.get());
  // A path of slashes alone has no components and means the root.
  ASSERT_EQ(VudRegistryMgr::FindNodeByPath("///", &found), kErrNone);
  EXPECT_EQ(found.get(), VudRegistryMgr::GetRootNode());
  EXPECT_EQ(VudRegistryMgr::FindNodeByPath("/dev/afe4510/1", &found), kErrNotFound);
  EXPECT_EQ(PathOf(ppg.get()), "/dev/afe4510/0/ppg");
  EXPECT_EQ(PathOf(VudRegistryMgr::GetRootNode()), "/");

  reffed_ptr<VudRegistryNode> detached;
  ASSERT_EQ(VudRegistryNode::Create("loose", &detached), kErrNone);
  // A node outside the tree has no absolute path; its name stands alone, without a leading slash.
  EXPECT_EQ(PathOf(detached.get()), "loose");
  // Adding the same path again returns the existing node.
  EXPECT_EQ(Node("dev/afe4510/0/ppg").get(), ppg.get());
}

TEST_F(VudRegistryTreeTest, NamesHoldAtMost31Characters) {
  const std::string ok(31, 'a');
  const std::string too_long(32, 'a');
  reffed_ptr<VudRegistryNode> node;
  EXPECT_EQ(VudRegistryNode::Create(ok.c_str(), &node), kErrNone);
  EXPECT_EQ(VudRegistryNode::Create(too_long.c_str(), &node), kErrNoSpace);
  EXPECT_EQ(VudRegistryMgr::AddNodeWithPath(("/x/" + too_long).c_str(), &node), kErrNoSpace);
  // Looking up an over-long name is an ordinary miss, unlike creating one, which reports
  // kErrNoSpace.
  EXPECT_EQ(VudRegistryMgr::FindNodeByPath(("/" + too_long).c_str(), &node), kErrNotFound);
}

TEST_F(VudRegistryTreeTest, ChildrenKeepOrderAndNamesAreUnique) {
  auto dev = Node("/dev");
  // Added out of alphabetical order, so the checks below can tell insertion order from sorting.
  for (const char* name : {"b", "a", "c"}) Node((std::string("/dev/") + name).c_str());
  VudVector<reffed_ptr<VudRegistryNode>> children;
  ASSERT_EQ(dev->GetChildList(&children), kErrNone);
  ASSERT_EQ(children.size(), 3u);
  EXPECT_STREQ(children[0]->name(), "b");
  EXPECT_STREQ(children[2]->name(), "c");
  reffed_ptr<VudRegistryNode> dup;
  ASSERT_EQ(VudRegistryNode::Create("a", &dup), kErrNone);
  EXPECT_EQ(dev->AddChild(dup.get()), kErrAlreadyExists);
  // A node cannot be placed below itself or in two places.
  EXPECT_EQ(children[0]->AddChild(dev.get()), kErrInvalidArg);
  // This child already has a parent, and that is reported ahead of the name clash: the answer is
  // kErrInvalidArg and not kErrAlreadyExists.
  EXPECT_EQ(dev->AddChild(children[1].get()), kErrInvalidArg);
}

TEST_F(VudRegistryTreeTest, SettingAPropertyAgainMovesItToTheEnd) {
  auto n = Node("/settings");
  ASSERT_EQ(n->SetProp("a", "1", true), kErrNone);
  ASSERT_EQ(n->SetProp("b", "2", true), kErrNone);
  // The old entry is taken out and the new one appended: a=1, b=2 becomes b=2, a=3. The integer
  // set next is stored as text behind them.
  ASSERT_EQ(n->SetProp("a", "3", true), kErrNone);
  ASSERT_EQ(n->SetProp("c", 42, false), kErrNone);
  EXPECT_EQ(Props(n.get()), "b=2;a=3;c=42;");
  EXPECT_EQ(n->RemoveProp("b"), kErrNone);
  // Removing a property that is not there counts as success.
  EXPECT_EQ(n->RemoveProp("absent"), kErrNone);
  EXPECT_EQ(Props(n.get()), "a=3;c=42;");
  VudRegistryPropValue value;
  // Filled beforehand so that the failed lookup can be seen to clear it.
  ASSERT_EQ(value.Set("x"), kErrNone);
  EXPECT_EQ(n->GetPropValue("b", &value), kErrNotFound);
  EXPECT_EQ(value.Get(), nullptr);
}

// The base follows the prefix: "0x1F" is 31, and "017" is octal, 1 * 8 + 7 = 15. Trailing
// characters, empty text and numbers beyond the range of int are all kErrInvalidArg.
TEST_F(VudRegistryTreeTest, TypedGettersParseTheWholeText) {
  auto n = Node("/p");
  struct Case {
    const char* text;
    VudErr int_err;
    int int_value;
  } cases[] = {
      {"0x1F", kErrNone, 31},       {"017", kErrNone, 15},   {"-5", kErrNone, -5},
      {"12abc", kErrInvalidArg, 0}, {"", kErrInvalidArg, 0}, {"99999999999", kErrInvalidArg, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(n->SetProp("v", c.text, false), kErrNone);
    int v = 0;
    EXPECT_EQ(n->GetPropValue("v", &v), c.int_err);
    if (c.int_err == kErrNone) {
      EXPECT_EQ(v, c.int_value);
    }
  }
  int missing = 0;
  EXPECT_EQ(n->GetPropValue("none", &missing), kErrNotFound);

  uint8_t u8 = 0;
  // For the narrow unsigned types a number that parses but is too large gives kErrNoSpace, while a
  // negative one gives kErrInvalidArg. 255 is the largest value uint8_t holds and 65536 the first
  // that uint16_t does not.
  ASSERT_EQ(n->SetProp("v", "256", false), kErrNone);
  EXPECT_EQ(n->GetPropValue("v", &u8), kErrNoSpace);
  ASSERT_EQ(n->SetProp("v", "-1", false), kErrNone);
  EXPECT_EQ(n->GetPropValue("v", &u8), kErrInvalidArg);
  ASSERT_EQ(n->SetProp("v", "255", false), kErrNone);
  EXPECT_EQ(n->GetPropValue("v", &u8), kErrNone);
  EXPECT_EQ(u8, 255);
  uint16_t u16 = 0;
  ASSERT_EQ(n->SetProp("v", "65536", false), kErrNone);
  EXPECT_EQ(n->GetPropValue("v", &u16), kErrNoSpace);

  float f = 0;
  ASSERT_EQ(n->SetProp("v", "1.5", false), kErrNone);
  EXPECT_EQ(n->GetPropValue("v", &f), kErrNone);
  EXPECT_FLOAT_EQ(f, 1.5f);
  ASSERT_EQ(n->SetProp("v", "1.5x", false), kErrNone);
  EXPECT_EQ(n->GetPropValue("v", &f), kErrInvalidArg);
}

TEST_F(VudRegistryTreeTest, ArrayGettersReadCountNumbers) {
  auto n = Node("/p");
  float fs[3] = {};
  // Fewer numbers than asked for is an error; the next case shows that a surplus is ignored.
  ASSERT_EQ(n->SetProp("a", "1.0 2.0", false), kErrNone);
  EXPECT_EQ(n->GetPropArray("a", 3, fs), kErrInvalidArg);
  ASSERT_EQ(n->SetProp("a", "1.0 2.5 -3 4", false), kErrNone);
  ASSERT_EQ(n->GetPropArray("a", 3, fs), kErrNone);
  EXPECT_FLOAT_EQ(fs[1], 2.5f);
  EXPECT_FLOAT_EQ(fs[2], -3.0f);
  int is[2] = {};
  ASSERT_EQ(n->SetProp("i", "0x10 -7", false), kErrNone);
  ASSERT_EQ(n->GetPropArray("i", 2, is), kErrNone);
  EXPECT_EQ(is[0], 16);
  EXPECT_EQ(is[1], -7);
}

TEST_F(VudRegistryTreeTest, TraverseVisitsParentsFirstAndCanStop) {
  Node("/a/b");
  Node("/a/c");
  Node("/d");
  std::string seen;
  VudRegistryMgr::GetRootNode()->Traverse(
      [](void* ctx, VudRegistryNode* node) {
        *static_cast<std::string*>(ctx) += std::string(node->name()) + ",";
        // Returning false ends the whole walk, not just the current branch, so "/d" is not
        // visited. The root's name is empty, which is why the expected text starts with a comma.
        return std::strcmp(node->name(), "c") != 0;
      },
      &seen);
  EXPECT_EQ(seen, ",a,b,c,");
}

TEST_F(VudRegistryTreeTest, DeepSubtreesAreRemovedWithoutRecursion) {
  std::string path;
  for (int i = 0; i < 2000; ++i) path += "/n";
  // Holding the deepest node keeps it alive while the 1999 nodes above it are released.
  reffed_ptr<VudRegistryNode> leaf = Node(path.c_str());
  ASSERT_TRUE(leaf);
  reffed_ptr<VudRegistryNode> top;
  ASSERT_EQ(VudRegistryMgr::FindNodeByPath("/n", &top), kErrNone);
  EXPECT_EQ(top->Remove(), kErrNone);
  // Drops this test's reference to the top of the removed chain. Releasing it one nested call per
  // level would need stack space for some 2000 calls.
  top = nullptr;
  // The leaf we hold survives, detached.
  EXPECT_EQ(leaf->parent(), nullptr);
  EXPECT_EQ(VudRegistryMgr::FindNodeByPath("/n", &top), kErrNotFound);
}

}  // namespace
}  // namespace vud
