// libifmx_dsi against the daemon's end of the socket.

#include "dsi_ifmx/dsi_ifmx.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "diag/msg.h"
#include "testing/daemon_end.h"

namespace Ifmx {
namespace {

using testing::get32;

// Copies the value byte by byte in host order, so the offset need not be aligned. The bounds are
// the caller's to keep: offset + 4 must fit in the buffer.
void put32(void* base, size_t offset, uint32_t value) {
  std::memcpy(static_cast<uint8_t*>(base) + offset, &value, sizeof(value));
}

// Collects a shell command's standard output until end of file; lines longer than the buffer
// arrive in pieces and are joined again. If popen fails the result is an empty string, and the
// exit status is dropped, so callers must compare the text itself.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[256];
  while (pipe != nullptr && fgets(buffer, sizeof(buffer), pipe) != nullptr) {
    out += buffer;
  }
  if (pipe != nullptr) {
    pclose(pipe);
  }
  return out;
}

// Gives each test its own daemon end and a client handle connected to it. The daemon has to be
// started before the client is initialised, and the handle is released in TearDown while daemon_
// still exists.
class DsiShimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(daemon_.start());
    handle_ = ifmx_client_init([](void*, void*) {}, nullptr);
    ASSERT_NE(handle_, nullptr);
    // Drops messages logged during setup, so that diag::contains can match only what the test
    // itself caused.
    diag::clear();
  }
  void TearDown() override { ifmx_client_release(handle_); }

  testing::DaemonEnd daemon_;
  ifmx_client_hndl handle_ = nullptr;
};

TEST_F(DsiShimTest, EventsBecomeDsiCodesAndPayloads) {
  uint8_t event[928] = {};
  uint8_t payload[DSI_IFMX_PAYLOAD_SIZE] = {};
  // A marker that is none of the expected codes, so a call that leaves the byte alone can be told
  // from one that writes it.
  uint8_t code = 0xEE;
  // In the daemon's record the mask is at 0, the event number at 8 and the link at 12. Event 11
  // becomes code 6, which is returned through the byte and also stored at payload offset 4; mask
  // bit 0x2 becomes 0x1, and the link moves to offset 8.
  put32(event, 8, 11);
  put32(event, 0, 0x2);
  put32(event, 12, 3);
  ASSERT_EQ(dsiTranslateIfmxEvent(event, payload, &code), 0);
  EXPECT_EQ(code, 6);
  EXPECT_EQ(get32(payload, 4), 6u);
  EXPECT_EQ(get32(payload, 0), 0x1u);
  EXPECT_EQ(get32(payload, 8), 3u);
  EXPECT_TRUE(diag::contains("EVENT_FLOW_MODIFIED received"));

  // The marker is set again because a rejected event must leave the caller's code byte untouched.
  code = 0xEE;
  put32(event, 8, 21);
  EXPECT_EQ(dsiTranslateIfmxEvent(event, payload, &code), -1);
  EXPECT_EQ(code, 0xEE);
  EXPECT_TRUE(diag::contains("we don't handle event 21 at present"));
  EXPECT_EQ(dsiTranslateIfmxEvent(nullptr, payload, &code), -1);

  // Mask 0x44: the device name and address block 1; 0x40: the name alone.
  put32(event, 8, 2);
  // Twelve bytes are the eleven characters plus the terminating NUL.
  std::memcpy(event + 560, "rmnet_data0", 12);
  std::memset(event + 20, 0x5A, 128);
  // The address bytes stay in the event on both passes, so only the mask decides whether they are
  // copied. With 0x44 the block moves from 20 to 24 and bit 0x4 turns into 0x1004, giving 0x1044;
  // with 0x40 the fresh output stays zero there. Checking byte 24 + 127 covers the last of the 128
  // bytes.
  for (uint32_t mask : {0x44u, 0x40u}) {
    uint8_t out[DSI_IFMX_PAYLOAD_SIZE] = {};
    put32(event, 0, mask);
    ASSERT_EQ(dsiTranslateIfmxEvent(event, out, &code), 0);
    EXPECT_EQ(code, 1);
    EXPECT_STREQ(reinterpret_cast<char*>(out + 568), "rmnet_data0");
    EXPECT_EQ(get32(out, 0), mask == 0x44u ? 0x1044u : 0x40u);
    EXPECT_EQ(out[24 + 127], mask == 0x44u ? 0x5A : 0);
  }
}

TEST_F(DsiShimTest, QueriesCarryConsecutiveTransactionsAndReadTheAnswer) {
  // The word at 608 is the daemon's verdict, 1 for success and 0 for failure; the two handle words
  // are read from 904 and 908.
  daemon_.setResponse32(608, 1);
  daemon_.setResponse32(904, 0xCAFE);
  daemon_.setResponse32(908, 0x1);
  uint32_t handle[2] = {};
  ASSERT_EQ(dsiIfmxQueryLLNetworkHndl(handle_, handle), 0);
  ASSERT_EQ(dsiIfmxQueryLLNetworkHndl(handle_, handle), 0);
  EXPECT_EQ(handle[0], 0xCAFEu);
  EXPECT_EQ(handle[1], 0x1u);
  auto received = daemon_.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].command, 4u);
  // The command number is also carried inside the request at 12, next to the process id at 0 and
  // the transaction number at 4. Transactions are compared with each other, not with a constant,
  // since the counter outlives a single test.
  EXPECT_EQ(get32(received[0].request.data(), 12), 4u);
  EXPECT_EQ(get32(received[0].request.data(), 0), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(get32(received[1].request.data(), 4), get32(received[0].request.data(), 4) + 1);

  // The handle still holds 0xCAFE from the calls above, so reading 0 proves that a failed query
  // clears it.
  daemon_.setResponse32(608, 0);
  EXPECT_EQ(dsiIfmxQueryLLNetworkHndl(handle_, handle), -1);
  EXPECT_EQ(handle[0], 0u);
  EXPECT_TRUE(diag::contains("transaction failed!"));
  EXPECT_EQ(dsiIfmxQueryLLNetworkHndl(nullptr, handle), -1);
}

TEST_F(DsiShimTest, PortForwardingOutsideTwoToFourSendsNothing) {
  uint8_t answer[DSI_IFMX_ANSWER_SIZE] = {};
  // 5 and 1 lie just outside the accepted range. The empty list afterwards shows that the range is
  // checked before anything is sent.
  EXPECT_EQ(dsiIfmxProcessPFRequest(handle_, 5, 1, answer), -1);
  EXPECT_EQ(dsiIfmxProcessPFRequest(handle_, 1, 1, answer), -1);
  EXPECT_TRUE(diag::contains("unknown request recieved 5"));
  EXPECT_TRUE(daemon_.received().empty());

  daemon_.setResponse32(608, 1);
  daemon_.setResponse32(860, 77);
  // Request 4 goes out as command 8 with its value at 260. In the answer, the verdict from 608
  // lands at 616 and the result word from 860 lands at 624.
  ASSERT_EQ(dsiIfmxProcessPFRequest(handle_, 4, 9, answer), 0);
  EXPECT_EQ(get32(answer, 616), 1u);
  EXPECT_EQ(get32(answer, 624), 77u);
  auto received = daemon_.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].command, 8u);
  EXPECT_EQ(get32(received[0].request.data(), 260), 9u);
}

TEST_F(DsiShimTest, CommandsAndTheirNumbers) {
  daemon_.setResponse32(608, 1);
  EXPECT_EQ(dsiInitQueryIfmxWrapper(handle_), 0);
  EXPECT_EQ(dsiIfmxLinkRelease(handle_, 6), 0);
  EXPECT_EQ(dsiIfmxProcessScreenState(handle_, true), 0);
  EXPECT_EQ(dsiIfmxProcessScreenState(handle_, false), 0);
  const uint8_t oem[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint8_t answer[DSI_IFMX_ANSWER_SIZE] = {};
  // The OEM result comes from response offset 880 but ends up at 624 of the answer, the same place
  // the port forwarding result uses.
  daemon_.setResponse32(880, 55);
  EXPECT_EQ(dsiIfmxOEMProxy(handle_, oem, answer), 0);
  EXPECT_EQ(get32(answer, 624), 55u);
  uint8_t mtu[16] = {};
  // Mask bit 0x100 has not been set yet, so the call fails although the verdict word says success.
  // The command has still been sent, which is why command 3 appears twice in the list below.
  EXPECT_EQ(dsiIfmxGetLinkMtu(handle_, 2, 7, mtu), -1) << "no MTU block in the answer";
  daemon_.setResponse32(0, 0x100);
  daemon_.setResponse32(576, 1400);
  daemon_.setResponse32(584, 1280);
  EXPECT_EQ(dsiIfmxGetLinkMtu(handle_, 2, 7, mtu), 0);
  EXPECT_EQ(get32(mtu, 0), 1400u);
  EXPECT_EQ(get32(mtu, 8), 1280u);
  auto received = daemon_.received();
  ASSERT_EQ(received.size(), 7u);
  // In call order: init, link release, screen on, screen off, OEM proxy, then the two MTU queries.
  // Screen on and the OEM proxy share number 10, so the OEM entry is told apart by its payload,
  // checked below through its last byte.
  const uint32_t expected[] = {0, 2, 10, 9, 10, 3, 3};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(received[i].command, expected[i]) << i;
  }
  EXPECT_EQ(get32(received[1].request.data(), 20), 6u);
  EXPECT_EQ(received[4].request[264 + 15], 16);
  EXPECT_EQ(get32(received[5].request.data(), 24), 7u);

  daemon_.setResponse32(608, 0);
  EXPECT_EQ(dsiInitQueryIfmxWrapper(handle_), -1);
  EXPECT_TRUE(diag::contains("ifmx not ready!"));
  EXPECT_EQ(dsiIfmxProcessScreenState(handle_, true), -1);
  EXPECT_TRUE(diag::contains("Set Screen test failed in ifmx"));
}

TEST_F(DsiShimTest, RouteLookupCopiesTheFieldsItsMaskNames) {
  uint8_t request[200] = {};
  put32(request, 0, 31);
  // The mask is 0xC and covers the word at 16 and the string at 20. Fields keep their layout but
  // sit 32 bytes further on in the command: 16 goes to 48, 20 to 52, and the unrequested byte at 8
  // would have gone to 40.
  put32(request, 4, 0x4 | 0x8);
  put32(request, 16, 10);
  request[8] = 9;  // profile index, not in the mask
  std::strcpy(reinterpret_cast<char*>(request + 20), "ims");
  uint8_t answer[DSI_IFMX_ANSWER_SIZE] = {};
  daemon_.setResponse32(608, 1);
  daemon_.setResponse32(0, 0x40);
  daemon_.setResponseBytes(560, "rmnet_data2", 12);
  // Selector 0 sends command 5 and needs a device name in the response, announced by mask bit
  // 0x40. Selector 5, further down, sends command 1 and delivers the word from 852 at 864.
  ASSERT_EQ(dsiIfmxRouteLookup(handle_, 2, answer, request, 0), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(answer + 904), "rmnet_data2");
  EXPECT_EQ(answer[924], 1);
  daemon_.setResponse32(852, 0xAB);
  ASSERT_EQ(dsiIfmxRouteLookup(handle_, 2, answer, request, 5), 0);
  EXPECT_EQ(get32(answer, 864), 0xABu);
  auto received = daemon_.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].command, 5u);
  EXPECT_EQ(received[1].command, 1u);
  const uint8_t* sent = received[0].request.data();
  EXPECT_EQ(get32(sent, 16), 2u);
  EXPECT_EQ(get32(sent, 32), 31u);
  EXPECT_EQ(get32(sent, 36), 0xCu);
  EXPECT_EQ(get32(sent, 48), 10u);
  EXPECT_EQ(sent[40], 0) << "profile index not asked for";
  EXPECT_STREQ(reinterpret_cast<const char*>(sent + 52), "ims");

  // The verdict is still 1 here; clearing the mask alone makes the lookup fail, because the name
  // no longer counts as present.
  daemon_.setResponse32(0, 0);
  EXPECT_EQ(dsiIfmxRouteLookup(handle_, 2, answer, request, 0), -1);
  EXPECT_TRUE(diag::contains("Invalid device name!"));
}

TEST_F(DsiShimTest, DaemonNotRunning) {
  // The handle was created while the server ran, so the failure comes from sending the command and
  // not from a missing handle.
  daemon_.server().stop();
  EXPECT_EQ(dsiInitQueryIfmxWrapper(handle_), -1);
  EXPECT_TRUE(diag::contains("Failed to send client command!"));
}

// Names beginning with "_" are the toolchain's own (sanitizer and coverage
// builds add some); every other defined dynamic symbol is listed.
TEST(ShimExportsTest, PlainNamesOnly) {
  // awk drops the address column and leaves type letter and name. The C locale fixes the sort
  // order, with capitals before underscores, so vhInitVhEventClient precedes
  // vh_event_client_callback on every machine. The library macro must expand to a string literal
  // to join the command.
  const std::string dsi = run("nm -D --defined-only " IFMX_DSI_LIBRARY
                              " | awk '{print $2, $3}' | grep -v ' _' | LC_ALL=C sort");
  const std::string vh = run("nm -D --defined-only " IFMX_VH_LIBRARY
                             " | awk '{print $2, $3}' | grep -v ' _' | LC_ALL=C sort");
  EXPECT_EQ(dsi,
            "T dsiIfmxGetLinkMtu\nT dsiIfmxLinkRelease\nT dsiIfmxOEMProxy\nT "
            "dsiIfmxProcessPFRequest\nT dsiIfmxProcessScreenState\nT dsiIfmxQueryLLNetworkHndl\nT "
            "dsiIfmxRouteLookup\nT dsiInitQueryIfmxWrapper\nT dsiTranslateIfmxEvent\nT "
            "dsiTranslateRouteLookupRequest\nT setIfmxInfo\n");
  // The type letters are compared too: B is zero-initialised data, so giving either global a
  // non-zero initial value would change its letter and fail this test.
  EXPECT_EQ(vh,
            "B is_vh_client_init\nB vh_clnt_hndl\nT vhCmdQueryDropCount\nT "
            "vhDeInitVhEventClient\nT vhInitVhEventClient\nT vh_event_client_callback\n");
}

}  // namespace
}  // namespace Ifmx
