// cs_replay as a person runs it: the recorded procedures in, one line per
// procedure out, and the plot written.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The command goes through a shell, so paths must not need quoting, and stderr joins the output
// for the message checks. status receives the raw wait status, to be read with WEXITSTATUS, or -1
// if the pipe cannot be opened.
std::string RunTool(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  char buffer[256];
  while (pipe != nullptr && fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
  *status = pipe == nullptr ? -1 : pclose(pipe);
  return out;
}

class CsReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/cs_replay_XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override {
    std::error_code error;
    // The error_code overload reports a failed removal without throwing, so clean-up cannot fail
    // the test.
    fs::remove_all(dir_, error);
  }
  fs::path dir_;
};

TEST_F(CsReplayTest, PrintsEveryProcedureAndDrawsThePlot) {
  int status = 0;
  const fs::path png = dir_ / "plot.png";
  const std::string out =
      RunTool(std::string(CS_REPLAY) + " --png " + png.string() + " " + CS_REPLAY_RECORDS, &status);
  ASSERT_EQ(status, 0) << out;
  for (int n = 0; n < 3; ++n) {
    const std::string prefix = "procedure " + std::to_string(n) + ": ";
    const size_t at = out.find(prefix);
    ASSERT_NE(at, std::string::npos) << out;
    // stod stops at the space before the unit; on a skipped procedure it finds no number and
    // throws, which fails the test.
    EXPECT_NEAR(std::stod(out.substr(at + prefix.size())), 5.0, 0.1) << out;
  }
  EXPECT_NE(out.find("confidence 1.00"), std::string::npos) << out;
  std::ifstream file(png, std::ios::binary);
  char magic[8] = {};
  file.read(magic, sizeof(magic));
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

TEST_F(CsReplayTest, MalformedRecordsAndUsage) {
  struct Case {
    std::string text;
    int exit;
    std::string message;
  };
  // The last case parses, as an initiator line may hold no tones, and it is the algorithm that
  // skips it, so the exit code is 0.
  for (const Case& c :
       {Case{"procedure\nchannels 2 3 x\nend\n", 1, "line 2: bad channel 'x'"},
        Case{"procedure\ninitiator 1,0 2\nend\n", 1, "line 2: a tone is re,im: '2'"},
        Case{"channels 2\n", 1, "line 1: 'channels' outside a record"},
        Case{"procedure\n", 1, "line 1: record without 'end'"},
        Case{"procedure\nchannels 2 3\ninitiator\nend\n", 0, "procedure 0: skipped"}}) {
    SCOPED_TRACE(c.text);
    const fs::path records = dir_ / "records.txt";
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the tool reads it.
    std::ofstream(records) << c.text;
    int status = 0;
    const std::string out = RunTool(std::string(CS_REPLAY) + " " + records.string(), &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
  int status = 0;
  RunTool(std::string(CS_REPLAY), &status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
