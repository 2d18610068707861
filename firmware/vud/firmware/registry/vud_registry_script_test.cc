// Registry scripts: parsing with conditions, producing, the built-in
// registry and the script requests of the registry server.

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vud/testing/recording_transport.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_registry.h"
#include "vud/vud_registry_script.h"

namespace vud {
namespace {

using refcount::AdoptRef;
using refcount::reffed_ptr;
using testing::RecordingTransport;

// Feeds script text to the parser, which builds nodes and properties in the one global registry
// tree, then reads that tree back property by property or as text from the producer. Most checks
// compare the two directions: what was parsed must be produced, and what was produced must parse
// to the same tree. The tree and the device's revision and board outlast any parser object, so
// cases that share a test empty the tree between them. The last tests send the same work through
// the registry server as request messages and read the single response.
class VudRegistryScriptTest : public testing::VudTestEnv {
 protected:
  void SetUp() override {
    VudTestEnv::SetUp();
    ASSERT_EQ(VudServerMgr::Init(), kErrNone);
    ASSERT_EQ(VudRegistryMgr::Init(), kErrNone);
    // Revision and board are static parser state, not part of a parser object. Left over from an
    // earlier test, they would decide the conditions of the next one.
    VudRegistryScriptParser::SetDevCdtInfo(0);
    VudRegistryScriptParser::SetDevMlbInfo(0);
  }
  void TearDown() override {
    // Settle runs while both managers still exist; they then go down in the reverse of the SetUp
    // order.
    Settle();
    VudRegistryMgr::Deinit();
    VudServerMgr::Deinit();
    VudTestEnv::TearDown();
  }

  // Each call uses a new parser, so no current node or condition carries over from the previous
  // script; only the tree and the device info do. The text is passed as a C string and so ends at
  // its first NUL.
  static VudErr Parse(const std::string& text) {
    VudRegistryScriptParser parser;
    return parser.ParseRegScript(text.c_str());
  }
  // With no argument this produces the whole tree. EXPECT is used because a gtest ASSERT cannot
  // return from a function that has a result; the null check below then keeps a failed lookup from
  // being dereferenced.
  static std::string Produce(const char* path = "/") {
    reffed_ptr<VudRegistryNode> node;
    EXPECT_EQ(VudRegistryMgr::FindNodeByPath(path, &node), kErrNone);
    if (!node) return "<none>";
    VudString out;
    EXPECT_EQ(VudRegistryScriptProducer::ProduceRegScript(node.get(), &out), kErrNone);
    return out.c_str();
  }
  // Absence is reported as a marker and not as a test failure, so a test can expect it. The two
  // markers tell a node that was never made from a node that lacks the property.
  static std::string Value(const char* path, const char* prop) {
    reffed_ptr<VudRegistryNode> node;
    if (VudRegistryMgr::FindNodeByPath(path, &node) != kErrNone) return "<no node>";
    VudRegistryPropValue v;
    if (node->GetPropValue(prop, &v) != kErrNone) return "<no prop>";
    return v.Get();
  }
  // Removes the root's children from a separate list, so taking nodes out of the tree does not
  // disturb the loop. The device's revision and board are left as they are.
  static void Clear() {
    VudVector<reffed_ptr<VudRegistryNode>> children;
    ASSERT_EQ(VudRegistryMgr::GetRootNode()->GetChildList(&children), kErrNone);
    for (auto& child : children) ASSERT_EQ(child->Remove(), kErrNone);
    // The root itself stays, so properties set under "+/" have to be removed one by one. Otherwise
    // "version=3" would still be there in the next produced text.
    VudVector<VudString> names, values;
    ASSERT_EQ(VudRegistryMgr::GetRootNode()->GetPropList(&names, &values), kErrNone);
    for (auto& name : names)
      ASSERT_EQ(VudRegistryMgr::GetRootNode()->RemoveProp(name.c_str()), kErrNone);
  }
};

TEST_F(VudRegistryScriptTest, ParsesProducesAndReparsesToTheSameTree) {
  // The script mixes untidy forms on purpose of the comparison below: extra slashes, blanks around
  // lines, a trailing comment, a return to an earlier node, and a value containing "=". A property
  // line splits at its first "=", so "expr=a=b" gives the name "expr" and the value "a=b".
  const std::string script =
      "# board defaults\n"
      "  +//dev///tcs3701/0/   \n"
      "bus_name=vek_i2c_12   # the sensor bus\n"
      "\n"
      "bus_addr=0x39\n"
      "+/dev/tcs3701/0/light\n"
      "\tbrightness_table=1 5 20\n"
      "expr=a=b\n"
      "+/dev/tcs3701/0\n"
      "bus_addr=0x29\n"
      "+/\n"
      "version=3\n"
      "+/settings\n"
      "empty=";  // the last line has no "\n"
  ASSERT_EQ(Parse(script), kErrNone);
  EXPECT_EQ(Value("/dev/tcs3701/0/light", "brightness_table"), "1 5 20");
  EXPECT_EQ(Value("/dev/tcs3701/0/light", "expr"), "a=b");
  const std::string produced = Produce();
  // Parents come before children. "/dev" and "/dev/tcs3701" are listed although no command names
  // them, because they were made on the way to "/dev/tcs3701/0". The root's version comes first
  // although the script set it late, and an empty line precedes each node command except the
  // first.
  EXPECT_EQ(produced,
            "+/\n"
            "version=3\n"
            "\n+/dev\n"
            "\n+/dev/tcs3701\n"
            "\n+/dev/tcs3701/0\n"
            "bus_name=vek_i2c_12\n"
            "bus_addr=0x29\n"  // the later command replaced it (and moved it last)
            "\n+/dev/tcs3701/0/light\n"
            "brightness_table=1 5 20\n"
            "expr=a=b\n"
            "\n+/settings\n"
            "empty=\n");

  Clear();
  ASSERT_EQ(Produce(), "+/\n");
  ASSERT_EQ(Parse(produced), kErrNone);
  EXPECT_EQ(Produce(), produced);

  // One node at a time, in walk order, until the answer is empty.
  reffed_ptr<VudRegistryNode> dev;
  ASSERT_EQ(VudRegistryMgr::FindNodeByPath("/dev", &dev), kErrNone);
  std::vector<std::string> pages;
  // The loop has no bound of its own and relies on the empty page to end. Here pages 0 to 3 hold
  // the four nodes from "/dev" down, and n = 4 ends it; "/settings" lies outside the subtree.
  for (uint32_t n = 0;; ++n) {
    VudString page;
    ASSERT_EQ(VudRegistryScriptProducer::ProduceRegScriptNode(dev.get(), n, &page), kErrNone);
    if (page.length() == 0) break;
    pages.push_back(page.c_str());
  }
  EXPECT_EQ(pages, (std::vector<std::string>{
                       "+/dev\n", "+/dev/tcs3701\n",
                       "+/dev/tcs3701/0\nbus_name=vek_i2c_12\nbus_addr=0x29\n",
                       "+/dev/tcs3701/0/light\nbrightness_table=1 5 20\nexpr=a=b\n"}));
}

// Each script puts the condition between two nodes. "/before" must load whatever the condition
// says, while "/after" loads only if the condition accepts the device.
TEST_F(VudRegistryScriptTest, ConditionsFollowTheDeviceRevisionAndBoard) {
  struct Case {
    uint32_t cdt;
    uint32_t mlb;
    const char* conditions;
    bool applies;
  };
  // "?" lines test the revision and "&" lines the board; "+" lists what is accepted, "-" what is
  // excluded. With value:mask the revision is masked first: 0x1A5 & 0xF00 is 0x100 and matches,
  // 0x2A5 & 0xF00 is 0x200 and does not. An empty list restricts nothing. Board numbers may be
  // decimal or hexadecimal, so "&+ 5 0x7" accepts board 7.
  const Case cases[] = {
      {0x20, 0, "?+ 0x10 0x20", true},
      {0x30, 0, "?+ 0x10 0x20", false},
      {0x30, 0, "?+ 0x10\n?+ 0x30\n?+ 0x40", true},  // an alternative list
      {0x1A5, 0, "?+ 0x100:0xF00", true},
      {0x2A5, 0, "?+ 0x100:0xF00", false},
      {0x1, 0, "?+", true},
      {0x1, 0, "?- 0x1", false},
      {0x2, 0, "?- 0x1", true},
      {0x2, 0, "?-", true},
      {0x107, 0, "?- 0x100 : 0x100", false},
      {0, 5, "&- 5", false},
      {0, 6, "&- 5", true},
      {0, 7, "&+ 5 0x7", true},
      {0, 6, "&+ 5 7", false},
      {0x20, 7, "?+ 0x20\n&+ 7", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conditions);
    // Without this, "/after" from a case that applied would still be found in a later case that
    // must skip it.
    Clear();
    VudRegistryScriptParser::SetDevCdtInfo(c.cdt);
    VudRegistryScriptParser::SetDevMlbInfo(c.mlb);
    const std::string script = std::string("+/before\nx=1\n") + c.conditions + "\n+/after\ny=2\n";
    ASSERT_EQ(Parse(script), kErrNone);
    EXPECT_EQ(Value("/before", "x"), "1");
    // A skipped node command creates nothing at all, hence the missing node and not just a missing
    // property.
    EXPECT_EQ(Value("/after", "y"), c.applies ? "2" : "<no node>");
  }

  // A matching positive line ends the alternatives: later runs are ignored.
  Clear();
  // The board is still 7 from the last case above, which has no effect because this script has no
  // "&" line.
  VudRegistryScriptParser::SetDevCdtInfo(0x20);
  ASSERT_EQ(Parse("?+ 0x20\n+/a\n?+ 0x99\n+/b\nz=1\n"), kErrNone);
  EXPECT_EQ(Value("/b", "z"), "1");
}

// The parser stops at the first bad line and returns its error, without undoing the nodes
// completed before it.
TEST_F(VudRegistryScriptTest, MalformedScriptsAreRefusedAndEarlierLinesStay) {
  struct Case {
    const char* bad_line;
    VudErr err;
  };
  // The value alone fills the longest allowed line, so with "v=" in front the line is two
  // characters over.
  const std::string long_value(kVudRegistryScriptMaxLine, 'v');
  std::string deep_path;
  // The "<=" makes one path component more than the allowed depth.
  for (uint32_t i = 0; i <= kVudRegistryScriptMaxDepth; ++i) deep_path += "/d";
  const std::string long_line = "+/n\nv=" + long_value;
  const std::string deep_line = "+" + deep_path;
  // A plain revision needs the "0x" prefix, must not be zero and must fit 32 bits; 0x100000000 is
  // one past the largest. In the value:mask form a zero on either side is refused, as is text
  // after the mask. Only the over-long node name answers kErrNoSpace, the same code that creating
  // such a node directly gives.
  const Case cases[] = {
      {"no_equals_sign", kErrInvalidArg},
      {"?x 0x1", kErrInvalidArg},
      {"?+ 0x0", kErrInvalidArg},
      {"?+ 16", kErrInvalidArg},  // list values carry "0x"
      {"?+ 0x10 0xZZ", kErrInvalidArg},
      {"?+ 0x100000000", kErrInvalidArg},
      {"?+ 0:0xF00", kErrInvalidArg},
      {"?+ 0x100:0", kErrInvalidArg},
      {"?+ 0x100:0xF00 junk", kErrInvalidArg},
      {"?- -1:0x1", kErrInvalidArg},
      {"&+ five", kErrInvalidArg},
      {"&+ 5,6", kErrInvalidArg},
      {"&x 5", kErrInvalidArg},
      {long_line.c_str(), kErrInvalidArg},
      {deep_line.c_str(), kErrInvalidArg},
      {"+/abcdefghijklmnopqrstuvwxyz0123456", kErrNoSpace},  // a 32-character name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bad_line).substr(0, 40));
    Clear();
    // "/kept" is complete before the bad line, "/pending" is still the current node when it
    // arrives, and "/after" shows whether parsing went on past it.
    const std::string script =
        std::string("+/kept\nx=1\n+/pending\np=1\n") + c.bad_line + "\n+/after\ny=2\n";
    EXPECT_EQ(Parse(script), c.err);
    EXPECT_EQ(Value("/kept", "x"), "1");
    EXPECT_EQ(Value("/after", "y"), "<no node>");
  }

  // A property before any node command; a new node cut short by an error
  // is dropped.
  Clear();
  EXPECT_EQ(Parse("x=1\n"), kErrInvalidArg);
  EXPECT_EQ(Parse("+/new\na=1\nbroken\n"), kErrInvalidArg);
  EXPECT_EQ(Value("/new", "a"), "<no node>");
  // A length bound keeps the parser inside text without a NUL.
  const char unterminated[] = {'+', '/', 'a', '\n', 'k', '=', '1'};
  VudRegistryScriptParser parser;
  // Five bytes end right after "k", although "=1" follows in the array. Success here would mean
  // the parser had read beyond its bound.
  EXPECT_EQ(parser.ParseRegScript(unterminated, 5), kErrInvalidArg);  // "k" without "="
  VudRegistryScriptParser whole;
  // All seven bytes make a valid script: the last line may end at the bound with neither a newline
  // nor a NUL.
  EXPECT_EQ(whole.ParseRegScript(unterminated, sizeof(unterminated)), kErrNone);
  EXPECT_EQ(Value("/a", "k"), "1");
}

TEST_F(VudRegistryScriptTest, EventsComeOncePerChange) {
  std::vector<std::string> events;
  // The lambda captures nothing, so it converts to the plain function pointer the listener takes;
  // the event list travels through ctx. Each entry reads subtype:path, then the property name for
  // a change, or "=" and the rate for a new node that has one.
  auto record = [](void* ctx, VudRegistryEvent* e) {
    std::string text = std::to_string(e->subtype()) + ":" + e->path();
    if (e->subtype() == kVudRegistryPropModified) text += std::string(":") + e->prop_name();
    // A new node's properties are in place when it is announced.
    if (e->subtype() == kVudRegistryNodeAdded) {
      VudRegistryPropValue v;
      if (e->node()->GetPropValue("rate", &v) == kErrNone) text += std::string("=") + v.Get();
    }
    static_cast<std::vector<std::string>*>(ctx)->push_back(text);
  };
  reffed_ptr<VudRegistryNode> settings;
  // Made before the listener is registered, so its own creation is not among the recorded events.
  ASSERT_EQ(VudRegistryMgr::AddNodeWithPath("/settings", &settings), kErrNone);
  reffed_ptr<VudRegistryMgr::VudRegistryEventListener> l;
  VudRegistryMgr::RegisterEventListener(
      &l, "/",
      kVudRegistryMaskNodeAdded | kVudRegistryMaskPropModified | kVudRegistryMaskDescendants,
      record, &events, nullptr);
  ASSERT_TRUE(l);
  // "/settings" exists, so each of its properties gives a change event. The nodes under "/dev" are
  // new and give one added event each: "rate" is already readable when "/dev/mag/0" is announced
  // and causes no change event of its own.
  ASSERT_EQ(Parse("+/settings\na=1\nb=2\n+/dev/mag/0\nrate=25\n"), kErrNone);
  EXPECT_EQ(events, (std::vector<std::string>{"3:/settings:a", "3:/settings:b", "1:/dev",
                                              "1:/dev/mag", "1:/dev/mag/0=25"}));
}

TEST_F(VudRegistryScriptTest, ProducerRefusesTextThatWouldNotReadBack) {
  // Each pair would read back as something else. A newline in a value would start a node command,
  // " #" would start a comment, and outer blanks would be trimmed. The name "a=b" with value "1"
  // would return as "a" with "b=1", and "+x" would be taken for a node command.
  const char* const bad[][2] = {
      {"v", "1\n+/injected"},
      {"v", "1 # not a comment"},
      {"v", "trailing "},
      {"a=b", "1"},
      {"+x", "1"},
      {" lead", "1"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b[0]);
    Clear();
    reffed_ptr<VudRegistryNode> node;
    ASSERT_EQ(VudRegistryMgr::AddNodeWithPath("/n", &node), kErrNone);
    // The tree itself accepts these names and values; the refusal comes only when they are to be
    // written as script text.
    ASSERT_EQ(node->SetProp(b[0], b[1], false), kErrNone);
    VudString out;
    EXPECT_EQ(VudRegistryScriptProducer::ProduceRegScript(node.get(), &out), kErrInvalidValue);
  }
  Clear();
  reffed_ptr<VudRegistryNode> node;
  // Node names are held to the same rule: "#" is allowed in the tree but cannot be produced.
  ASSERT_EQ(VudRegistryMgr::AddNodeWithPath("/odd#name", &node), kErrNone);
  VudString out;
  EXPECT_EQ(VudRegistryScriptProducer::ProduceRegScript(node.get(), &out), kErrInvalidValue);
}

// Counts the built-in script's lines by kind.
struct ScriptShape {
  // Each line adds to `lines` and to exactly one of the other counters, so those four always sum
  // to `lines`.
  size_t lines = 0, nodes = 0, props = 0, empty = 0, other = 0;
  explicit ScriptShape(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size()) {
      const size_t nl = text.find('\n', pos);
      // On a last line without a newline, nl is npos and the length is huge; substr cuts it to
      // what is left. For "+/a\nk=1" the loop sees "+/a", then "k=1", and stops with two lines.
      const std::string line = text.substr(pos, nl - pos);
      ++lines;
      // The order of the tests matters: a line starting with "+" counts as a node even if it
      // contains "=". A line with "=" counts as a property only if none of "#", "?" and "&"
      // appears anywhere in it.
      if (line.empty())
        ++empty;
      else if (line[0] == '+')
        ++nodes;
      else if (line.find('=') != std::string::npos &&
               line.find_first_of("#?&") == std::string::npos)
        ++props;
      else
        ++other;
      if (nl == std::string::npos) break;
      pos = nl + 1;
    }
  }
};

TEST_F(VudRegistryScriptTest, BuiltInRegistryHasItsShapeAndTheBoardsBusSettings) {
  const std::string text = vud_registry::kVudRegistry;
  // kVudRegistrySize counts the terminating NUL, which the string's size does not.
  EXPECT_EQ(text.size() + 1, vud_registry::kVudRegistrySize);
  EXPECT_EQ(text.back(), '\n');
  // Node commands, property lines and the empty lines between its parts;
  // no conditions, no comments.
  const ScriptShape shape(text.substr(0, text.size() - 1));
  EXPECT_EQ(shape.lines, shape.nodes + shape.props + shape.empty);
  EXPECT_GT(shape.nodes, 300u);
  EXPECT_EQ(shape.empty, 22u);
  EXPECT_EQ(shape.other, 0u);

  VudRegistryScriptParser parser;
  ASSERT_EQ(parser.ParseRegScript(vud_registry::kVudRegistry), kErrNone);
  // Besides the bus name and frequency, each row checks one further numeric property of its
  // choice, named by `key`.
  struct Bus {
    const char* node;
    const char* bus_name;
    unsigned freq;
    const char* key;
    unsigned value;
  };
  const Bus buses[] = {
      {"/dev/afe4510/0", "vek_spi_1", 24000000, "interrupt_base_mask", 0xFF},
      {"/dev/lsm6dsv256x/0", "vek_spi_4", 8000000, "intr_id_2", 2},
      {"/dev/tcs3701/0", "vek_i2c_12", 400000, "bus_addr", 0x39},
      {"/dev/tmp11x/0/0", "vek_i2c_12", 400000, "bus_addr", 0x48},
      {"/dev/tmp11x/0/1", "vek_i2c_12", 400000, "bus_addr", 0x4A},
      {"/dev/mmc3630/0/0", "vek_i2c_12", 400000, "bus_addr", 0x30},
      {"/dev/mmc3630/0/1", "vek_i2c_12", 400000, "intr_id", 5},
      {"/dev/cdpb22/0", "vek_i2c_12", 400000, "bus_addr", 0x77},
      {"/dev/pac1934/0", "vek_i2c_5", 400000, "bus_addr", 0x1D},
      {"/dev/pac1934/1", "vek_i2c_5", 400000, "bus_addr", 0x1E},
  };
  for (const Bus& b : buses) {
    SCOPED_TRACE(b.node);
    reffed_ptr<VudRegistryNode> node;
    ASSERT_EQ(VudRegistryMgr::FindNodeByPath(b.node, &node), kErrNone);
    EXPECT_EQ(Value(b.node, "bus_name"), b.bus_name);
    unsigned v = 0;
    ASSERT_EQ(node->GetPropValue("bus_freq_hz", &v), kErrNone);
    EXPECT_EQ(v, b.freq);
    ASSERT_EQ(node->GetPropValue(b.key, &v), kErrNone);
    EXPECT_EQ(v, b.value);
  }
  // Comparing the produced text fixes the order of the settings as well as their values, and shows
  // that the node has no children.
  EXPECT_EQ(Produce("/settings"),
            "+/settings\nwrist_orientation=0\ncharger_online=0\nenable_od_control=1\n"
            "enable_charger_control=1\nbedtime_mode=0\ntheater_mode=0\nttw_sensitivity_mode=0\n");
  EXPECT_EQ(Value("/vsc", "fusion_imu_period"), "10000000");
  EXPECT_EQ(Value("/sensor_config", "min_min_delay_ns"), "1000000");
  EXPECT_EQ(Value("/logging", "battery_monitor"), "0");
  // A node without properties or children is still produced, as its bare command line.
  EXPECT_EQ(Produce("/dev/pmx7300/0"), "+/dev/pmx7300/0\n");
  // The power monitors' defaults: forced slow at 8 per second.
  for (const char* monitor : {"/dev/pac1934/0", "/dev/pac1934/1"}) {
    EXPECT_EQ(Value(monitor, "is_forced_slow"), "1");
    EXPECT_EQ(Value(monitor, "rail_rate_hz"), "8");
  }
  EXPECT_EQ(Value("/dev/pac1934/0", "sns_res_mOhm"), "20 500 10 50");
  EXPECT_EQ(Value("/dev/pac1934/1/power", "priority"), "1");
  EXPECT_EQ(Value("/", "loaded"), "<no prop>");
  int orientation[3] = {};
  reffed_ptr<VudRegistryNode> imu;
  ASSERT_EQ(VudRegistryMgr::FindNodeByPath("/dev/lsm6dsv256x/0", &imu), kErrNone);
  ASSERT_EQ(imu->GetPropArray("orientation_transform", 3, orientation), kErrNone);
  EXPECT_EQ(orientation[0], -2);
  // "Continuous EDA" gives two values: its calibration golden value is a
  // 2 x 2 identity and a bias of two.
  float ceda[6] = {};
  reffed_ptr<VudRegistryNode> ceda_node;
  ASSERT_EQ(VudRegistryMgr::FindNodeByPath("/algo/ceda", &ceda_node), kErrNone);
  // Reading six numbers would also succeed if the property held more, so the text comparison below
  // is what fixes the count at exactly six.
  ASSERT_EQ(ceda_node->GetPropArray("fac_cal_transform", 6, ceda), kErrNone);
  EXPECT_EQ(Value("/algo/ceda", "fac_cal_transform"), "1 0 0 1 0 0");

  reffed_ptr<VudRegistryNode> ops;
  ASSERT_EQ(VudRegistryMgr::FindNodeByPath("/ops", &ops), kErrNone);
  VudVector<reffed_ptr<VudRegistryNode>> op_list;
  ASSERT_EQ(ops->GetChildList(&op_list), kErrNone);
  EXPECT_EQ(op_list.size(), 18u);  // "defaults" and 17 operations

  // The whole registry reads back as itself.
  const std::string produced = Produce();
  // Emptying the tree first makes sure that the second text comes from the parse alone.
  Clear();
  ASSERT_EQ(Parse(produced), kErrNone);
  EXPECT_EQ(Produce(), produced);
}

// The registry server's script requests.
class VudRegistryScriptServerTest : public VudRegistryScriptTest {
 protected:
  // Wraps a finished payload as a byte vector inside a request addressed to the registry server's
  // handle, delivers it and settles before looking for the response. The payload must be finished
  // by the caller, since FlatBuffers gives no buffer pointer before that.
  const VudMsgResp* Request(int32_t type, flatbuffers::FlatBufferBuilder& payload) {
    flatbuffers::FlatBufferBuilder req(256);
    auto d = req.CreateVector(payload.GetBufferPointer(), payload.GetSize());
    req.Finish(CreateVudMsgReq(
        req, type, 9, static_cast<int32_t>(VudRegistryMgr::Instance()->server()->handle()), d));
    transport_->Deliver(req.GetBufferPointer(), req.GetSize());
    Settle();
    return transport_->OnlyResponse();
  }
  // The extra element is the terminating NUL, which the server requires: a text without it is
  // answered with InvalidMsg.
  static flatbuffers::Offset<flatbuffers::Vector<int8_t>> Text(flatbuffers::FlatBufferBuilder& fbb,
                                                               const std::string& s) {
    return fbb.CreateVector(reinterpret_cast<const int8_t*>(s.c_str()), s.size() + 1);
  }
  const VudMsgResp* Load(const std::string& script, uint32_t cdt, uint32_t mlb) {
    flatbuffers::FlatBufferBuilder fbb;
    // Text runs as an argument, before the table is started. FlatBuffers does not allow a vector
    // to be built while a table is open.
    fbb.Finish(CreateVudMsgRegistryLoadScriptReq(fbb, Text(fbb, script), cdt, mlb));
    return Request(kVudReqRegistryLoadScript, fbb);
  }
  // The produced script of the subtree at `path` (27), or of its node `n`
  // (40), or the error in angle brackets.
  std::string ProduceReq(const char* path, int64_t n = -1) {
    flatbuffers::FlatBufferBuilder fbb;
    if (n < 0) {
      fbb.Finish(CreateVudMsgRegistryProdScriptReq(fbb, Text(fbb, path)));
    } else {
      fbb.Finish(
          CreateVudMsgRegistryProdScriptNodeReq(fbb, Text(fbb, path), static_cast<uint32_t>(n)));
    }
    const int32_t type = n < 0 ? kVudReqRegistryProdScript : kVudReqRegistryProdScriptNode;
    const VudMsgResp* resp = Request(type, fbb);
    if (resp == nullptr) return "<no response>";
    // The error number becomes part of the returned text, so a test can compare success and
    // failure alike; a missing path reads "<7>".
    if (resp->err() != VudMsgReqErr::None)
      return "<" + std::to_string(static_cast<int>(resp->err())) + ">";
    EXPECT_EQ(resp->resp_type(), type);
    // Both answers carry one text field in the same place.
    const VudMsgRegistryProdScriptResp* prod = nullptr;
    EXPECT_EQ(VudMsgGet(resp->data(), &prod), kErrNone);
    if (prod == nullptr || prod->script() == nullptr) return "<no script>";
    // The final NUL is checked because the next line reads the bytes as a C string.
    EXPECT_EQ(prod->script()->Get(prod->script()->size() - 1), 0);
    return reinterpret_cast<const char*>(prod->script()->data());
  }

  reffed_ptr<RecordingTransport> transport_ = AdoptRef(new RecordingTransport());
};

TEST_F(VudRegistryScriptServerTest, LoadsScriptsForTheNamedDevice) {
  // The revision 0x20 matches, so gain is set; board 8 does not match 7, so bias is skipped.
  // Conditions therefore govern property lines too, even when the node command stands before them.
  const VudMsgResp* resp = Load("+/cal\n?+ 0x20\ngain=3\n&+ 7\nbias=1\n", 0x20, 8);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->err(), VudMsgReqErr::None);
  EXPECT_EQ(resp->resp_type(), kVudReqRegistryLoadScript);
  // The request stores its revision and board in the parser's static state, where they remain
  // after the load.
  EXPECT_EQ(VudRegistryScriptParser::GetDevCdtInfo(), 0x20u);
  EXPECT_EQ(VudRegistryScriptParser::GetDevMlbInfo(), 8u);
  EXPECT_EQ(Value("/cal", "gain"), "3");
  EXPECT_EQ(Value("/cal", "bias"), "<no prop>");  // board 8 is not listed

  resp = Load("+/cal\ngain=4\nbroken\n", 0, 0);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->err(), VudMsgReqErr::InvalidArg);
  // "/cal" existed before this load, so the value set ahead of the bad line stays. A node new to
  // the script would have been dropped.
  EXPECT_EQ(Value("/cal", "gain"), "4");

  // A script without its NUL is refused before parsing.
  flatbuffers::FlatBufferBuilder fbb;
  const int8_t raw[] = {'+', '/', 'x'};
  fbb.Finish(CreateVudMsgRegistryLoadScriptReq(fbb, fbb.CreateVector(raw, 3)));
  resp = Request(kVudReqRegistryLoadScript, fbb);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->err(), VudMsgReqErr::InvalidMsg);
}

TEST_F(VudRegistryScriptServerTest, ProducesSubtreesWithThePersistCallbacks) {
  ASSERT_EQ(Parse("+/dev/a\nx=1\n+/dev/a/b\ny=2\n"), kErrNone);
  EXPECT_EQ(ProduceReq("/dev/a"), "+/dev/a\nx=1\n\n+/dev/a/b\ny=2\n");
  EXPECT_EQ(ProduceReq("/dev/zz"), "<7>");

  // "/persist" is made for the request when missing; callbacks fill it.
  auto persist = [](void* ctx, VudRegistryNode* node) {
    ++*static_cast<int*>(ctx);
    (void)node->SetProp("cal_offset", "12", false);
  };
  int calls = 0;
  ASSERT_EQ(VudRegistryMgr::RegisterProdScriptCallback(persist, &calls), kErrNone);
  EXPECT_EQ(ProduceReq("/persist"), "+/persist\ncal_offset=12\n");
  EXPECT_EQ(calls, 1);
  reffed_ptr<VudRegistryNode> none;
  // The node made for the request is gone again once the response is sent.
  EXPECT_EQ(VudRegistryMgr::FindNodeByPath("/persist", &none), kErrNotFound);

  // One node per request, without the callbacks; past the end it is empty.
  EXPECT_EQ(ProduceReq("/dev", 1), "+/dev/a\nx=1\n");
  // The index counts from the requested node itself: "/dev" is 0, "/dev/a" is 1, "/dev/a/b" is 2,
  // and 3 is past the end.
  EXPECT_EQ(ProduceReq("/dev", 2), "+/dev/a/b\ny=2\n");
  EXPECT_EQ(ProduceReq("/dev", 3), "");
  // The node is again made for the request but stays bare, as this request type does not run the
  // callbacks; the count below stays at 1.
  EXPECT_EQ(ProduceReq("/persist", 0), "+/persist\n");
  EXPECT_EQ(calls, 1);
  // The callback was registered with the address of the local `calls`, so it must be gone before
  // the test returns.
  VudRegistryMgr::UnregisterProdScriptCallback(persist);
}

}  // namespace
}  // namespace vud
