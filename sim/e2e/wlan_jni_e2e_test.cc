// The WLAN data client end to end: the Java client program (on a Java VM,
// with libwlan_client_jni) and the IWLAN service stand-in as two processes
// over Binder; a data call set up, the service's death reported to Java,
// and the call set up again once the service is back.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "e2e_processes.h"
#include "pathroot/pathroot.h"

namespace {

using vek::e2e::PipedProcess;

TEST(WlanJniE2eTest, JavaClientSetsUpADataCallAndOutlivesTheService) {
  vek::pathroot::TempRoot root("wlan_jni_e2e");
  std::optional<PipedProcess> service;
  service.emplace(FAKE_IWLAN, root.path());
  ASSERT_TRUE(service->started());
  PipedProcess client(IWLAN_CLIENT, root.path());
  ASSERT_TRUE(client.started());

  size_t at =
      client.WaitFor("setupDataCallResponse type=0 serial=1 error=0 cause=0 retry=-1 cid=1 0\n");
  ASSERT_NE(at, std::string::npos) << client.output();

  service.reset();  // killed: Java hears the death
  at = client.WaitFor("aidlServiceDied 0\n", at);
  ASSERT_NE(at, std::string::npos) << client.output();

  // Back: the event thread binds again and a new setup succeeds.
  service.emplace(FAKE_IWLAN, root.path());
  ASSERT_TRUE(service->started());
  EXPECT_NE(client.WaitFor("error=0 cause=0 retry=-1 cid=1 0\n", at), std::string::npos)
      << client.output();
  EXPECT_NE(client.WaitFor("done\n", at), std::string::npos) << client.output();
  vek::e2e::ExpectNoSanitizerReports(client.output(), "iwlan_java_client");
}

}  // namespace
