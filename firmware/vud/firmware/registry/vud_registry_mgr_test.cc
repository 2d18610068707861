// Registry events, listeners, the loaded precondition and the registry
// server's requests.

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vud/testing/recording_transport.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_registry.h"
#include "vud/vud_startup_mgr.h"

namespace vud {
namespace {

using refcount::AdoptRef;
using refcount::reffed_ptr;
using Listener = VudRegistryMgr::VudRegistryEventListener;

// Log of the events a listener got, each flattened to "subtype:path", with ":name" added for a
// property change. A node added at /dev reads "1:/dev" and a change of odr reads
// "3:/dev/afe4510/0/ppg:odr". Record gets the Seen as a raw pointer, so tests declare it before
// the listener handle, which is then destroyed first.
struct Seen {
  std::vector<std::string> events;
  static void Record(void* ctx, VudRegistryEvent* e) {
    static_cast<Seen*>(ctx)->events.push_back(std::to_string(e->subtype()) + ":" + e->path() +
                                              (e->subtype() == kVudRegistryPropModified
                                                   ? std::string(":") + e->prop_name()
                                                   : std::string()));
  }
};

using testing::RecordingTransport;

class VudRegistryMgrTest : public testing::VudTestEnv {
 protected:
  // The base environment comes first and the registry last; TearDown undoes them in reverse.
  // Request needs the registry's server, and the loaded test needs the startup manager.
  void SetUp() override {
    VudTestEnv::SetUp();
    ASSERT_EQ(VudStartupMgr::Init(), kErrNone);
    ASSERT_EQ(VudServerMgr::Init(), kErrNone);
    ASSERT_EQ(VudRegistryMgr::Init(), kErrNone);
  }
  void TearDown() override {
    // Let queued work finish while the managers it may use still exist.
    Settle();
    VudRegistryMgr::Deinit();
    VudServerMgr::Deinit();
    VudStartupMgr::Deinit();
    VudTestEnv::TearDown();
  }
  // The returned reference keeps the registration alive, so the caller must hold it for as long as
  // it wants events. Without a worker, the tests read the events right after the change, with no
  // Settle.
  reffed_ptr<Listener> Listen(const char* path, uint32_t mask, Seen* seen,
                              VudWorker* worker = nullptr) {
    reffed_ptr<Listener> l;
    VudRegistryMgr::RegisterEventListener(&l, path, mask, &Seen::Record, seen, worker);
    EXPECT_TRUE(l);
    return l;
  }
  reffed_ptr<VudRegistryNode> Node(const char* path) {
    reffed_ptr<VudRegistryNode> node;
    // EXPECT is used because ASSERT needs a function that returns void; a failure here is recorded
    // and the test goes on.
    EXPECT_EQ(VudRegistryMgr::AddNodeWithPath(path, &node), kErrNone);
    return node;
  }

  // Sends a request to the registry server as a transport would and
  // returns the response it got.
  const VudMsgResp* Request(int32_t type, flatbuffers::FlatBufferBuilder& payload) {
    // The payload must already be finished: its bytes are nested as a plain vector inside the
    // outer request, which names the registry server by its handle.
    flatbuffers::FlatBufferBuilder req(256);
    auto d = req.CreateVector(payload.GetBufferPointer(), payload.GetSize());
    req.Finish(CreateVudMsgReq(
        req, type, 7, static_cast<int32_t>(VudRegistryMgr::Instance()->server()->handle()), d));
    transport_->Deliver(req.GetBufferPointer(), req.GetSize());
    // The answer is looked up only after the server has had its turn. Callers check it for null
    // before they read it.
    Settle();
    return transport_->OnlyResponse();
  }
  static flatbuffers::Offset<flatbuffers::Vector<int8_t>> Text(flatbuffers::FlatBufferBuilder& fbb,
                                                               const char* s) {
    // The length counts the NUL, so "1" becomes two bytes; the server refuses a path without it.
    // FlatBuffers cannot build a vector while a table is open, so Text is called in the arguments
    // of a Create call, which run before the table starts.
    return fbb.CreateVector(reinterpret_cast<const int8_t*>(s), std::strlen(s) + 1);
  }

  reffed_ptr<RecordingTransport> transport_ = AdoptRef(new RecordingTransport());
};

TEST_F(VudRegistryMgrTest, ListenersFollowPathsMasksAndDescendantBit) {
  Seen dev, ppg, afe;
  auto l1 = Listen(
      "/dev", kVudRegistryMaskNodeAdded | kVudRegistryMaskNodeRemoved | kVudRegistryMaskDescendants,
      &dev);
  // This exact path does not exist yet: a listener may be registered ahead of its node.
  auto l2 =
      Listen("/dev/afe4510/0/ppg", kVudRegistryMaskNodeAdded | kVudRegistryMaskPropModified, &ppg);
  // No node is called /dev/afe. The descendant bit matches by leading text and not by whole path
  // parts, so /dev/afe4510/0/ppg falls under it.
  auto l3 = Listen("/dev/afe", kVudRegistryMaskPropModified | kVudRegistryMaskDescendants, &afe);

  auto mag = Node("/dev/mmc3630/0/mag");
  ASSERT_EQ(mag->SetProp("rate", "10", true), kErrNone);
  // One event for each node made on the way, /dev itself included. The change of rate is missing
  // because this mask has no property bit.
  EXPECT_EQ(dev.events, (std::vector<std::string>{"1:/dev", "1:/dev/mmc3630", "1:/dev/mmc3630/0",
                                                  "1:/dev/mmc3630/0/mag"}));

  auto node = Node("/dev/afe4510/0/ppg");
  ASSERT_EQ(node->SetProp("odr", "25", true), kErrNone);
  Node("/dev/afe4510/0/ppg/child")->SetProp("x", "1", true);
  // The child's node and its x property stay out, as this mask lacks the descendant bit.
  EXPECT_EQ(ppg.events,
            (std::vector<std::string>{"1:/dev/afe4510/0/ppg", "3:/dev/afe4510/0/ppg:odr"}));
  EXPECT_EQ(afe.events,
            (std::vector<std::string>{"3:/dev/afe4510/0/ppg:odr", "3:/dev/afe4510/0/ppg/child:x"}));

  // Dropping a handle ends its notifications; the others keep theirs.
  l3 = nullptr;
  ASSERT_EQ(node->SetProp("odr", "50", true), kErrNone);
  EXPECT_EQ(afe.events.size(), 2u);
  // The count goes from 2 to 3 for the change to 50, while the dropped listener stays at 2.
  EXPECT_EQ(ppg.events.size(), 3u);
}

TEST_F(VudRegistryMgrTest, WorkerListenersRunLaterInOrder) {
  Seen seen;
  auto worker = NewWorker("reg_listener");
  auto l = Listen("/settings", kVudRegistryMaskPropModified, &seen, worker.get());
  auto n = Node("/settings");
  ASSERT_EQ(n->SetProp("a", "1", true), kErrNone);
  ASSERT_EQ(n->SetProp("b", "1", true), kErrNone);
  // The callbacks append to seen on the worker, so it may be read only once they have run.
  Settle();
  EXPECT_EQ(seen.events, (std::vector<std::string>{"3:/settings:a", "3:/settings:b"}));
  // Stop the worker while seen is still alive, since its callbacks write there.
  worker->Stop();
}

TEST_F(VudRegistryMgrTest, DetachedSubtreesRaiseEventsWhenAttached) {
  Seen seen;
  auto l = Listen(
      "/", kVudRegistryMaskNodeAdded | kVudRegistryMaskPropModified | kVudRegistryMaskDescendants,
      &seen);
  reffed_ptr<VudRegistryNode> sub, leaf;
  ASSERT_EQ(VudRegistryNode::Create("sub", &sub), kErrNone);
  ASSERT_EQ(sub->AddNodeWithPath("x/y", &leaf), kErrNone);
  ASSERT_EQ(leaf->SetProp("p", "1", true), kErrNone);
  // The subtree hangs under no root yet, so even a listener on "/" with the descendant bit hears
  // nothing.
  EXPECT_TRUE(seen.events.empty());
  ASSERT_EQ(VudRegistryMgr::AddNodeWithPath("/a/sub", sub.get()), kErrNone);
  // Attaching first makes the missing /a, then reports each node of the subtree, parents before
  // children. The property p, set earlier, gets no event of its own although the mask asks for
  // property changes.
  EXPECT_EQ(seen.events,
            (std::vector<std::string>{"1:/a", "1:/a/sub", "1:/a/sub/x", "1:/a/sub/x/y"}));
  reffed_ptr<VudRegistryNode> dup;
  ASSERT_EQ(VudRegistryNode::Create("sub", &dup), kErrNone);
  seen.events.clear();
  // A taken path is refused as a whole, without a single event.
  EXPECT_EQ(VudRegistryMgr::AddNodeWithPath("/a/sub", dup.get()), kErrAlreadyExists);
  EXPECT_TRUE(seen.events.empty());
}

TEST_F(VudRegistryMgrTest, LoadedReleasesStartupOnce) {
  VudPrecondition* loaded = VudStartupMgr::Instance()->GetRegistryLoaded();
  VudRegistryNode* root = VudRegistryMgr::GetRootNode();
  ASSERT_EQ(root->SetProp("loaded", "0", true), kErrNone);
  Settle();
  // Setting the property is not enough: the value "0" leaves the precondition unmet.
  EXPECT_FALSE(loaded->GetIsMet());
  ASSERT_EQ(root->SetProp("loaded", "1", true), kErrNone);
  Settle();
  EXPECT_TRUE(loaded->GetIsMet());
  // The buses precondition is met by now as well, with no further step from the test.
  EXPECT_TRUE(VudStartupMgr::Instance()->GetBusesReady()->GetIsMet());
  ASSERT_EQ(root->SetProp("loaded", "0", true), kErrNone);
  Settle();
  // Going back to "0" does not undo it: once met, the precondition stays met.
  EXPECT_TRUE(loaded->GetIsMet());
}

TEST_F(VudRegistryMgrTest, ServerSetsGetsAndRemoves) {
  Seen seen;
  auto l = Listen("/settings", kVudRegistryMaskPropModified, &seen);
  {
    flatbuffers::FlatBufferBuilder fbb;
    auto p = CreateVudMsgRegistryProp(fbb, Text(fbb, "zen_mode"), Text(fbb, "1"));
    auto list = fbb.CreateVector(&p, 1);
    fbb.Finish(CreateVudMsgRegistrySetReq(fbb, Text(fbb, "/settings"), list));
    const VudMsgResp* resp = Request(kVudReqRegistrySet, fbb);
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(static_cast<int>(resp->err()), static_cast<int>(kErrNone));
    EXPECT_EQ(resp->resp_type(), kVudReqRegistrySet);
  }
  Node("/settings/child");
  {
    flatbuffers::FlatBufferBuilder fbb;
    fbb.Finish(CreateVudMsgRegistryGetReq(fbb, Text(fbb, "/settings")));
    const VudMsgResp* resp = Request(kVudReqRegistryGet, fbb);
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(resp->resp_type(), kVudReqRegistryGet);
    const VudMsgRegistryGetResp* get = nullptr;
    // The answer is a table of its own, nested in the response's data bytes, so it is unpacked and
    // checked before its fields are read.
    ASSERT_EQ(VudMsgGet(resp->data(), &get), kErrNone);
    ASSERT_EQ(get->prop_list()->size(), 1u);
    const auto* prop = get->prop_list()->Get(0);
    EXPECT_STREQ(reinterpret_cast<const char*>(prop->name()->data()), "zen_mode");
    EXPECT_EQ(prop->value()->size(), 2u);  // "1" and its NUL
    EXPECT_STREQ(reinterpret_cast<const char*>(prop->value()->data()), "1");
    ASSERT_EQ(get->child_list()->size(), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(get->child_list()->Get(0)->name()->data()), "child");
  }
  {
    flatbuffers::FlatBufferBuilder fbb;
    // With a property name only that property goes; the later request without one removes the node
    // itself.
    fbb.Finish(CreateVudMsgRegistryRemoveReq(fbb, Text(fbb, "/settings"), Text(fbb, "zen_mode")));
    const VudMsgResp* resp = Request(kVudReqRegistryRemove, fbb);
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(resp->resp_type(), kVudReqRegistryRemove);
  }
  {
    flatbuffers::FlatBufferBuilder fbb;
    fbb.Finish(CreateVudMsgRegistryRemoveReq(fbb, Text(fbb, "/settings/child")));
    ASSERT_NE(Request(kVudReqRegistryRemove, fbb), nullptr);
    reffed_ptr<VudRegistryNode> gone;
    EXPECT_EQ(VudRegistryMgr::FindNodeByPath("/settings/child", &gone), kErrNotFound);
  }
  // The first entry comes from the set and the second from the remove: taking a property away also
  // counts as a modification. Adding and removing the child leaves no trace under this path and
  // mask.
  EXPECT_EQ(seen.events,
            (std::vector<std::string>{"3:/settings:zen_mode", "3:/settings:zen_mode"}));
}

TEST_F(VudRegistryMgrTest, ServerRefusesBadRequests) {
  Seen seen;
  auto l = Listen("/s", kVudRegistryMaskPropModified, &seen);
  {
    // The second property has no value: the first stays set, one event.
    flatbuffers::FlatBufferBuilder fbb;
    auto a = CreateVudMsgRegistryProp(fbb, Text(fbb, "a"), Text(fbb, "1"));
    // Leaving out the last argument leaves the value field absent, which is not the same as an
    // empty text.
    auto b = CreateVudMsgRegistryProp(fbb, Text(fbb, "b"));
    flatbuffers::Offset<VudMsgRegistryProp> props[] = {a, b};
    auto list = fbb.CreateVector(props, 2);
    fbb.Finish(CreateVudMsgRegistrySetReq(fbb, Text(fbb, "/s"), list));
    const VudMsgResp* resp = Request(kVudReqRegistrySet, fbb);
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(static_cast<int>(resp->err()), static_cast<int>(kErrInvalidMsg));
    EXPECT_EQ(seen.events, (std::vector<std::string>{"3:/s:a"}));
  }
  {
    flatbuffers::FlatBufferBuilder fbb;
    // The request is well formed, so the error tells of the missing node and not of a bad message.
    fbb.Finish(CreateVudMsgRegistryGetReq(fbb, Text(fbb, "/nope")));
    const VudMsgResp* resp = Request(kVudReqRegistryGet, fbb);
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(static_cast<int>(resp->err()), static_cast<int>(kErrNotFound));
  }
  {
    // A path without its NUL is refused.
    flatbuffers::FlatBufferBuilder fbb;
    const int8_t raw[] = {'/', 's'};
    fbb.Finish(CreateVudMsgRegistryGetReq(fbb, fbb.CreateVector(raw, 2)));
    const VudMsgResp* resp = Request(kVudReqRegistryGet, fbb);
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(static_cast<int>(resp->err()), static_cast<int>(kErrInvalidMsg));
  }
  {
    // A payload that is not a table.
    flatbuffers::FlatBufferBuilder fbb;
    fbb.Finish(fbb.CreateString("xx"));
    const VudMsgResp* resp = Request(kVudReqRegistrySet, fbb);
    ASSERT_NE(resp, nullptr);
    EXPECT_NE(static_cast<int>(resp->err()), static_cast<int>(kErrNone));
  }
}

}  // namespace
}  // namespace vud
