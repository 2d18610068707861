#include <android/log_capture.h>
#include <gtest/gtest.h>

#include "ovtest/VTGraph.h"
#include "ovtest_testing/script_node.h"

namespace ovtest {
namespace {

using testing::NodeOf;
using testing::Script;
using testing::ScriptNode;
using testing::Settle;

// A handler on a running queue that counts the works posted to it.
class CountingHandler : public ovcodec2::EventHandler {
 public:
  int onEvent(const std::shared_ptr<ovcodec2::Event>& event) override {
    if (event->id() == EVENT_DO_WORK) workEvents++;
    return 0;
  }
  std::atomic<int> workEvents{0};
};

class NodeListener : public VTListener {
 public:
  void onComplete() override { completions++; }
  void onError(VTError code, const std::string& detail) override {
    std::lock_guard<std::mutex> lock(mutex);
    errors.emplace_back(code, detail);
  }
  std::atomic<int> completions{0};
  std::mutex mutex;
  std::vector<std::pair<VTError, std::string>> errors;
};

VTSharedWorkList Works(std::initializer_list<uint32_t> flags) {
  VTSharedWorkList works;
  int64_t value = 1;
  for (uint32_t flag : flags) {
    VTWork work;
    work.mValue = value++;
    work.mFlags = flag;
    works.push_back(std::make_shared<VTSharedWork>(work));
  }
  return works;
}

TEST(VTNodeLifecycle, StatesRefuseWhatTheyDoNotAllow) {
  vek::android_log::ScopedCapture capture;
  ScriptNode never("g.never", nullptr, Script{});
  EXPECT_EQ(never.start({}), VT_NOT_SUPPORTED);
  EXPECT_EQ(never.stop(), VT_NOT_SUPPORTED);
  never.teardown();

  Script failing;
  failing.setupResult = VT_FAIL;
  ScriptNode retried("g.retried", nullptr, failing);
  EXPECT_EQ(retried.setup(), VT_FAIL);
  EXPECT_EQ(retried.state(), VTNode::STATE_CREATED);
  EXPECT_EQ(retried.setup(), VT_FAIL);  // allowed again
  retried.teardown();

  ScriptNode node("g.node", nullptr, Script{});
  EXPECT_EQ(node.setup(), VT_OK);
  EXPECT_EQ(node.setup(), VT_NOT_SUPPORTED);
  EXPECT_EQ(node.AddInput("late", "f"), VT_NOT_SUPPORTED);
  EXPECT_EQ(node.AddOutput("late", "f"), VT_OK);
  EXPECT_EQ(node.AddOutput("late", "f"), VT_EXISTS);
  EXPECT_EQ(node.start({}), VT_OK);
  EXPECT_EQ(node.state(), VTNode::STATE_STARTED);
  EXPECT_EQ(node.stop(), VT_OK);
  EXPECT_EQ(node.stop(), VT_NOT_SUPPORTED);
  node.teardown();
  EXPECT_EQ(node.state(), VTNode::STATE_TORN_DOWN);
}

TEST(VTNodeLifecycle, SecondPortOfOneNameFailsTheSetup) {
  Script inputs;
  inputs.inputs = {{"in", "f"}, {"in", "f"}};
  ScriptNode a("g.a", nullptr, inputs);
  EXPECT_EQ(a.setup(), VT_EXISTS);
  a.teardown();
  Script outputs;
  outputs.outputs = {{"out", "f"}, {"out", "g"}};
  ScriptNode b("g.b", nullptr, outputs);
  EXPECT_EQ(b.setup(), VT_EXISTS);
  b.teardown();
}

TEST(VTNodeLifecycle, TraceMaskShowsLifecycleOnly) {
  vek::android_log::ScopedCapture capture;
  gVTLogLevel = VT_LOG_TRACE;
  ScriptNode node("g.traced", nullptr, Script{});
  node.setup();
  node.start({});
  EXPECT_EQ(node.Post(1, true), VT_NOT_SUPPORTED);  // unhandled, error not shown
  node.stop();
  node.teardown();
  EXPECT_TRUE(capture.Contains("[g.traced] Setup Done .."));
  EXPECT_TRUE(capture.Contains("[g.traced] Started.."));
  EXPECT_TRUE(capture.Contains("[g.traced] Stopped.."));
  EXPECT_FALSE(capture.Contains("Unhandled Event"));
  EXPECT_FALSE(capture.Contains("Downstream-capacity="));  // bit 3

  capture.Clear();
  gVTLogLevel = VT_LOG_ERROR;
  ScriptNode other("g.other", nullptr, Script{});
  other.setup();
  other.start({});
  EXPECT_EQ(other.Post(1, true), VT_NOT_SUPPORTED);
  EXPECT_TRUE(capture.Contains("[g.other] Unhandled Event 1"));
  other.stop();
  other.teardown();
  gVTLogLevel = 0;
}

TEST(VTNodeEvents, ErrorsCompletionAndAGoneHandler) {
  vek::android_log::ScopedCapture capture;
  auto listener = std::make_shared<NodeListener>();
  ScriptNode node("g.node", nullptr, Script{});
  node.setup();
  node.start(listener);
  auto error = std::make_shared<ovcodec2::Event>(EVENT_ERROR);
  vtPutItem(*error, "errorDetail", std::string("broken"));
  EXPECT_EQ(node.PostEvent(error, true), VT_OK);
  node.signalComplete();
  node.Barrier();
  {
    std::lock_guard<std::mutex> lock(listener->mutex);
    ASSERT_EQ(listener->errors.size(), 1u);
    EXPECT_EQ(listener->errors[0].first, 0);
    EXPECT_EQ(listener->errors[0].second, "broken");
  }
  EXPECT_EQ(listener->completions, 1);

  // An untracked release.
  auto release = std::make_shared<ovcodec2::Event>(EVENT_WORK_RELEASED);
  vtPutItem(*release, "res-id", uint64_t{999});
  EXPECT_EQ(node.PostEvent(release, true), VT_NOT_FOUND);

  node.stop();
  EXPECT_EQ(node.signalComplete(), VT_OK);
  EXPECT_TRUE(capture.Contains("Handler is gone !!!!"));
  EXPECT_EQ(node.returnWorks({}), VT_NO_DEVICE);
  node.teardown();
}

// Three works in one delivery: the count stops at the end of the stream,
// yet the whole pending list goes to onProcess.
TEST(VTNodeEvents, PendingInputsCountToTheEndOfStream) {
  Script script;
  script.inputs = {{"in", "f"}};
  script.probe = true;
  ScriptNode node("g.node", nullptr, script);
  ASSERT_EQ(node.setup(), VT_OK);
  auto upstreamHandler = std::make_shared<CountingHandler>();
  auto upstream = std::make_shared<VTOutputPort>("up", "f", upstreamHandler);
  std::shared_ptr<VTInputPort> in;
  ASSERT_EQ(node.findInputPort("in", &in), VT_OK);
  ASSERT_EQ(upstream->connect(in), VT_OK);
  ASSERT_EQ(node.start({}), VT_OK);

  ASSERT_EQ(upstream->sendWorks(Works({0, VT_WORK_FLAG_EOS, 0})), VT_OK);
  node.Barrier();
  EXPECT_EQ(node.probedCount, 2u);
  EXPECT_TRUE(node.probedEos);
  EXPECT_EQ(node.probedTooMany, VT_NOT_SUPPORTED);
  EXPECT_EQ(node.processCalls, 1);
  EXPECT_EQ(node.lastBatch, 3u);
  EXPECT_EQ(node.received, 3);
  node.stop();
  node.teardown();
}

TEST(VTRegulator, FewerWorksThanInputsAreDiscarded) {
  vek::android_log::ScopedCapture capture;
  gVTLogLevel = VT_LOG_ERROR;
  Script script;
  script.inputs = {{"in", "f"}};
  script.outputs = {{"out", "f"}};
  script.process = [](VTSharedWorkList& inputs, VTWorkList* outputs) {
    for (size_t i = 0; i + 1 < inputs.size(); i++) outputs->push_back(std::make_unique<VTWork>());
    return VT_OK;
  };
  ScriptNode node("g.mid", nullptr, script);
  ASSERT_EQ(node.setup(), VT_OK);
  auto handler = std::make_shared<CountingHandler>();
  auto queue = ovcodec2::EventQueue::Create("downstream");
  queue->start();
  queue->attachHandler(handler);
  auto upstream = std::make_shared<VTOutputPort>("up", "f", handler);
  auto downstream = std::make_shared<VTInputPort>("down", "f", handler);
  std::shared_ptr<VTInputPort> in;
  std::shared_ptr<VTOutputPort> out;
  node.findInputPort("in", &in);
  node.findOutputPort("out", &out);
  upstream->connect(in);
  out->connect(downstream);
  ASSERT_EQ(node.start({}), VT_OK);

  upstream->sendWorks(Works({0, 0, 0}));
  node.Barrier();
  handler->postSync(std::make_shared<ovcodec2::Event>(0xFFFF));
  EXPECT_EQ(node.lastBatch, 3u);
  EXPECT_EQ(handler->workEvents, 0);
  EXPECT_TRUE(capture.Contains("[g.mid.Regulator] onProcess returned only 2 works out of 3 !"));
  node.stop();
  node.teardown();
  queue->stop();
  gVTLogLevel = 0;
}

TEST(VTRegulator, NodeWithoutOutputsHasCapacityThree) {
  vek::android_log::ScopedCapture capture;
  gVTLogLevel = VT_LOG_TRACE;
  ScriptNode sink("g.sink", nullptr, Script{});
  sink.setup();
  sink.start({});
  EXPECT_TRUE(capture.Contains("[g.sink.Regulator] Created with downstream-capacity = 3"));
  sink.stop();
  sink.teardown();
  gVTLogLevel = 0;
}

// A source feeding a sink that holds every work: the source stops at
// capacity (delay + batch + 2), goes on at once when the delay grows, and
// again when the sink lets its works go.
TEST(VTRegulator, HeldWorksStallTheProducerAtCapacity) {
  vek::android_log::ScopedCapture capture;
  Script source;
  source.frames = 100;
  source.outputs = {{"out", "f"}};
  testing::SetScript("src", source);
  Script sink;
  sink.inputs = {{"in", "f"}};
  sink.holdInputs = true;
  sink.totalDelay = 4;
  sink.drain = [](ScriptNode& node) {
    if (node.drains == 1) {
      node.setTotalDelay(6);
    } else {
      node.ReleaseHeld();
    }
  };
  testing::SetScript("sink", sink);
  VTGraphInfo info = testing::MakeGraph("g", {"src", "sink"}, {{"out", {"in"}}});
  auto listener = std::make_shared<testing::RecordingListener>();
  auto graph = VTGraph::BuildFromGraphInfo(info, listener);
  ASSERT_NE(graph, nullptr);
  ScriptNode* src = NodeOf(*graph, "src");
  ScriptNode* snk = NodeOf(*graph, "sink");
  ASSERT_EQ(graph->runAsync(), VT_OK);

  Settle({src, snk});
  EXPECT_EQ(src->produced, 7);
  EXPECT_EQ(snk->received, 7);

  snk->Post(EVENT_DRAIN, false);
  Settle({src, snk});
  EXPECT_EQ(src->produced, 9);

  snk->Post(EVENT_DRAIN, false);
  Settle({src, snk});
  EXPECT_EQ(src->produced, 18);  // 9 released, 9 held again

  EXPECT_EQ(graph->stop(), VT_OK);
  EXPECT_TRUE(listener->Completed());
  for (const auto& node : graph->nodes()) node->teardown();
  testing::ClearScripts();
}

// A node that finishes its works later hands them over with returnWorks;
// they travel on as if onProcess had returned them.
TEST(VTRegulator, WorksReturnedLaterAreSentDownstream) {
  auto kept = std::make_shared<std::vector<std::shared_ptr<VTSharedWork>>>();
  Script source;
  source.frames = 3;
  source.outputs = {{"out", "f"}};
  testing::SetScript("src", source);
  Script late;
  late.inputs = {{"late.in", "f"}};
  late.outputs = {{"late.out", "f"}};
  late.process = [kept](VTSharedWorkList& inputs, VTWorkList*) {
    kept->insert(kept->end(), inputs.begin(), inputs.end());
    return VT_OK;
  };
  late.drain = [kept](ScriptNode& node) {
    VTWorkList works;
    for (const auto& input : *kept) {
      auto work = std::make_unique<VTWork>();
      work->mValue = input->mValue * 10;
      work->mFlags = input->mFlags;
      works.push_back(std::move(work));
    }
    kept->clear();
    EXPECT_EQ(node.returnWorks(std::move(works)), VT_OK);
  };
  testing::SetScript("late", late);
  Script sink;
  sink.inputs = {{"in", "f"}};
  testing::SetScript("sink", sink);
  VTGraphInfo info = testing::MakeGraph("g", {"src", "late", "sink"},
                                        {{"out", {"late.in"}}, {"late.out", {"in"}}});
  auto listener = std::make_shared<testing::RecordingListener>();
  auto graph = VTGraph::BuildFromGraphInfo(info, listener);
  ASSERT_NE(graph, nullptr);
  ScriptNode* lateNode = NodeOf(*graph, "late");
  ScriptNode* sinkNode = NodeOf(*graph, "sink");
  ASSERT_EQ(graph->runAsync(), VT_OK);
  Settle({NodeOf(*graph, "src"), lateNode, sinkNode});
  EXPECT_EQ(sinkNode->received, 0);

  lateNode->Post(EVENT_DRAIN, false);
  listener->WaitComplete();
  EXPECT_EQ(graph->stop(), VT_OK);
  EXPECT_EQ(sinkNode->values, (std::vector<int64_t>{0, 10, 20}));
  for (const auto& node : graph->nodes()) node->teardown();
  testing::ClearScripts();
}

}  // namespace
}  // namespace ovtest
