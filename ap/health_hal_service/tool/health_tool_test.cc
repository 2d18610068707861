// health_tool refuses bad arguments before it asks the service anything:
// under a root whose service manager knows no service, each bad line is
// named on the standard error and ends the tool with 2 at once (a tool that
// looked the service up first would wait for it).

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "gtest/gtest.h"
#include "pathroot/pathroot.h"

namespace {

struct ToolRun {
  int status = -1;
  std::string out;
};

ToolRun HealthTool(const std::string& args) {
  const std::string command = "VEK_SIM_ROOT=" + vek::pathroot::Root() + " " + VEK_HEALTH_TOOL +
                              " --wait-s 0 " + args + " 2>&1";
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) run.out += buffer;
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(HealthToolTest, BadArgumentsAreNamedBeforeTheServiceIsAsked) {
  vek::pathroot::TempRoot root("vek_health_tool_");
  struct Case {
    const char* args;
    const char* says;
  };
  for (const Case& c : {
           Case{"start HEART_RATE", "unknown metric HEART_RATE"},
           Case{"capabilities stop 20482", "unknown metric 20482"},
           Case{"start 65538", "unknown metric 65538"},
           Case{"start OEM_METRIC_DATA_TYPE_NIGHTTIME",
                "unknown metric OEM_METRIC_DATA_TYPE_NIGHTTIME"},
           Case{"start HEART_RATE_BPM --latency-ms -1", "negative latency -1 ms"},
           Case{"start HEART_RATE_BPM --latency-ms 1s", "--latency-ms needs a number"},
           Case{"start HEART_RATE_BPM --exercise JOGGING", "unknown exercise type JOGGING"},
           Case{"goal HEART_RATE_BPM", "goal needs a metric and a value"},
           Case{"wait -3", "wait needs a number of seconds"},
           Case{"track HEART_RATE_BPM", "unknown command track"},
           Case{"", "no command"},
       }) {
    const ToolRun run = HealthTool(c.args);
    EXPECT_EQ(run.status, 2) << c.args << "\n" << run.out;
    EXPECT_NE(run.out.find(std::string("health_tool: ") + c.says), std::string::npos)
        << c.args << "\n"
        << run.out;
  }
  // A good line asks the service, which is not there: a device-private
  // metric by the name the nanoapps give it is a good line too.
  for (const char* args :
       {"capabilities", "start OEM_METRIC_DATA_TYPE_NIGHTTIME_SPO2 --exercise NONE"}) {
    const ToolRun run = HealthTool(args);
    EXPECT_EQ(run.status, 1) << args << "\n" << run.out;
    EXPECT_NE(run.out.find("did not appear within 0 s"), std::string::npos) << run.out;
  }
}

}  // namespace
