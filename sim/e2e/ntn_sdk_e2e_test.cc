// The satellite SDK end to end: a C client linking libovms_ntnsatellite_sdk
// and the satellite service stand-in as two processes over Binder.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "e2e_processes.h"
#include "pathroot/pathroot.h"

namespace {

using vek::e2e::PipedProcess;

// A command's standard output for `input` on standard input.
std::string Filter(const std::string& command, const std::string& input) {
  // Both names are fixed, so each call overwrites the last one's files and calls must not overlap;
  // the result is returned as a string, which later calls leave intact.
  std::string in_path = vek::pathroot::Resolve("/tmp/protoc_input.txt");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the shell command reads it.
  std::ofstream(in_path) << input;
  std::string out_path = vek::pathroot::Resolve("/tmp/protoc_output.bin");
  EXPECT_EQ(std::system((command + " < " + in_path + " > " + out_path).c_str()), 0) << command;
  return vek::e2e::ReadFile(out_path);
}

TEST(NtnSdkE2eTest, ClientRegistersThroughTheServiceAndHearsItDie) {
  vek::pathroot::TempRoot root("ntn_sdk_e2e");
  // An ofstream creates no directories, so the one Filter writes to has to exist before its first
  // call.
  ASSERT_TRUE(vek::pathroot::MakeParentDirs("/tmp/x"));
  ASSERT_TRUE(vek::pathroot::MakeParentDirs("/vendor/etc/vintf/declared_instances"));
  std::ofstream(vek::pathroot::Resolve("/vendor/etc/vintf/declared_instances"))
      << "vendor.ovt.data.ntn.IOvmsSatelliteService/default\n";
  const std::string protoc = std::string(NTN_PROTOC) + " -I" + NTN_PROTO_DIR + " " + NTN_PROTO_DIR +
                             "/ntn_satellite_sdk.proto";
  // The service's scripted answer to a registration.
  std::string answer =
      Filter(protoc + " --encode=NtnSatelliteSdkProto.RespMsg",
             "transaction_status_msg {transaction_id: 1, sat_status: SATELLITE_STATUS_SUCCESS}");
  // Filter reports a failed command without ending the test, so an empty result has to stop it
  // here.
  ASSERT_FALSE(answer.empty());
  ASSERT_TRUE(vek::pathroot::MakeParentDirs("/data/vendor/ntn_service/answers/register_msg.bin"));
  std::ofstream(vek::pathroot::Resolve("/data/vendor/ntn_service/answers/register_msg.bin"),
                std::ios::binary)
      << answer;

  // Held in an optional so that the service can be ended midway while the client, declared later,
  // lives on.
  std::optional<PipedProcess> service;
  service.emplace(NTN_SERVICE, root.path());
  ASSERT_TRUE(service->started());
  ASSERT_NE(service->WaitFor("ready\n"), std::string::npos) << service->output();
  PipedProcess client(NTN_CLIENT, root.path());
  ASSERT_TRUE(client.started());

  // The same id 1 runs through the whole exchange: returned to the client, logged and stored by
  // the service, and named in the answer encoded above, so this must be the client's first
  // transaction.
  ASSERT_NE(client.WaitFor("register returned 1\n"), std::string::npos) << client.output();
  ASSERT_NE(service->WaitFor("request 1 register_msg 1\n"), std::string::npos) << service->output();
  std::string decoded =
      Filter(protoc + " --decode=NtnSatelliteSdkProto.ReqMsg",
             vek::e2e::ReadFile(vek::pathroot::Resolve("/data/vendor/ntn_service/request_1.bin")));
  EXPECT_EQ(decoded, "register_msg {\n  transaction_id: 1\n}\n");
  // "worker" means the callback ran on a thread other than the client's main one.
  EXPECT_NE(client.WaitFor("transaction 1 status 0 on worker\n"), std::string::npos)
      << client.output();

  // Read before the reset, which leaves no process object to ask for output.
  vek::e2e::ExpectNoSanitizerReports(service->output(), "ntn_satellite_service");
  service.reset();  // killed: the client's SDK hears the death
  EXPECT_NE(client.WaitFor("service status 6 on worker\n"), std::string::npos) << client.output();
  // The client also finishes when its standard input closes, so this line alone would not show
  // that it heard the death; the status line before it does.
  EXPECT_NE(client.WaitFor("done\n"), std::string::npos);
  vek::e2e::ExpectNoSanitizerReports(client.output(), "ntn_sdk_client");
}

}  // namespace
