// The offload receive and send paths of the bridge, without a JVM: what
// they refuse before any up-call.
#include <gtest/gtest.h>

#include <vector>

#include "glue/glue.h"
#include "jni/jni_offload.h"

namespace {

// A length of -1 means no callback ran, which keeps that apart from a message of length 0.
struct Seen {
  int calls = 0;
  int length = -1;
};
Seen g_seen;
glue_message_pipe g_pipe;

int Pipe(gluecontext*) {
  ++g_seen.calls;
  // Reads the global pipe, as the callback gets only the engine; SetUp installs this same object.
  g_seen.length = g_pipe.length;
  return 0;
}

int Message(gluecontext*, const uint8_t*, int, uint8_t*, int payload_length) {
  ++g_seen.calls;
  g_seen.length = payload_length;
  return 0;
}

class JniOffloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Globals outlive each test, so counts and pipe are reset before the new engine is wired to
    // them.
    g_seen = Seen();
    ctx_ = glueCreate(nullptr);
    ASSERT_NE(ctx_, nullptr);
    g_pipe = glue_message_pipe{nullptr, 0, Pipe};
    glueSetPipe(ctx_, reinterpret_cast<uintptr_t>(&g_pipe));
    glueSetOffloadMessageCallback(ctx_, Message);
  }
  void TearDown() override { glueDelete(ctx_); }
  gluecontext* ctx_ = nullptr;
};

TEST_F(JniOffloadTest, PipeLengthMustLieWithinTheArray) {
  std::vector<uint8_t> data(8, 1);
  struct Case {
    int length;
    int result;
    int calls;
  };
  // Whole, partial and empty messages reach the callback once; one byte too many, far too many and
  // a negative length give 22 and no call.
  for (const Case& c :
       {Case{8, 0, 1}, Case{3, 0, 1}, Case{0, 0, 1}, Case{9, 22, 0}, Case{400, 22, 0}, Case{-1, 22, 0}}) {
    g_seen = Seen();
    EXPECT_EQ(ostel_jni::HandlePipeMessage(ctx_, data.data(), 8, c.length), c.result) << c.length;
    EXPECT_EQ(g_seen.calls, c.calls) << c.length;
    if (c.calls == 1) {
      EXPECT_EQ(g_seen.length, c.length);
    }
  }
  EXPECT_EQ(g_pipe.data, nullptr) << "the bytes are valid only during the call";
}

TEST_F(JniOffloadTest, ReceivePassesExactLengths) {
  std::vector<uint8_t> header(20), payload(1025);
  for (int length : {0, 1024, 1025}) {
    g_seen = Seen();
    EXPECT_EQ(ostel_jni::ReceiveMessage(ctx_, header.data(), 20, length > 0 ? payload.data() : nullptr, length), 0);
    EXPECT_EQ(g_seen.length, length);
  }
  // A null payload may not claim 5 bytes. The next line covers the missing header.
  EXPECT_EQ(ostel_jni::ReceiveMessage(ctx_, header.data(), 20, nullptr, 5), 22);
  EXPECT_EQ(ostel_jni::ReceiveMessage(ctx_, nullptr, 0, nullptr, 0), 22);
}

TEST_F(JniOffloadTest, SendWithoutHeaderIsRefusedBeforeTheHost) {
  uint8_t header[20] = {};
  // The context has no Java side here, so -22 instead of -1 proves that the argument checks run
  // before the environment lookup.
  EXPECT_EQ(ostel_jni::SendMessage(ctx_, header, 0, nullptr, 0), -22);
  EXPECT_EQ(ostel_jni::SendMessage(ctx_, nullptr, 20, nullptr, 0), -22);
  EXPECT_EQ(ostel_jni::SendMessage(ctx_, header, 20, nullptr, 4), -22);
}

}  // namespace
