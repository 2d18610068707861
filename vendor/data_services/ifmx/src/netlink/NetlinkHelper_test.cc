#include "ifmx/NetlinkHelper.h"

#include <gtest/gtest.h>
#include <linux/genetlink.h>
#include <linux/rtnetlink.h>

#include <cstring>

#include "ifmx/FakeNetlinkKernel.h"
#include "ifmx/LogMgr.h"

namespace Ifmx {
namespace {

using testing::Bytes;
using testing::doneMessage;
using testing::errorMessage;
using testing::FakeNetlinkKernel;
using testing::NetlinkBuilder;

uint32_t u32At(const Bytes& b, size_t offset) {
  uint32_t v;
  std::memcpy(&v, b.data() + offset, 4);
  return v;
}
uint16_t u16At(const Bytes& b, size_t offset) {
  uint16_t v;
  std::memcpy(&v, b.data() + offset, 2);
  return v;
}

struct Seen {
  std::vector<uint16_t> types;
  IfmxNetlinkQueryReturn verdict = IFMX_NETLINK_QUERY_CONTINUE;
};

IfmxNetlinkQueryReturn recordQuery(struct nlmsghdr* msg, void* ctx) {
  auto* seen = static_cast<Seen*>(ctx);
  seen->types.push_back(msg->nlmsg_type);
  return seen->verdict;
}

void recordDump(struct nlmsghdr* msg, void* ctx) {
  static_cast<Seen*>(ctx)->types.push_back(msg->nlmsg_type);
}

Bytes route(uint16_t flags = NLM_F_MULTI) {
  struct rtmsg rt {};
  return NetlinkBuilder(RTM_NEWROUTE, flags).payload(&rt, sizeof(rt)).attrU32(RTA_TABLE, 5).build();
}

class NetlinkMessageTest : public ::testing::Test {
 protected:
  void SetUp() override { LogMgr::clear(); }
  FakeNetlinkKernel kernel_;
};

TEST_F(NetlinkMessageTest, TransactWithoutAckReturnsAfterSendingAndReadsNothing) {
  kernel_.setHandler(
      [](int, const Bytes& request) { return std::vector<Bytes>{errorMessage(request, -EINVAL)}; });
  NetlinkMessage msg;
  msg.setNLMsgHeader(NETLINK_ROUTE, RTM_DELROUTE, NLM_F_REQUEST);
  EXPECT_EQ(msg.messageTransact(), 0);
  EXPECT_EQ(kernel_.sent().size(), 1U);
  EXPECT_EQ(msg.getKernelError(), 0);
}

TEST_F(NetlinkMessageTest, TransactReportsKernelErrorAndAck) {
  int32_t code = -EEXIST;
  kernel_.setHandler([&code](int, const Bytes& request) {
    // A message before the error message is passed over.
    return std::vector<Bytes>{testing::concat({route(0), errorMessage(request, code)})};
  });
  {
    NetlinkMessage msg;
    msg.setNLMsgHeader(NETLINK_ROUTE, RTM_NEWROUTE, NLM_F_REQUEST | NLM_F_ACK);
    EXPECT_EQ(msg.messageTransact(), -1);
    EXPECT_EQ(msg.getKernelError(), -EEXIST);
  }
  code = 0;
  NetlinkMessage msg;
  msg.setNLMsgHeader(NETLINK_ROUTE, RTM_NEWROUTE, NLM_F_REQUEST | NLM_F_ACK);
  EXPECT_EQ(msg.messageTransact(), 0);
  EXPECT_EQ(kernel_.socketsOpen(), 1);
}

TEST_F(NetlinkMessageTest, TransactWithoutErrorMessageOrReplyFails) {
  kernel_.setHandler([](int, const Bytes&) { return std::vector<Bytes>{route(0)}; });
  NetlinkMessage msg;
  msg.setNLMsgHeader(NETLINK_ROUTE, RTM_NEWROUTE, NLM_F_REQUEST | NLM_F_ACK);
  EXPECT_EQ(msg.messageTransact(), -1);
  EXPECT_TRUE(LogMgr::contains("messageTransact(): no NL ACK received from kernel"));
  kernel_.setHandler(nullptr);
  EXPECT_EQ(msg.messageTransact(), -1);
  EXPECT_TRUE(LogMgr::contains("receiving NL ACK from kernel failed"));
}

TEST_F(NetlinkMessageTest, QueryAnsweredByErrorZeroFailsWithKernelErrorZero) {
  kernel_.setHandler([](int, const Bytes& request) {
    return std::vector<Bytes>{testing::concat({errorMessage(request, 0), route()})};
  });
  NetlinkMessage msg;
  msg.setNLMsgHeader(NETLINK_ROUTE, RTM_GETROUTE, NLM_F_REQUEST);
  Seen seen;
  EXPECT_EQ(msg.messageQuery(recordQuery, &seen, false), -1);
  EXPECT_EQ(msg.getKernelError(), 0);
  EXPECT_TRUE(seen.types.empty());
}

TEST_F(NetlinkMessageTest, QueryStopsAtDoneAndHonoursResponseRequired) {
  kernel_.setHandler([](int, const Bytes&) {
    return std::vector<Bytes>{testing::concat({route(), route()}), route()};
  });
  struct Case {
    IfmxNetlinkQueryReturn verdict;
    bool required;
    int result;
    size_t calls;
  };
  for (const Case& c :
       {Case{IFMX_NETLINK_QUERY_CONTINUE, false, 0, 2},
        Case{IFMX_NETLINK_QUERY_CONTINUE, true, -1, 2}, Case{IFMX_NETLINK_QUERY_DONE, true, 0, 1},
        Case{IFMX_NETLINK_QUERY_FAILURE, false, -1, 1},
        Case{static_cast<IfmxNetlinkQueryReturn>(7), false, 0, 2}}) {
    NetlinkMessage msg;
    msg.setNLMsgHeader(NETLINK_ROUTE, RTM_GETROUTE, NLM_F_REQUEST);
    Seen seen;
    seen.verdict = c.verdict;
    EXPECT_EQ(msg.messageQuery(recordQuery, &seen, c.required), c.result);
    // Only the first datagram is read.
    EXPECT_EQ(seen.types.size(), c.calls);
  }
  NetlinkMessage msg;
  msg.setNLMsgHeader(NETLINK_ROUTE, RTM_GETROUTE, NLM_F_REQUEST);
  EXPECT_EQ(msg.messageQuery(), -1);
  EXPECT_TRUE(LogMgr::contains("attempting to query without valid callback"));
}

TEST_F(NetlinkMessageTest, DumpPassesErrorZeroOnAndEndsAtDone) {
  kernel_.setHandler([](int, const Bytes& request) {
    return std::vector<Bytes>{
        testing::concat({route(), errorMessage(request, 0)}),
        testing::concat({route(NLM_F_MULTI | NLM_F_DUMP_INTR), doneMessage()}), route()};
  });
  NetlinkMessage msg;
  msg.setNLMsgHeader(NETLINK_ROUTE, RTM_GETROUTE, NLM_F_REQUEST | NLM_F_DUMP);
  Seen seen;
  EXPECT_EQ(msg.messageDump(recordDump, &seen), 0);
  EXPECT_EQ(seen.types, (std::vector<uint16_t>{RTM_NEWROUTE, NLMSG_ERROR, RTM_NEWROUTE}));
  EXPECT_TRUE(LogMgr::contains("NL dump was interrupted"));
}

TEST_F(NetlinkMessageTest, DumpFailures) {
  struct Case {
    std::vector<Bytes> replies;
    const char* log;
    int kernelError;
  };
  Bytes request = NetlinkBuilder(RTM_GETROUTE, NLM_F_REQUEST | NLM_F_DUMP).build();
  Bytes shortDone = NetlinkBuilder(NLMSG_DONE, 0).build();
  Bytes shortError = NetlinkBuilder(NLMSG_ERROR, 0).payload("\0\0\0\0", 4).build();
  std::vector<Case> cases = {
      {{route(), errorMessage(request, -EPERM)}, "kernel reports errno [1, ", -EPERM},
      {{doneMessage(-ENOBUFS)}, "NL dump reports errno [105, ", 0},
      {{doneMessage(INT32_MIN)}, "NL dump reports errno [2147483647, ", 0},
      {{shortDone}, "invalid dump done message", 0},
      {{shortError}, "invalid NL ERR received", 0},
      {{route()}, "receiving NL dump failed", 0},
  };
  for (const Case& c : cases) {
    LogMgr::clear();
    kernel_.setHandler([&c](int, const Bytes&) { return c.replies; });
    NetlinkMessage msg;
    msg.setNLMsgHeader(NETLINK_ROUTE, RTM_GETROUTE, NLM_F_REQUEST | NLM_F_DUMP);
    Seen seen;
    EXPECT_EQ(msg.messageDump(recordDump, &seen), -1) << c.log;
    EXPECT_TRUE(LogMgr::contains(c.log)) << c.log;
    EXPECT_EQ(msg.getKernelError(), c.kernelError) << c.log;
  }
}

TEST_F(NetlinkMessageTest, NestedAttributeCoversItsMembersAndSendsOnlyItsHeader) {
  kernel_.ackEverything();
  NetlinkMessage msg;
  msg.setNLMsgHeader(NETLINK_ROUTE, RTM_NEWQDISC, NLM_F_REQUEST | NLM_F_ACK);
  struct tcmsg tc {};
  msg.addMsgPayload(sizeof(tc), &tc);
  msg.addNLAttribute(TCA_KIND, "prio");
  NetlinkNestHandle nest;
  msg.startNestedNLAttribute(TCA_OPTIONS, &nest);
  uint32_t a[1] = {0x11111111};
  uint32_t b[1] = {0x22222222};
  msg.addNLAttribute(1, 4, a);
  msg.addNLAttribute(2, 4, b);
  msg.endNestedNLAttribute(&nest);
  ASSERT_EQ(msg.messageTransact(), 0);
  const Bytes& sent = kernel_.sent().at(0).bytes;
  // header 16, tcmsg 20, "prio" 12, nest 4 + 2 x 8
  ASSERT_EQ(sent.size(), 16U + 20 + 12 + 20);
  EXPECT_EQ(u32At(sent, 0), sent.size());
  // "prio": data 5, length 9, rounded 12
  EXPECT_EQ(u16At(sent, 36), 9);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent.data() + 40)), "prio");
  EXPECT_EQ(u16At(sent, 48), 20);
  EXPECT_EQ(u16At(sent, 50), TCA_OPTIONS | NetlinkMessage::kNestedFlag);
  EXPECT_EQ(u16At(sent, 52), 8);
  EXPECT_EQ(u32At(sent, 56), 0x11111111U);
  EXPECT_EQ(u32At(sent, 64), 0x22222222U);

  NetlinkNestHandle bad{0, 99};
  msg.endNestedNLAttribute(&bad);
  EXPECT_TRUE(LogMgr::contains("invalid attribute handle 99"));
}

TEST_F(NetlinkMessageTest, NegativeLengthAppendsNothingAndResendIsIdentical) {
  kernel_.ackEverything();
  NetlinkMessage msg;
  msg.setNLMsgHeader(NETLINK_ROUTE, RTM_NEWLINK, NLM_F_REQUEST | NLM_F_ACK);
  uint8_t payload[3] = {1, 2, 3};
  msg.addMsgPayload(3, payload);
  msg.addNLAttribute(3, -1, payload);
  msg.addNLAttribute(4, static_cast<uint16_t>(0xBEEF));
  ASSERT_EQ(msg.messageTransact(), 0);
  ASSERT_EQ(msg.messageTransact(), 0);
  ASSERT_EQ(kernel_.sent().size(), 2U);
  EXPECT_EQ(kernel_.sent()[0].bytes, kernel_.sent()[1].bytes);
  EXPECT_EQ(kernel_.sent()[0].bytes.size(), 16U + 4 + 8);
  EXPECT_EQ(kernel_.socketsOpened(), 1);

  // A reused object sends exactly its current contents.
  msg.clearAttributes();
  msg.clearMsgPayload();
  ASSERT_EQ(msg.messageTransact(), 0);
  EXPECT_EQ(kernel_.sent()[2].bytes.size(), 16U);
}

TEST_F(NetlinkMessageTest, ExtendedAckTextIsLoggedCappedOrNot) {
  for (bool capped : {true, false}) {
    LogMgr::clear();
    kernel_.setHandler([capped](int, const Bytes& request) {
      return std::vector<Bytes>{errorMessage(request, -EINVAL, capped, "Unknown attribute")};
    });
    NetlinkMessage msg;
    msg.setNLMsgHeader(NETLINK_ROUTE, RTM_NEWLINK, NLM_F_REQUEST | NLM_F_ACK);
    uint32_t value = 7;
    msg.addNLAttribute(99, 4, &value);
    EXPECT_EQ(msg.messageTransact(), -1);
    EXPECT_EQ(msg.getKernelError(), -EINVAL);
    EXPECT_TRUE(LogMgr::contains("extack(): EXTACK reports Unknown attribute")) << capped;
  }
  // The text sits right after 36 bytes of a capped error message.
  Bytes capped = errorMessage(Bytes(24, 0), -EINVAL, true, "x");
  EXPECT_EQ(u16At(capped, 38), NLMSGERR_ATTR_MSG);
}

TEST_F(NetlinkMessageTest, ReplyLongerThanTheBufferIsSeenUpToIt) {
  // 4096 / 28 = 146 whole messages; the 147th is cut by the buffer's end.
  kernel_.setHandler([](int, const Bytes&) {
    std::vector<Bytes> messages;
    for (int i = 0; i < 180; ++i) {
      messages.push_back(route());
    }
    return std::vector<Bytes>{testing::concat(messages)};
  });
  NetlinkMessage msg;
  msg.setNLMsgHeader(NETLINK_ROUTE, RTM_GETROUTE, NLM_F_REQUEST);
  Seen seen;
  EXPECT_EQ(msg.messageQuery(recordQuery, &seen, false), 0);
  EXPECT_EQ(seen.types.size(), NetlinkMessage::kReceiveBufferSize / route().size());
}

TEST_F(NetlinkMessageTest, ParseAttributesKeepsLastOfATypeAndStopsAtBadLength) {
  Bytes run = NetlinkBuilder(0, 0)
                  .attrU32(3, 1)
                  .attrU32(3 | NLA_F_NESTED, 2)
                  .attrU32(9, 3)
                  .attrU32(2, 4)
                  .build();
  // Corrupt the last attribute's length beyond the run.
  run[16 + 24] = 0xFF;
  std::map<int, struct nlattr*> attrs;
  NetlinkMessage::parseAttributes(reinterpret_cast<struct nlattr*>(run.data() + 16), attrs,
                                  static_cast<unsigned>(run.size() - 16), 8);
  ASSERT_EQ(attrs.size(), 1U);
  EXPECT_EQ(u32At(run, static_cast<size_t>(reinterpret_cast<uint8_t*>(attrs[3]) - run.data()) + 4),
            2U);
}

TEST_F(NetlinkMessageTest, GenericFamilyIdFromTheControllerReply) {
  kernel_.setHandler([](int protocol, const Bytes& request) {
    EXPECT_EQ(protocol, NETLINK_GENERIC);
    EXPECT_EQ(u16At(request, 4), GENL_ID_CTRL);
    EXPECT_EQ(u16At(request, 6), NLM_F_REQUEST);
    EXPECT_EQ(request[16], CTRL_CMD_GETFAMILY);
    EXPECT_EQ(request[17], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(request.data() + 24)), "RMNET_WLAN");
    struct genlmsghdr genl {};
    uint16_t id = 0x2A;
    return std::vector<Bytes>{NetlinkBuilder(GENL_ID_CTRL, 0)
                                  .payload(&genl, sizeof(genl))
                                  .attrText(CTRL_ATTR_FAMILY_NAME, "RMNET_WLAN")
                                  .attr(CTRL_ATTR_FAMILY_ID, &id, sizeof(id))
                                  .build()};
  });
  std::string name = "RMNET_WLAN";
  uint16_t id = 0;
  EXPECT_EQ(queryGenericNetlinkFamily(name, 2, &id), 0);
  EXPECT_EQ(id, 0x2A);

  kernel_.setHandler([](int, const Bytes&) {
    struct genlmsghdr genl {};
    return std::vector<Bytes>{NetlinkBuilder(GENL_ID_CTRL, 0).payload(&genl, 4).build()};
  });
  EXPECT_EQ(queryGenericNetlinkFamily(name, 2, &id), -1);
  EXPECT_TRUE(LogMgr::contains("queryGenericNetlinkFamily(): Netlink query failed"));
}

}  // namespace
}  // namespace Ifmx
