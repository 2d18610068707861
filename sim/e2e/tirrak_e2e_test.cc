// Low SpO2 end to end: the firmware's host image (with its built-in
// low-SpO2 nanoapp) and the link driver run as two processes; an
// application-processor program (tirrak_host_client) enables the nanoapp
// through "ChreMsg" as its host client, asks its status and decodes the
// acknowledgement and the TirrakStatusEvent.

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "e2e_processes.h"
#include "vek/shared/nanoapp_ids.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

class TirrakE2eTest : public SimulatedWatchTest {};

TEST_F(TirrakE2eTest, AHostClientEnablesTheNanoappAndReadsItsStatus) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  // The built-in nanoapps start after the context hub's other start-up
  // work: a message sent before the nanoapp runs finds none.
  ASSERT_TRUE(WaitForOutput("assigned to app ID " + AppIdText(nanoapp_ids::kTirrak), 30s))
      << Output();
  std::this_thread::sleep_for(1s);

  auto client =
      std::async(std::launch::async, [this] { return RunProgram(VEK_TIRRAK_HOST_CLIENT, "60"); });
  ASSERT_TRUE(WaitForOutput("Received enable request from host client 66", 30s)) << Output();
  ASSERT_EQ(client.wait_for(70s), std::future_status::ready);
  auto [status, output] = client.get();
  EXPECT_EQ(status, 0) << output << Output();
  EXPECT_NE(output.find("enabled\n"), std::string::npos) << output;
  EXPECT_EQ(output.find("cannot decode"), std::string::npos) << output;
  EXPECT_NE(output.find("status: algo_version=202510060 enabled=1 on_wrist="), std::string::npos)
      << output;
  EXPECT_NE(output.find("time=present"), std::string::npos) << output;
  EXPECT_TRUE(WaitForOutput("Received status request from host client 66", 1s)) << Output();
}

}  // namespace
}  // namespace vek::e2e
