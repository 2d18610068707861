/*
 * Checks ports, shared works, typed values and event items by looking at the events they post and
 * the codes they return. The port tests give one recording handler to all their ports, so events
 * from inputs and outputs land in a single list. Each check drains that list, which first waits
 * for the queue to catch up, so an empty result means that nothing was posted. Tests that expect
 * filtered log lines raise the global log level and set it back to 0 at the end.
 */
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include "ovtest/VTNode.h"

namespace ovtest {
namespace {

// A handler on a running queue that keeps the events it is given.
class RecordingHandler : public ovcodec2::EventHandler {
 public:
  // The barrier isn't recorded, so Drain() returns just the events under test.
  int onEvent(const std::shared_ptr<ovcodec2::Event>& event) override {
    if (event->id() != kBarrier) {
      std::lock_guard<std::mutex> lock(mutex);
      events.push_back(event);
    }
    return 0;
  }
  // postSync() comes back once the barrier is handled, so events posted before it are in the list
  // by then. The mutex is taken afterwards: held during the wait, it would block onEvent() and the
  // barrier would never be reached. Moving the vector out leaves it empty for the next call.
  std::vector<std::shared_ptr<ovcodec2::Event>> Drain() {
    postSync(std::make_shared<ovcodec2::Event>(kBarrier));
    std::lock_guard<std::mutex> lock(mutex);
    return std::move(events);
  }
  // Has to differ from the ids that tests look for, since events with this id are dropped.
  static constexpr uint32_t kBarrier = 0xFFFF;
  std::mutex mutex;
  std::vector<std::shared_ptr<ovcodec2::Event>> events;
};

class VTPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue = ovcodec2::EventQueue::Create("ports");
    queue->start();
    queue->attachHandler(handler);
  }
  void TearDown() override { queue->stop(); }

  // The shared default format lets ports connect unless a test asks for a mismatch.
  std::shared_ptr<VTOutputPort> Output(const std::string& name, const std::string& format = "f") {
    return std::make_shared<VTOutputPort>(name, format, handler);
  }
  std::shared_ptr<VTInputPort> Input(const std::string& name, const std::string& format = "f") {
    return std::make_shared<VTInputPort>(name, format, handler);
  }

  std::shared_ptr<ovcodec2::EventQueue> queue;
  std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
};

TEST_F(VTPortTest, AnInputTakesOneUpstreamOfItsOwnFormat) {
  auto out = Output("out");
  auto other = Output("other");
  auto in = Input("in");
  EXPECT_EQ(out->connect(in), VT_OK);
  EXPECT_TRUE(in->isConnected());
  EXPECT_TRUE(out->isConnected());
  EXPECT_EQ(other->connect(in), VT_REFUSED);
  // Repeating the same connection is refused too, so an input can't be listed twice and get each
  // work twice.
  EXPECT_EQ(out->connect(in), VT_REFUSED);
  EXPECT_FALSE(other->isConnected());

  // Both temporaries live until the end of the full expression, so the upstream hasn't expired
  // when acceptUpstream() looks at it.
  EXPECT_EQ(Output("video", "video/avc")->connect(Input("raw", "video/raw")), VT_REFUSED);
  EXPECT_EQ(Output("video", "video/avc")->connect(Input("avc", "video/avc")), VT_OK);
  EXPECT_EQ(out->connect(nullptr), VT_NULL);
}

TEST_F(VTPortTest, LargestTotalDelayTravelsUpstreamWhenItChanges) {
  vek::android_log::ScopedCapture capture;
  auto out = Output("out");
  auto first = Input("first");
  auto second = Input("second");
  first->setTotalDelay(3);  // before connecting: recorded by the connection
  ASSERT_EQ(out->connect(first), VT_OK);
  ASSERT_EQ(out->connect(second), VT_OK);
  EXPECT_EQ(out->portDelay(), 3u);
  // Connecting records the delay of 3 silently; portDelay() sees it, but no event is posted.
  EXPECT_TRUE(handler->Drain().empty());

  EXPECT_EQ(second->setTotalDelay(2), VT_OK);  // 3 is still the largest
  EXPECT_TRUE(handler->Drain().empty());

  EXPECT_EQ(second->setTotalDelay(5), VT_OK);
  auto events = handler->Drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]->id(), EVENT_TOTAL_DELAY);
  uint32_t delay = 0;
  std::string port;
  EXPECT_EQ(vtGetItem(*events[0], "delay", &delay), VT_OK);
  EXPECT_EQ(vtGetItem(*events[0], "portId", &port), VT_OK);
  EXPECT_EQ(delay, 5u);
  // The event names the output port, although the change came from "second".
  EXPECT_EQ(port, "out");
  EXPECT_EQ(out->portDelay(), 5u);

  // Input delays are compared among themselves, so 4 is reported although the total delay is
  // already 5.
  EXPECT_EQ(second->setInputDelay(4), VT_OK);
  events = handler->Drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]->id(), EVENT_INPUT_DELAY);

  gVTLogLevel = VT_LOG_ERROR;
  // Calls the listener directly with a name that was never connected; the delay of 9 must not
  // enter the map.
  out->totalDelayChanged("stranger", 9);
  EXPECT_TRUE(capture.Contains("[out] Unrecognized input port : stranger"));
  EXPECT_TRUE(handler->Drain().empty());
  // Without an upstream the delay is stored, but nobody can be told.
  EXPECT_EQ(Input("loose")->setTotalDelay(2), VT_NOT_FOUND);
  gVTLogLevel = 0;
}

TEST_F(VTPortTest, WorksReachEveryDownstreamPortAsOneSharedCopy) {
  auto out = Output("out");
  EXPECT_EQ(out->sendWorks({}), VT_OK);  // no downstream: nothing posted
  auto a = Input("a");
  auto b = Input("b");
  out->connect(a);
  out->connect(b);
  VTWork work;
  work.mValue = 42;
  // make_shared gives this work the default deleter, so no release event mixes with the two
  // counted below.
  VTSharedWorkList works = {std::make_shared<VTSharedWork>(work)};
  EXPECT_EQ(out->sendWorks(works), VT_OK);
  auto events = handler->Drain();
  ASSERT_EQ(events.size(), 2u);
  for (const auto& event : events) {
    EXPECT_EQ(event->id(), EVENT_DO_WORK);
    std::shared_ptr<ovcodec2::BundleObject> object;
    ASSERT_EQ(vtGetItem(*event, "works", &object), VT_OK);
    // The bundle holds a BundleObject pointer, hence the cast to reach the list.
    auto info = std::dynamic_pointer_cast<VTInputPort::WorkInfo>(object);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->mWorks.size(), 1u);
    // Compares pointers, not contents: both inputs must hold the very same work.
    EXPECT_EQ(info->mWorks.front(), works.front());
  }
  EXPECT_EQ(out->flush(), VT_OK);
  events = handler->Drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]->id(), EVENT_FLUSH);
}

TEST_F(VTPortTest, SharedWorkIsReleasedAfterItsLastHolder) {
  VTWork work;
  work.put<uint64_t>("_res_id", 77);
  work.mPayload = std::make_shared<int>(5);
  // A custom deleter rules out make_shared. The id is put into `work` first because the
  // constructor copies the values.
  std::shared_ptr<VTSharedWork> first(new VTSharedWork(work),
                                      VTNode::DownstreamWorkTracker{handler});
  EXPECT_EQ(work.mPayload, nullptr);  // moved into the shared copy
  std::shared_ptr<VTSharedWork> second = first;
  first.reset();
  // `second` still holds the work, so the deleter hasn't run.
  EXPECT_TRUE(handler->Drain().empty());
  second.reset();
  auto events = handler->Drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]->id(), EVENT_WORK_RELEASED);
  uint64_t id = 0;
  EXPECT_EQ(vtGetItem(*events[0], "res-id", &id), VT_OK);
  EXPECT_EQ(id, 77u);
}

TEST(VTAuxInfo, TypedValues) {
  vek::android_log::ScopedCapture capture;
  gVTLogLevel = VT_LOG_ERROR;
  VTWork work;
  EXPECT_EQ(work.put<uint32_t>("n", 1), VT_OK);
  // A value may be replaced by one of the same type; the string put further down is refused and
  // leaves the number in place.
  EXPECT_EQ(work.put<uint32_t>("n", 2), VT_OK);
  uint32_t n = 0;
  EXPECT_EQ(work.get("n", &n), VT_OK);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(work.put<std::string>("n", "x"), VT_FAIL);
  EXPECT_TRUE(capture.Contains("VTAuxInfo: cannot overwrite 'n' stored with a different type!"));
  std::string text;
  EXPECT_EQ(work.get("n", &text), VT_FAIL);
  EXPECT_TRUE(capture.Contains("VTAuxInfo::get : n stored with different type !"));
  EXPECT_EQ(work.get("missing", &n), VT_NOT_FOUND);
  EXPECT_EQ(work.get<uint32_t>("n", nullptr), VT_NULL);
  gVTLogLevel = 0;
}

TEST(VTEventItems, MissingWrongTypeAndFullBundle) {
  vek::android_log::ScopedCapture capture;
  ovcodec2::Event event(EVENT_ERROR);
  uint32_t code = 0;
  EXPECT_EQ(vtGetItem(event, "errorCode", &code), VT_NO_ITEM);
  EXPECT_EQ(vtPutItem(event, "errorCode", std::string("text")), VT_OK);
  EXPECT_EQ(vtGetItem(event, "errorCode", &code), VT_BAD_TYPE);
  // Starts at 1 because "errorCode" already takes one place; the loop fills the other kMaxItems -
  // 1.
  for (size_t i = 1; i < ovcodec2::Bundle::kMaxItems; i++) {
    ASSERT_EQ(vtPutItem(event, "item" + std::to_string(i), uint32_t{1}), VT_OK);
  }
  EXPECT_EQ(vtPutItem(event, "one-too-many", uint32_t{1}), VT_BAD_ITEM);
  EXPECT_TRUE(capture.Contains("failed to emplace : one-too-many"));  // at any level
}

}  // namespace
}  // namespace ovtest
