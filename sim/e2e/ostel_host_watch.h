#pragma once

// The simulated watch for libostel's Java host: the firmware's host image,
// the link driver and the time sync that opens the MCU's render link, a
// face under the path root, and the Java host with its relay
// (ostel_relay) on the "Renderer" link.

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>

#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace vek::e2e {

class OstelHostWatchTest : public SimulatedWatchTest {
 protected:
  // The image, the driver and the time sync that opens the MCU's render
  // link; a face under the root.
  void StartWatch() {
    const std::filesystem::path faces = root_ / "data/vendor/faces";
    std::filesystem::create_directories(faces);
    std::ofstream(faces / "jni_face.svgml")
        << "<svg id='face' width='480' height='480'>"
           "<rect id='bg' x='0' y='0' width='480' height='480' fill='black'/>"
           "<circle id='ring' cx='240' cy='240' r='200' fill='none' stroke='white' "
           "stroke-width='8'/>"
           "<rect id='hand' x='234' y='60' width='12' height='180' fill='red'/>"
           "</svg>";
    StartFirmware(VEK_MCU_FIRMWARE);
    StartDriver(VEK_LINK_DRIVER);
    ASSERT_TRUE(WaitForNode("pellak"));
    ASSERT_TRUE(WaitForNode("pellak_render"));
    auto [status, output] = RunProgram(VEK_VUD_TOOL, "sync-time");
    for (int i = 0; i < 5 && status != 0; ++i)
      std::tie(status, output) = RunProgram(VEK_VUD_TOOL, "sync-time");
    ASSERT_EQ(status, 0) << output;
  }

  std::pair<int, std::string> RunHost() {
    const std::string args = std::string("-Xcheck:jni -Djava.library.path=") + OSTEL_LIBRARY_DIR +
                             " -cp " + OSTEL_JNI_CLASSES + " OffloadHost " + OSTEL_RELAY +
                             " /data/vendor/faces/jni_face.svgml";
    return RunProgram(OSTEL_JAVA, args);
  }
};

}  // namespace vek::e2e
