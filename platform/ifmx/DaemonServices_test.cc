// The daemon core's command facility and restart chain.

#include "ifmx/DaemonServices.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Ifmx {
namespace {

int runLine(const std::string& line) {
  SystemCallCommand command(line);
  const int status = CommandQueue::getInstance().enqueue(&command);
  command.cleanup();
  return status;
}

TEST(CommandQueueTest, LinesRunAsArgumentVectorsNeverThroughAShell) {
  char folder[] = "/tmp/ifmx_cmd_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string marker = std::string(folder) + "/made";
  // Shell syntax is passed to the program as plain arguments.
  EXPECT_EQ(runLine("echo x;touch " + marker), 0);
  EXPECT_EQ(runLine("echo $(touch " + marker + ")"), 0);
  struct stat info;
  EXPECT_NE(stat(marker.c_str(), &info), 0) << "no shell ran the lines";
  EXPECT_EQ(runLine("touch " + marker), 0);
  EXPECT_EQ(stat(marker.c_str(), &info), 0);
  EXPECT_EQ(runLine("false"), 1);
  EXPECT_EQ(runLine("no-such-program-here -A x"), 127);
  EXPECT_EQ(runLine("   "), 127);
  EXPECT_EQ(runLine("rm -r " + std::string(folder)), 0);

  const std::vector<std::string> recorded = CommandQueue::getInstance().recorded();
  ASSERT_GE(recorded.size(), 7u);
  EXPECT_EQ(recorded[recorded.size() - 3], "no-such-program-here -A x");
  EXPECT_EQ(CommandQueue::getInstance().enqueue(nullptr), -1);
}

TEST(CbChainTest, RestartChainReachesItsRegisteredBlocksInOrder) {
  std::vector<std::string> heard;
  auto hear = [&heard](_CbChainBlock* block, void* data) {
    const auto* words = static_cast<const uint32_t*>(data);
    heard.push_back(block->name + " " + std::to_string(words[0]) + " " + std::to_string(words[1]));
  };
  _CbChainBlock first{CbChain::SSR, hear};
  _CbChainBlock second{CbChain::SSR,
                       [&heard](_CbChainBlock*, void*) { heard.push_back("second"); }};
  _CbChainBlock other{"other", hear};
  CbChain::registerCb(&first, 1);
  CbChain::registerCb(&second, 1);
  CbChain::registerCb(&other, 1);
  uint32_t out_of_service[2] = {0, 1};
  CbChain::notify(CbChain::SSR, out_of_service);
  EXPECT_EQ(heard, (std::vector<std::string>{"SSR 0 1", "second"}));
  CbChain::unregisterCb(&first, 1);
  heard.clear();
  CbChain::notify(CbChain::SSR, out_of_service);
  EXPECT_EQ(heard, (std::vector<std::string>{"second"}));
  CbChain::unregisterCb(&second, 1);
  CbChain::unregisterCb(&other, 1);
}

TEST(ConfigurationManagerTest, LimitsAndTheLlcWord) {
  ConfigurationManager& config = ConfigurationManager::getInstance();
  config.setNumMaxInterfaces(4);
  config.setLLCConfig(7);
  EXPECT_EQ(config.getNumMaxInterfaces(), 4);
  EXPECT_EQ(*static_cast<const uint32_t*>(config.getLLCConfig()), 7u);
}

}  // namespace
}  // namespace Ifmx
