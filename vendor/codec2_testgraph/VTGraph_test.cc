/*
 * Builds small graphs of scripted nodes and checks how a run starts, completes, fails and stops. A
 * script, stored under a node's name, sets its ports, frame count and results, so it is registered
 * before the graph is built. Runs proceed on other threads, so the tests wait on the recording
 * listener before they judge the outcome. The remaining tests cover the builder: allocator choice
 * and the errors it reports.
 */
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include "ovtest/VTGraph.h"
#include "ovtest_testing/script_node.h"

namespace ovtest {
namespace {

using testing::MakeGraph;
using testing::NodeOf;
using testing::RecordingListener;
using testing::Script;
using testing::ScriptNode;
using testing::SetScript;

// Owns the graph under test and the listener. The graph holds the listener only weakly, so this
// member is what keeps it alive during a run.
class VTGraphTest : public ::testing::Test {
 protected:
  // Nodes are torn down while the graph still owns them, and the scripts are cleared only after
  // the nodes are gone.
  void TearDown() override {
    if (graph) {
      for (const auto& node : graph->nodes()) node->teardown();
    }
    graph.reset();
    testing::ClearScripts();
  }

  // A node with an output and no input: it produces the given number of frames on port "out".
  Script Source(int frames) {
    Script script;
    script.frames = frames;
    script.outputs = {{"out", "f"}};
    return script;
  }
  // A node without outputs, which the graph therefore counts as a sink whose completion it must
  // wait for.
  Script Sink(const std::string& input) {
    Script script;
    script.inputs = {{input, "f"}};
    return script;
  }

  vek::android_log::ScopedCapture capture;
  std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
  std::shared_ptr<VTGraph> graph;
};

// Both nodes have an output port, so the number of sinks is 0 and the run completes without any
// node signalling it.
TEST_F(VTGraphTest, GraphWithoutSinksCompletesAtOnce) {
  Script a;
  a.outputs = {{"a.out", "f"}};
  SetScript("a", a);
  Script b;
  b.inputs = {{"b.in", "f"}};
  b.outputs = {{"b.out", "f"}};  // left unconnected: still no sink
  SetScript("b", b);
  VTGraphInfo info = MakeGraph("g", {"a", "b"}, {{"a.out", {"b.in"}}});
  graph = VTGraph::BuildFromGraphInfo(info, listener);
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->sort(), VT_OK);
  ASSERT_EQ(graph->runAsync(), VT_OK);
  listener->WaitComplete();
  EXPECT_EQ(graph->stop(), VT_OK);
  for (const auto& node : graph->nodes()) EXPECT_EQ(node->state(), VTNode::STATE_STOPPED);
  EXPECT_TRUE(listener->Errors().empty());
}

// The early sink completes at the end of the stream, while the late one does so only when drained.
// This holds the run at one completion out of two, where it can be observed.
TEST_F(VTGraphTest, TwoSinksCompleteAfterBoth) {
  SetScript("src", Source(3));
  SetScript("early", Sink("early.in"));
  Script late = Sink("late.in");
  late.completeOnEos = false;
  late.drain = [](ScriptNode& node) { node.signalComplete(); };
  SetScript("late", late);
  VTGraphInfo info = MakeGraph("g", {"src", "early", "late"}, {{"out", {"early.in", "late.in"}}});
  graph = VTGraph::BuildFromGraphInfo(info, listener);
  ASSERT_NE(graph, nullptr);
  ScriptNode* early = NodeOf(*graph, "early");
  ScriptNode* lateNode = NodeOf(*graph, "late");
  ASSERT_EQ(graph->runAsync(), VT_OK);
  testing::Settle({NodeOf(*graph, "src"), early, lateNode});
  EXPECT_EQ(early->received, 3);
  EXPECT_EQ(lateNode->received, 3);
  // Both sinks have received all 3 frames, yet the run is still open: received data does not
  // count, only signalled completions do.
  EXPECT_FALSE(listener->Completed());

  lateNode->Post(EVENT_DRAIN, false);
  listener->WaitComplete();
  EXPECT_EQ(graph->stop(), VT_OK);
  EXPECT_EQ(early->values, (std::vector<int64_t>{0, 1, 2}));
}

// The failed start wakes the waiting run, so the listener hears the error first and the completion
// second.
TEST_F(VTGraphTest, FailingStartIsReportedThenTheRunCompletes) {
  Script failing = Sink("in");
  failing.startResult = VT_FAIL;
  SetScript("src", Source(1));
  SetScript("sink", failing);
  VTGraphInfo info = MakeGraph("g", {"src", "sink"}, {{"out", {"in"}}});
  graph = VTGraph::BuildFromGraphInfo(info, listener);
  ASSERT_NE(graph, nullptr);
  ASSERT_EQ(graph->runAsync(), VT_OK);
  listener->WaitComplete();
  EXPECT_EQ(listener->Sequence(), (std::vector<std::string>{"NODE_FAIL_ASYNC", "complete"}));
  graph->stop();
}

TEST_F(VTGraphTest, ProcessingErrorEndsTheRun) {
  Script mid;
  mid.inputs = {{"mid.in", "f"}};
  mid.outputs = {{"mid.out", "f"}};
  mid.process = [](VTSharedWorkList&, VTWorkList*) { return VT_BAD_TYPE; };
  Script sink = Sink("in");
  // The sink never completes by itself, so only the error from the middle node can end this run.
  sink.completeOnEos = false;
  SetScript("src", Source(2));
  SetScript("mid", mid);
  SetScript("sink", sink);
  VTGraphInfo info =
      MakeGraph("g", {"src", "mid", "sink"}, {{"out", {"mid.in"}}, {"mid.out", {"in"}}});
  graph = VTGraph::BuildFromGraphInfo(info, listener);
  ASSERT_NE(graph, nullptr);
  ASSERT_EQ(graph->runAsync(), VT_OK);
  listener->WaitComplete();
  auto sequence = listener->Sequence();
  // A lower bound, because further messages may come before the completion; only the first one is
  // fixed.
  ASSERT_GE(sequence.size(), 2u);
  EXPECT_EQ(sequence[0], "Node [g.mid] failed to process !");
  EXPECT_EQ(graph->stop(), VT_OK);
}

// The sink never completes, so stop() alone ends the run. It may arrive before or during the run,
// and the result must be the same.
TEST_F(VTGraphTest, StopEndsARunningGraph) {
  Script sink = Sink("in");
  sink.completeOnEos = false;
  SetScript("src", Source(2));
  SetScript("sink", sink);
  VTGraphInfo info = MakeGraph("g", {"src", "sink"}, {{"out", {"in"}}});
  graph = VTGraph::BuildFromGraphInfo(info, listener);
  ASSERT_NE(graph, nullptr);
  ASSERT_EQ(graph->runAsync(), VT_OK);
  EXPECT_EQ(graph->stop(), VT_OK);
  // Needs no wait: stop() returns only after the run before it has finished and told the listener.
  EXPECT_TRUE(listener->Completed());
  for (const auto& node : graph->nodes()) EXPECT_EQ(node->state(), VTNode::STATE_STOPPED);
}

// A graph without nodes can be built, but sort() reports that it has none. Events are passed in
// directly here, without the queue: a null one is refused, while id 7 is accepted.
TEST_F(VTGraphTest, EmptyDescriptionGivesAGraphWithoutNodes) {
  VTGraphInfo info;
  info.name = "empty";
  graph = VTGraph::BuildFromGraphInfo(info, listener);
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->sort(), VT_NOT_FOUND);
  EXPECT_EQ(graph->onEvent(std::make_shared<ovcodec2::Event>(7)), VT_OK);
  EXPECT_EQ(graph->onEvent(nullptr), VT_NULL);
}

TEST_F(VTGraphTest, AllocatorNegotiation) {
  struct Case {
    std::vector<std::vector<std::string>> lists;
    std::string chosen;  // empty: the build fails
  };
  // In the third case dmabuf is missing from the last list and drops out, while ovcodec2 scores 2
  // * 1 * 1 = 2. In the fourth the candidates come from the second list, as the first contains
  // "any".
  const Case cases[] = {
      {{{"any"}, {"any"}}, "ovcodec2"},
      {{{"dmabuf", "ovcodec2"}, {"ovcodec2", "dmabuf"}}, "dmabuf"},
      {{{"dmabuf", "ovcodec2"}, {"any"}, {"ovcodec2"}}, "ovcodec2"},
      {{{"any", "dmabuf"}, {"dmabuf"}}, "dmabuf"},
      {{{"dmabuf"}, {"ovcodec2"}}, ""},
      {{{"dmabuf"}, {}}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (size_t i = 0; i < c.lists.size(); i++) {
      Script script;
      script.allocators = c.lists[i];
      names.push_back("n" + std::to_string(i));
      SetScript(names.back(), script);
    }
    auto caseListener = std::make_shared<RecordingListener>();
    VTGraphInfo info = MakeGraph("g", names, {});
    auto built = VTGraph::BuildFromGraphInfo(info, caseListener);
    if (c.chosen.empty()) {
      EXPECT_EQ(built, nullptr);
      // A failed negotiation gives a null graph but no listener error, unlike the failures in the
      // next test.
      EXPECT_TRUE(caseListener->Errors().empty());
      continue;
    }
    ASSERT_NE(built, nullptr);
    for (const auto& node : built->nodes()) {
      EXPECT_EQ(node->allocator(), c.chosen);
      EXPECT_EQ(node->state(), VTNode::STATE_SET_UP);
      // These graphs are local to the loop, so the fixture does not tear their nodes down.
      node->teardown();
    }
  }
}

// Each failure gets its own listener, so the comparison proves that exactly one error was sent.
// The log level is raised because two of the checks read the log.
TEST_F(VTGraphTest, BuildFailuresTellTheListener) {
  gVTLogLevel = VT_LOG_ERROR;
  SetScript("src", Source(1));
  SetScript("sink", Sink("in"));
  VTGraphInfo badKey = MakeGraph("g", {"src", "sink"}, {{"nosuch", {"in"}}});
  EXPECT_EQ(VTGraph::BuildFromGraphInfo(badKey, listener), nullptr);
  EXPECT_EQ(listener->Errors(), std::vector<std::string>{"GRAPH_BUILD_FAIL"});
  EXPECT_TRUE(capture.Contains("Connect failed"));

  auto second = std::make_shared<RecordingListener>();
  VTGraphInfo unknown = MakeGraph("g", {"src"}, {});
  // Changed after the description is made, so the script exists and only the lookup of the node
  // type can fail.
  unknown.nodes[0]->type = "no-such-type";
  EXPECT_EQ(VTGraph::BuildFromGraphInfo(unknown, second), nullptr);
  EXPECT_EQ(second->Errors(), std::vector<std::string>{"NODE_NOT_FOUND"});

  auto third = std::make_shared<RecordingListener>();
  Script failing;
  failing.setupResult = VT_FAIL;
  SetScript("bad", failing);
  VTGraphInfo setup = MakeGraph("g", {"bad"}, {});
  EXPECT_EQ(VTGraph::BuildFromGraphInfo(setup, third), nullptr);
  EXPECT_EQ(third->Errors(), std::vector<std::string>{"NODE_FAIL_INIT"});
  EXPECT_TRUE(capture.Contains("Failed to setup node[g.bad]"));
  gVTLogLevel = 0;
}

}  // namespace
}  // namespace ovtest
