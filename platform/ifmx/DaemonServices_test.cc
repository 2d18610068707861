// The daemon core's command facility, restart chain and client server.

#include "ifmx/DaemonServices.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ifmx/ClientProtocol.h"
#include "ifmx/ClientServer.h"
#include "pathroot/pathroot.h"

namespace Ifmx {
namespace {

// The command can live on the stack because enqueue() runs it to completion before returning.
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
  // Split at whitespace, this gives echo the arguments "$(touch" and the marker path with ")"
  // attached, so echo succeeds and no file appears.
  EXPECT_EQ(runLine("echo $(touch " + marker + ")"), 0);
  struct stat info;
  EXPECT_NE(stat(marker.c_str(), &info), 0) << "no shell ran the lines";
  EXPECT_EQ(runLine("touch " + marker), 0);
  EXPECT_EQ(stat(marker.c_str(), &info), 0);
  EXPECT_EQ(runLine("false"), 1);
  // 127 stands for a program that could not be started, and also for the blank line below, which
  // yields no words to run.
  EXPECT_EQ(runLine("no-such-program-here -A x"), 127);
  EXPECT_EQ(runLine("   "), 127);
  EXPECT_EQ(runLine("rm -r " + std::string(folder)), 0);

  const std::vector<std::string> recorded = CommandQueue::getInstance().recorded();
  // The queue is shared by the whole process, so lines from other tests may come before these
  // seven.
  ASSERT_GE(recorded.size(), 7u);
  // Third from the end: the blank line, recorded although nothing ran, and the rm line follow it.
  EXPECT_EQ(recorded[recorded.size() - 3], "no-such-program-here -A x");
  EXPECT_EQ(CommandQueue::getInstance().enqueue(nullptr), -1);
}

TEST(CbChainTest, RestartChainReachesItsRegisteredBlocksInOrder) {
  std::vector<std::string> heard;
  // Reads data as two 32-bit words, so each notification that reaches it must pass at least that
  // many.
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
  // The block named "other" shares the callback but not the name, so it adds nothing. The words
  // {0, 1} become "SSR 0 1".
  EXPECT_EQ(heard, (std::vector<std::string>{"SSR 0 1", "second"}));
  CbChain::unregisterCb(&first, 1);
  heard.clear();
  CbChain::notify(CbChain::SSR, out_of_service);
  EXPECT_EQ(heard, (std::vector<std::string>{"second"}));
  // The chain holds the addresses of these local blocks, so they have to be unregistered before
  // the test returns.
  CbChain::unregisterCb(&second, 1);
  CbChain::unregisterCb(&other, 1);
}

TEST(ConfigurationManagerTest, LimitsAndTheLlcWord) {
  ConfigurationManager& config = ConfigurationManager::getInstance();
  config.setNumMaxInterfaces(4);
  config.setLLCConfig(7);
  EXPECT_EQ(config.getNumMaxInterfaces(), 4);
  // getLLCConfig() gives an untyped pointer, so the stored word is read back through a cast.
  EXPECT_EQ(*static_cast<const uint32_t*>(config.getLLCConfig()), 7u);
}

// A client subscribed for events over the daemon's socket, as libifmx does.
int subscribe() {
  const std::string path = vek::pathroot::Resolve(client::kClientSocketPath);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  const client::ClientMessageHeader header{client::kKindSubscribe, 0};
  // Success means only that the request was sent. No reply confirms a subscription, so callers
  // wait for the server's count to change.
  if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) != 0 ||
      send(fd, &header, sizeof(header), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(header))) {
    close(fd);
    return -1;
  }
  return fd;
}

// Polls for up to 2500 × 2 ms, about five seconds, because the server thread takes subscriptions
// in its own time. Each subscriberCount() call also removes clients that have gone.
bool waitForSubscribers(ClientServer& server, size_t count) {
  for (int i = 0; i < 2500 && server.subscriberCount() != count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return server.subscriberCount() == count;
}

TEST(ClientServerTest, ClientsThatWentBetweenEventsHoldNoPlace) {
  vek::pathroot::TempRoot root("ifmx_client_server_test");
  ClientServer server([](uint32_t, const uint8_t*, uint8_t*) {}, [](const uint8_t*, uint8_t*) {});
  ASSERT_TRUE(server.start());
  // Every place taken, then every client gone with no event sent meanwhile.
  std::vector<int> clients;
  for (size_t i = 0; i < ClientServer::kMaxSubscribers; ++i) {
    clients.push_back(subscribe());
    ASSERT_GE(clients.back(), 0);
  }
  ASSERT_TRUE(waitForSubscribers(server, ClientServer::kMaxSubscribers));
  for (int fd : clients) {
    close(fd);
  }
  // No event has been broadcast, so no failed send can have removed these clients; the count
  // reaches 0 only through the check for closed peers.
  EXPECT_TRUE(waitForSubscribers(server, 0));
  // A new client is taken and hears the next event.
  const int fd = subscribe();
  ASSERT_GE(fd, 0);
  // broadcast() reaches only clients already listed. Sent too early, the event would be missed and
  // the recv() below would block.
  ASSERT_TRUE(waitForSubscribers(server, 1));
  IfmxEventInfo event{};
  event.event = 27;
  server.broadcast(event);
  IfmxEventInfo heard{};
  // A sequenced-packet socket keeps message boundaries, so one recv() returns the whole record.
  ASSERT_EQ(recv(fd, &heard, sizeof(heard), 0), static_cast<ssize_t>(sizeof(heard)));
  EXPECT_EQ(heard.event, 27u);
  close(fd);
  server.stop();
}

}  // namespace
}  // namespace Ifmx
