// IPsec policies against the kernel, read back with ip xfrm policy.

#include "ifmx/XFRMHelper.h"

#include <gtest/gtest.h>

#include <string>

#include "ifmx/LogMgr.h"
#include "ifmx/SaRecord.h"
#include "kernel_namespace_fixture.h"

namespace Ifmx {
namespace {

using testing::run;

// Installs policies through the helper calls and compares them with the text that ip xfrm policy
// prints, so the kernel's own reading of each request is checked. Each test then removes its
// policies and expects an empty listing, which also shows that removal builds the same selector as
// the addition.
class XFRMPolicyKernelTest : public testing::KernelNamespaceTest {};

TEST_F(XFRMPolicyKernelTest, PoliciesCarrySelectorsAndTheTunnelTemplate) {
  auto record = testing::espTunnelRecord();
  std::string local = "10.0.0.2";
  std::string remote = "198.51.100.0/24";
  ASSERT_EQ(addXFRMPolicies(record, local, remote, 17, true), 0);
  // With false, one call installs both the in and the fwd policy, under the incoming SPI 0x1001.
  // The selector is given as source then destination, so the remote comes first.
  ASSERT_EQ(addXFRMPolicies(record, remote, local, 0, false), 0);
  std::string shown = run("ip xfrm policy");
  EXPECT_NE(shown.find("src 10.0.0.2/32 dst 198.51.100.0/24 proto udp \n"
                       "\tdir out priority 100 ptype main \n"
                       "\ttmpl src 10.0.0.2 dst 203.0.113.1\n"
                       "\t\tproto esp spi 0x00002002 reqid 0 mode tunnel\n"),
            std::string::npos)
      << shown;
  for (const char* dir : {"in", "fwd"}) {
    EXPECT_NE(shown.find(std::string("src 198.51.100.0/24 dst 10.0.0.2/32 \n\tdir ") + dir +
                         " priority 100 ptype main \n"
                         "\ttmpl src 203.0.113.1 dst 10.0.0.2\n"
                         "\t\tproto esp spi 0x00001001 reqid 0 mode tunnel\n"),
              std::string::npos)
        << dir << "\n"
        << shown;
  }
  ASSERT_EQ(removeXFRMPolicies(local, remote, 17, true), 0);
  ASSERT_EQ(removeXFRMPolicies(remote, local, 0, false), 0);
  EXPECT_EQ(run("ip xfrm policy"), "");
  // Unlike state removal, deleting a policy that is already gone is an error.
  EXPECT_EQ(removeXFRMPolicies(local, remote, 17, true), -1);
  EXPECT_TRUE(LogMgr::contains("removing outgoing XFRM policy failed"));
}

TEST_F(XFRMPolicyKernelTest, LinkLocalIcmpv6Bypass) {
  ASSERT_EQ(addXFRMPolicyEx(1), 0);
  // Compares the whole listing, so a template line or a second policy would fail it.
  EXPECT_EQ(run("ip xfrm policy"),
            "src ::/0 dst fe80::/64 proto ipv6-icmp \n\tdir out priority 10 ptype main \n");
  ASSERT_EQ(removeXFRMPolicyEx(1), 0);
  EXPECT_EQ(run("ip xfrm policy"), "");
}

}  // namespace
}  // namespace Ifmx
