// Address label requests against the kernel's table, read back with
// ip -6 addrlabel.

#include "ifmx/AddrlabelHelper.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "ifmx/LogMgr.h"
#include "kernel_namespace_fixture.h"

namespace Ifmx {
namespace {

using testing::run;

// Builds an IPv6 socket address from text, with port, flow and scope left at zero.
struct sockaddr_storage v6(const char* text) {
  struct sockaddr_storage ss {};
  auto* in6 = reinterpret_cast<struct sockaddr_in6*>(&ss);
  in6->sin6_family = AF_INET6;
  inet_pton(AF_INET6, text, &in6->sin6_addr);
  return ss;
}

// The tests pass interface index 7 to the helpers and expect "dev v0" in the listing, so they
// depend on v0 having index 7 in the fixture's namespace.
class AddrlabelKernelTest : public testing::KernelNamespaceTest {
 protected:
  // Sets up entries with the ip tool rather than addrlabelAdd(), so the generate and purge tests
  // don't depend on the code for adding. It returns void because ASSERT_EQ needs that; empty
  // output from the tool counts as success.
  static void addLabel(const std::string& prefix, uint32_t label) {
    ASSERT_EQ(
        run("ip -6 addrlabel add prefix " + prefix + " dev v0 label " + std::to_string(label)), "");
  }
  // Plain substring search over the whole listing, so an entry can be given with or without its
  // device and label.
  static bool listed(const std::string& entry) {
    return run("ip -6 addrlabel list").find(entry) != std::string::npos;
  }
};

TEST_F(AddrlabelKernelTest, AddAndDeleteOneEntry) {
  struct sockaddr_storage prefix = v6("2001:db8:40::");
  ASSERT_EQ(addrlabelAdd(&prefix, 48, 30, 7), 0);
  EXPECT_TRUE(listed("prefix 2001:db8:40::/48 dev v0 label 30"));
  // Exclusive create: the same entry again is refused.
  EXPECT_EQ(addrlabelAdd(&prefix, 48, 30, 7), -1);
  ASSERT_EQ(addrlabelDel(&prefix, 48, 30, 7), 0);
  EXPECT_FALSE(listed("2001:db8:40::/48"));
  // The entry is already gone, so the kernel refuses the second delete and the helper returns -1.
  EXPECT_EQ(addrlabelDel(&prefix, 48, 30, 7), -1);
  EXPECT_TRUE(LogMgr::contains("modifying address label failed"));
  // A zeroed storage has family 0, which is rejected before a socket is opened.
  struct sockaddr_storage unspec {};
  EXPECT_EQ(addrlabelAdd(&unspec, 48, 30, 7), -1);
  EXPECT_TRUE(LogMgr::contains("addrlabelModify(): invalid addr family 0"));
}

TEST_F(AddrlabelKernelTest, GeneratedLabelFillsTheFirstGapAboveTwenty) {
  uint32_t label = 0;
  ASSERT_EQ(addrlabelGenerate(AF_INET6, true, &label), 0);
  EXPECT_EQ(label, 1U);
  // The family is checked when fixed is false, and the call fails before it asks the kernel.
  EXPECT_EQ(addrlabelGenerate(AF_UNIX, false, &label), -1);

  // The kernel's own labels are all below 20: an empty table of ours.
  ASSERT_EQ(addrlabelGenerate(AF_INET6, false, &label), 0);
  // With no label above 20 the result is 20 plus a random number, so just the lower bound can be
  // tested.
  EXPECT_GE(label, 20U);

  addLabel("2001:db8:21::/48", 21);  // in use with the kernel's 5: {5, 21}
  ASSERT_EQ(addrlabelGenerate(AF_INET6, false, &label), 0);
  // 21 is at least two above the label before it, so the result is 21 - 1.
  EXPECT_EQ(label, 20U);

  addLabel("2001:db8:20::/48", 20);
  addLabel("2001:db8:22::/48", 22);  // {20, 21, 22}: no gap
  ASSERT_EQ(addrlabelGenerate(AF_INET6, false, &label), 0);
  // The labels run on without a gap, so the random part is added to the last one, 22.
  EXPECT_GE(label, 22U);
}

TEST_F(AddrlabelKernelTest, GeneratedLabelBelowALoneLargeOne) {
  addLabel("2001:db8:100::/48", 100);
  uint32_t label = 0;
  ASSERT_EQ(addrlabelGenerate(AF_INET6, false, &label), 0);
  // The label comes from the top of the gap, next to 100, not from its bottom at 20.
  EXPECT_EQ(label, 99U);
}

TEST_F(AddrlabelKernelTest, PurgeRemovesTheAddressAndItsLabelSharers) {
  addLabel("2001:db8:1::/64", 25);
  addLabel("2001:db8:2::/64", 25);
  addLabel("2001:db8:3::/64", 25);
  addLabel("2001:db8:4::/64", 26);
  addLabel("2001:db8:5::/56", 25);  // another prefix length: not this one's
  // A host address inside the first /64, not the prefix itself: the purge has to find the entry
  // through the kernel's lookup and match it on the first 8 bytes. The entries for 2001:db8:2::
  // and 2001:db8:3:: then go by their label, 25.
  struct sockaddr_storage addr = v6("2001:db8:1::5");
  ASSERT_EQ(addrlabelPurge(&addr, 64, 7), 0);
  EXPECT_FALSE(listed("2001:db8:1::/64"));
  EXPECT_FALSE(listed("2001:db8:2::/64"));
  EXPECT_FALSE(listed("2001:db8:3::/64"));
  EXPECT_TRUE(listed("prefix 2001:db8:4::/64 dev v0 label 26"));
  EXPECT_TRUE(listed("prefix 2001:db8:5::/56 dev v0 label 25"));
}

TEST_F(AddrlabelKernelTest, PurgeLeavesLabelsItDoesNotHandOut) {
  addLabel("2001:db8:7::/64", 7);
  addLabel("2001:db8:8::/64", 7);
  struct sockaddr_storage addr = v6("2001:db8:7::1");
  // Label 7 is neither 1 nor at least 20, so the purge returns 0 before its dump and even the
  // entry covering the address stays.
  ASSERT_EQ(addrlabelPurge(&addr, 64, 7), 0);
  EXPECT_TRUE(listed("prefix 2001:db8:7::/64 dev v0 label 7"));
  EXPECT_TRUE(listed("prefix 2001:db8:8::/64 dev v0 label 7"));
  struct sockaddr_storage unspec {};
  EXPECT_EQ(addrlabelPurge(&unspec, 64, 7), -1);
}

}  // namespace
}  // namespace Ifmx
