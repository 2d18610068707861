// The view lifecycle: load, read, unload, reset, reload, move, close,
// finish and removal of every view, against a recording event loop.
#include "view/view_lifecycle.h"

#include <cstring>

#include "svgml/svgml.h"
#include "view/view_state.h"
#include "view/view_test_support.h"

namespace {

using view_testing::Event;
using view_testing::ViewTest;

// Fills the fields of an expected event that carry nothing, such as the last field of "load" or
// the target of an "error".
constexpr int32_t U = PRULI_UNDEFINED;

// The loop behind this fixture only records: calls and errors are kept in separate lists and
// flushes are counted, but no pending work runs. The tests therefore see the marks exactly as a
// lifecycle function left them, and carry out the pending steps themselves where they need them.
class LifecycleTest : public ViewTest {
 protected:
  // A view loaded above the base, read pending.
  svgml* Load(svgml* opener, const char* name, const char* markup, uint32_t flags = 0) {
    Write(name, markup);
    svgml* view = nullptr;
    // The null callbacks and user data are taken from the opener. The bare name becomes a path
    // under /faces, so "loaded.svgml" is later looked up as "/faces/loaded.svgml".
    EXPECT_EQ(load_svgml_view3(opener, nullptr, nullptr, nullptr, name, flags, &view), 0);
    return view;
  }
  // A loaded view above the base.
  svgml* Loaded(svgml* opener, const char* name, const char* markup = "<svg id='v'/>") {
    svgml* view = Load(opener, name, markup);
    // A failed EXPECT in Load does not stop the test, and a function that returns a value cannot
    // use ASSERT, so a null view has to be turned away here before its marks are touched.
    if (view == nullptr) return nullptr;
    // Stands in for the pending work: the mark is dropped and the view read by hand. The recorded
    // calls hold a "load" afterwards, so tests that count events clear the list first.
    set_svgml_lifecycle(view, SVGML_VIEW_READ_PENDING, 0);
    EXPECT_EQ(read_svgml_view(view, kReadPending), 0);
    return view;
  }
  // True only when all the given marks are set. With several marks, a false result says that at
  // least one is missing, not that none is set.
  bool Marked(svgml* view, uint32_t marks) { return (get_svgml_lifecycle(view) & marks) == marks; }
  // The offset of the document's first element, in the same signed type as U, as the recorded
  // events name it.
  int32_t Root(svgml* view) { return static_cast<int32_t>(view->first_offset); }
};

TEST_F(LifecycleTest, ALoadedViewWaitsAboveItsOpenerUntilItIsRead) {
  svgml* base = Base();
  ASSERT_NE(base, nullptr);
  events.pointer_x = 12;
  events.pointer_y = 34;
  svgml* view = Load(base, "next.svgml", "<svg id='next'><rect id='r'/></svg>");
  ASSERT_NE(view, nullptr);
  // `next` leads upwards in the stack, while `definition` leads back to the opener. The two differ
  // once views are moved or others are loaded in between.
  EXPECT_EQ(base->next, view);
  EXPECT_EQ(view->definition, base);
  EXPECT_TRUE(Marked(view, SVGML_VIEW_READ_PENDING));
  EXPECT_EQ(view->record->view_width, 400);
  // Constructing a view calls no handler. It only flushes the loop once, and "load" has to wait
  // for the read below.
  EXPECT_TRUE(loop().calls.empty());
  EXPECT_EQ(loop().flushes, 1);

  set_svgml_lifecycle(view, SVGML_VIEW_READ_PENDING, 0);
  ASSERT_EQ(read_svgml_view(view, kReadPending), 0);
  EXPECT_NE(view->state_flags & SVGML_STATE_LOADED, 0u);
  ASSERT_EQ(loop().calls.size(), 1u);
  // The fields are the view, the source (1 is the engine), the target element, the event, then x,
  // y and z. "load" is 35 and carries the pointer position set above, 12 and 34, two different
  // values so that a swap would show.
  EXPECT_EQ(loop().calls[0], (Event{view, 1, Root(view), 35, 12, 34, U}));
  EXPECT_TRUE(loop().errors.empty());
}

TEST_F(LifecycleTest, DeferredViewsAndRefusedLoads) {
  svgml* base = Base();
  svgml* deferred = Load(base, "later.svgml", "<svg/>", SVGML_LOAD_DEFERRED);
  ASSERT_NE(deferred, nullptr);
  // A deferred view gets its own mark in place of the pending one, so the two states can be told
  // apart.
  EXPECT_TRUE(Marked(deferred, SVGML_VIEW_DEFERRED_READ));
  EXPECT_FALSE(Marked(deferred, SVGML_VIEW_READ_PENDING));

  // A non-null start value that is never dereferenced. It makes the null check below meaningful: a
  // refused load must clear the output pointer and not just leave it alone.
  svgml* view = reinterpret_cast<svgml*>(1);
  EXPECT_EQ(load_svgml_view3(base, nullptr, nullptr, nullptr, "x.svgml", 0x40, &view),
            22);  // opened: refused
  EXPECT_EQ(view, nullptr);
  EXPECT_EQ(load_svgml_view3(base, nullptr, nullptr, nullptr, "", 0, &view), 22);
  EXPECT_EQ(load_svgml_view3(nullptr, nullptr, nullptr, nullptr, "x.svgml", 0, &view), 22);
  EXPECT_EQ(load_svgml_view(base, nullptr, nullptr, nullptr, "x.svgml", 0x100), 22);
  EXPECT_EQ(open_svgml_view(base, nullptr, nullptr, "x.svgml", 0x1), nullptr);
}

TEST_F(LifecycleTest, ReadFailuresAreLoggedAndReportedAsErrorEvents) {
  svgml* base = Base();
  svgml* missing = Load(base, "unused.svgml", "<svg/>");
  ASSERT_NE(missing, nullptr);
  // The file goes away before the view is read.
  std::filesystem::remove(root / "faces" / "unused.svgml");
  // The code is kept because the "error" event must carry the same value as its x.
  int failure = read_svgml_view(missing, kReadPending);
  EXPECT_NE(failure, 0);
  EXPECT_TRUE(host.Logged("Failed to read SVGML"));
  EXPECT_TRUE(host.Logged("/faces/base.svgml"));  // the opener's path
  ASSERT_EQ(loop().errors.size(), 1u);
  // "error" is 50 and has no target element. Its x is the failure, y the mode (2, pending) and z
  // is 1 because the read itself failed.
  EXPECT_EQ(loop().errors[0], (Event{missing, 1, U, 50, failure, kReadPending, 1}));
  EXPECT_TRUE(loop().calls.empty());

  // Without a mode no error event; a failing "load" handler is z = 2.
  loop().errors.clear();
  svgml* refused = Load(base, "refused.svgml", "<svg/>");
  // From here on the recording loop answers calls with 22, so the document is read but its "load"
  // handler fails.
  loop().call_result = 22;
  EXPECT_EQ(read_svgml_view(refused, 0), 22);
  EXPECT_TRUE(loop().errors.empty());
  // The same view can be read again after the failed "load". This time the mode is non-zero, so
  // the failure is also sent as an event, and y tells the initial mode from the pending one.
  EXPECT_EQ(read_svgml_view(refused, kReadInitial), 22);
  ASSERT_EQ(loop().errors.size(), 1u);
  EXPECT_EQ(loop().errors[0], (Event{refused, 1, U, 50, 22, kReadInitial, 2}));
}

TEST_F(LifecycleTest, UnloadingFollowsWhatTheViewIs) {
  svgml* base = Base();
  svgml* loaded = Loaded(base, "loaded.svgml");
  svgml* pending = Load(base, "pending.svgml", "<svg/>");
  Write("data.svgml", "<svg id='data'/>");
  svgml* opened = open_svgml_view(base, nullptr, nullptr, "data.svgml", 0);
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(pending, nullptr);
  ASSERT_NE(opened, nullptr);
  EXPECT_NE(opened->load_flags & SVGML_LOAD_OPENED, 0u);
  // Reading the first view recorded a "load". Dropping it lets the counts below start from zero.
  loop().calls.clear();

  // An opened view refuses.
  EXPECT_EQ(unload_svgml_view(opened, 0), 9);
  EXPECT_TRUE(host.Logged("An opened view cannot be unloaded"));
  // The refusal changes no mark. The zero also shows that opening did not set the handlers-run
  // mark that a view read with "load" carries.
  EXPECT_EQ(get_svgml_lifecycle(opened), 0u);
  // A view never read goes without "unload".
  EXPECT_EQ(unload_svgml_view(pending, 0), 0);
  EXPECT_TRUE(Marked(pending, SVGML_VIEW_DELETED));
  // The pending mark has to go together with the deletion, or the view would be both deleted and
  // waiting to be read.
  EXPECT_FALSE(Marked(pending, SVGML_VIEW_READ_PENDING));
  EXPECT_TRUE(loop().calls.empty());
  // A loaded view hears "unload" and starts finishing.
  host.monotonic_ms = 7000;
  int flushes = loop().flushes;
  EXPECT_EQ(unload_svgml_view(loaded, 0), 0);
  ASSERT_EQ(loop().calls.size(), 1u);
  // "unload" is 36, sent by the engine to the root element like "load", but with x and y zero
  // instead of the pointer position.
  EXPECT_EQ(loop().calls[0], (Event{loaded, 1, Root(loaded), 36, 0, 0, U}));
  EXPECT_GT(loop().flushes, flushes);
  EXPECT_TRUE(Marked(loaded, SVGML_VIEW_FINISHING));
  // The deadline is the clock at the time of the unload, 7000, with nothing added: this document
  // has no animation to wait for.
  EXPECT_EQ(loaded->finish_deadline, 7000);
  // The view still exists while it finishes, but a search by path no longer returns it, so a link
  // cannot reuse a view that is on its way out.
  EXPECT_EQ(find_svgml_by_path(base, "/faces/loaded.svgml"), nullptr);
  // Once finishing, nothing more; bad flags are refused.
  EXPECT_EQ(unload_svgml_view(loaded, 0), 0);
  // The second unload reported success without sending another "unload".
  EXPECT_EQ(loop().calls.size(), 1u);
  EXPECT_EQ(unload_svgml_view(base, 0x40), 22);
}

TEST_F(LifecycleTest, FinishingEndsInDeletionAndFinishIsSentOnce) {
  svgml* base = Base();
  svgml* view = Loaded(base, "v.svgml");
  ASSERT_EQ(unload_svgml_view(view, 0), 0);
  loop().calls.clear();
  EXPECT_EQ(finish_svgml_view(view), 0);
  ASSERT_EQ(loop().calls.size(), 1u);
  // "finish" is 34 and runs the other way from "unload": its source is the root element and its
  // target is code 2, the view itself.
  EXPECT_EQ(loop().calls[0], (Event{view, Root(view), 2, 34, U, U, U}));
  // Finishing exchanges one mark for the other. The view's memory is still there, which is why it
  // can be inspected and finished again below.
  EXPECT_TRUE(Marked(view, SVGML_VIEW_DELETED));
  EXPECT_FALSE(Marked(view, SVGML_VIEW_FINISHING));
  // A deleted view is not finished again.
  EXPECT_EQ(finish_svgml_view(view), 0);
  EXPECT_EQ(loop().calls.size(), 1u);

  // Without the event: no "finish", and a view that was not finishing only
  // loses its unloaded mark.
  svgml* other = Loaded(base, "w.svgml");
  // Set by hand to get a view that counts as unloaded without being in the finishing state.
  other->view_flags |= SVGML_VIEW_UNLOADED;
  loop().calls.clear();
  EXPECT_EQ(finish_svgml_view_without_event(other), 0);
  EXPECT_TRUE(loop().calls.empty());
  EXPECT_EQ(other->view_flags & SVGML_VIEW_UNLOADED, 0u);
  EXPECT_FALSE(Marked(other, SVGML_VIEW_DELETED));
}

TEST_F(LifecycleTest, ClosingDropsTheDocumentAtOnce) {
  svgml* base = Base();
  Write("data.svgml", "<svg id='data'><rect/></svg>");
  svgml* opened = open_svgml_view(base, nullptr, nullptr, "data.svgml", 0);
  ASSERT_NE(opened, nullptr);
  int flushes = loop().flushes;
  EXPECT_EQ(close_svgml_view(opened), 0);
  EXPECT_TRUE(Marked(opened, SVGML_VIEW_DELETED | SVGML_VIEW_ALREADY_CLOSED));
  // The document is released during the close, while the view structure stays readable with its
  // deleted mark. There is no finishing phase and no "unload" or "finish".
  EXPECT_EQ(opened->current_block, nullptr);
  EXPECT_EQ(opened->state_flags & SVGML_STATE_LOADED, 0u);
  EXPECT_GT(loop().flushes, flushes);
  EXPECT_TRUE(loop().calls.empty());
}

TEST_F(LifecycleTest, ResetsAreRequestedUnlessFinishing) {
  svgml* base = Base();
  svgml* view = Loaded(base, "v.svgml");
  EXPECT_EQ(reset_svgml_view(view), 0);
  EXPECT_TRUE(Marked(view, SVGML_VIEW_RESET_REQUESTED));
  // Takes back the first request, so that the last check can only see one made after the unload.
  set_svgml_lifecycle(view, SVGML_VIEW_RESET_REQUESTED, 0);
  ASSERT_EQ(unload_svgml_view(view, 0), 0);
  // Asking a finishing view to reset is not an error: the call returns 0 and leaves no request
  // behind.
  EXPECT_EQ(reset_svgml_view(view), 0);
  EXPECT_FALSE(Marked(view, SVGML_VIEW_RESET_REQUESTED));
}

TEST_F(LifecycleTest, ReloadReachesTheVisibleViewsDownToTheFirstCoveringOne) {
  svgml* base = Base();
  svgml* middle = Loaded(base, "m.svgml");
  svgml* top = Loaded(middle, "t.svgml");
  loop().calls.clear();
  // The call is given the bottom view, yet the events begin at the top of the stack: 37 goes to
  // top, then middle, then base.
  EXPECT_EQ(reload_visible_svgml_views(base, 0), 0);
  ASSERT_EQ(loop().calls.size(), 3u);
  EXPECT_EQ(loop().calls[0].view, top);
  EXPECT_EQ(loop().calls[1].view, middle);
  EXPECT_EQ(loop().calls[2].view, base);
  EXPECT_EQ(loop().CalledEvents(), (std::vector<int>{37, 37, 37}));

  // A covering view hides those below it.
  middle->state_flags |= SVGML_STATE_OPAQUE;
  loop().calls.clear();
  EXPECT_EQ(reload_visible_svgml_views(base, 0), 0);
  // The covering view itself still hears "reload" and the walk ends after it, so of the three
  // views only base is left out.
  ASSERT_EQ(loop().calls.size(), 2u);
  EXPECT_EQ(loop().calls[1].view, middle);
  EXPECT_EQ(is_svgml_visible(base), 0);
  EXPECT_EQ(is_svgml_visible(top), 1);
  EXPECT_EQ(find_topmost_visible_svgml(base), top);
}

TEST_F(LifecycleTest, ElementOffsetsOfHandlesAndCodes) {
  svgml* base = Base();
  uint32_t handle = get_xml_elem_handle(base, base->first_offset);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(get_element_offset(base, handle), base->first_offset);
  // The codes 1 and 2 name the engine and the view as event sources or targets. They are not
  // handles, so they must pass through without a lookup.
  EXPECT_EQ(get_element_offset(base, 1), 1u);
  EXPECT_EQ(get_element_offset(base, 2), 2u);
  EXPECT_EQ(get_element_offset(base, 0), SVGML_NO_OFFSET);
  EXPECT_TRUE(host.Logged("No element"));
  delete_xml_elem_handle(base, handle);
}

TEST_F(LifecycleTest, MovingWithoutTargetBringsTheViewToTheTop) {
  svgml* base = Base();
  svgml* a = Loaded(base, "a.svgml");
  svgml* b = Loaded(a, "b.svgml");
  ASSERT_EQ(b->prev, a);
  // The stack goes from base, a, b to base, b, a.
  EXPECT_EQ(move_svgml_view(a, nullptr), 0);
  EXPECT_EQ(b->next, a);
  EXPECT_EQ(a->next, nullptr);
  EXPECT_EQ(move_svgml_view(a, nullptr), 0);  // already there
  // With a target the view lands directly after it, which restores base, a, b.
  EXPECT_EQ(move_svgml_view(a, base), 0);
  EXPECT_EQ(base->next, a);
}

TEST_F(LifecycleTest, RemovingTheAppTakesEveryViewWithItsLastEvents) {
  svgml* base = Base();
  svgml* finishing = Loaded(base, "f.svgml");
  ASSERT_EQ(unload_svgml_view(finishing, 0), 0);
  svgml* loaded = Loaded(base, "l.svgml");
  Write("data.svgml", "<svg/>");
  ASSERT_NE(open_svgml_view(base, nullptr, nullptr, "data.svgml", 0), nullptr);
  // Gives the context a topmost view, so that the null check after the removal proves this pointer
  // was cleared along with the view list.
  glueSetTopmostSVGML(ctx, loaded);
  loop().calls.clear();

  EXPECT_EQ(on_remove_app(ctx), 0);
  EXPECT_EQ(glueGetSVGML(ctx), nullptr);
  EXPECT_EQ(glueGetTopmostSVGML(ctx), nullptr);
  // base and loaded: "unload"; finishing: "finish"; the opened one is closed.
  EXPECT_EQ(loop().CalledEvents(), (std::vector<int>{36, 34, 36}));
  // Unloading an opened view would be refused with 9, so the removal has to pick the close for it.
  EXPECT_FALSE(host.Logged("Error 9"));
}

}  // namespace

namespace {

// The opener chain matters here as well as the stack: targets such as "_top" and "_parent" walk it
// from c. Each link in c answers a different event, so a test picks its link by both element and
// event.
class LinkTest : public LifecycleTest {
 protected:
  // A chain base <- a <- b <- c of loaded views; c holds the links.
  void SetUp() override {
    LifecycleTest::SetUp();
    base = Base();
    a = Loaded(base, "a.svgml");
    b = Loaded(a, "b.svgml");
    Write("c.svgml",
          "<svg id='c'>"
          "<a id='top' href='/faces/new.svgml' target='_top'><rect id='button'/></a>"
          "<a id='back' target='_parent' actuate='keydown'/>"
          "<a id='again' href='/faces/a.svgml' target='_reuse' actuate='keyup'/>"
          "<a id='over' href='/faces/pop.svgml' target='_overlay' actuate='focusin'/>"
          "</svg>");
    ASSERT_EQ(load_svgml_view3(b, nullptr, nullptr, nullptr, "c.svgml", 0, &c), 0);
    set_svgml_lifecycle(c, SVGML_VIEW_READ_PENDING, 0);
    ASSERT_EQ(read_svgml_view(c, kReadPending), 0);
    Write("new.svgml", "<svg/>");
    // The markup reader takes no "_reuse" or "_overlay" target yet: those
    // links get their target here.
    SetTarget("again", 57);
    SetTarget("over", 58);
    // Forgets the "load" events of the whole chain, so the tests see just what a link causes.
    loop().calls.clear();
  }
  void SetTarget(const char* id, int8_t target) {
    // The pointer leads into c's own document, so the write below changes the link that load_link
    // will read.
    auto* link = reinterpret_cast<uint8_t*>(get_svgml_elem(c, Element(id), 0));
    ASSERT_NE(link, nullptr);
    link[168] = static_cast<uint8_t>(target);
  }
  uint32_t ActivationEvent(const char* id) {
    uint32_t event;
    // The link's activation event is a 32-bit value at byte 160 of the element. Copying it avoids
    // reading through a cast pointer that might not be aligned.
    std::memcpy(&event, reinterpret_cast<uint8_t*>(get_svgml_elem(c, Element(id), 0)) + 160, 4);
    return event;
  }
  uint32_t Element(const char* id) { return find_svgml_elem(c, 0, 0, 0, 0, id); }
  svgml* Top() {
    svgml* v = base;
    while (v->next != nullptr) v = v->next;
    return v;
  }
  svgml *base = nullptr, *a = nullptr, *b = nullptr, *c = nullptr;
};

TEST_F(LinkTest, ATopLinkUnloadsDownToTheRootAndOpensItsPathAboveTheView) {
  // The event starts at the rectangle, which is no link, and is answered by the "a" around it.
  // That link names no activation event, so it answers "click", which is 10 here.
  EXPECT_EQ(load_link(c, Element("button"), 10, 5, 6, nullptr, nullptr, 1), 0);
  // "activate" from the named link to its parent, then "unload" for c, b, a.
  EXPECT_EQ(loop().CalledEvents(), (std::vector<int>{17, 36, 36, 36}));
  EXPECT_EQ(loop().calls[0],
            (Event{c, static_cast<int32_t>(Element("top")), Root(c), 17, 5, 6, U}));
  EXPECT_TRUE(Marked(a, SVGML_VIEW_FINISHING));
  // The unloading stops before the view at the root of the chain, so the stack never loses its
  // base.
  EXPECT_FALSE(Marked(base, SVGML_VIEW_FINISHING));
  svgml* opened = Top();
  EXPECT_STREQ(opened->record->path, "/faces/new.svgml");
  // c remains the opener of the new view even though it has just started finishing.
  EXPECT_EQ(opened->definition, c);
  EXPECT_TRUE(Marked(opened, SVGML_VIEW_READ_PENDING));
}

TEST_F(LinkTest, TargetsWithoutPathAndReusedViews) {
  // "_parent" without a path from the view right above the root: nothing.
  svgml* solo = Loaded(base, "solo.svgml", "<svg><a id='back' target='_parent'/></svg>");
  loop().calls.clear();
  EXPECT_EQ(
      load_link(solo, find_svgml_elem(solo, 0, 0, 0, 0, "back"), 10, 0, 0, nullptr, nullptr, 0), 0);
  EXPECT_TRUE(loop().calls.empty());
  // The only mark is the one left by the earlier "load": neither solo nor base was unloaded.
  EXPECT_EQ(get_svgml_lifecycle(solo), SVGML_VIEW_HANDLERS_RUN);

  // "_parent" from c unloads c and b.
  EXPECT_EQ(load_link(c, Element("back"), 2, 0, 0, nullptr, nullptr, 0), 0);
  EXPECT_EQ(loop().CalledEvents(), (std::vector<int>{36, 36}));
  EXPECT_TRUE(Marked(b, SVGML_VIEW_FINISHING));
  EXPECT_FALSE(Marked(a, SVGML_VIEW_FINISHING));

  // "_reuse" of a loaded path moves that view to the top instead of loading
  // it again.
  EXPECT_EQ(load_link(c, Element("again"), 3, 0, 0, nullptr, nullptr, 0), 0);
  EXPECT_EQ(Top(), a);
  // An event no link answers.
  EXPECT_EQ(load_link(c, Element("again"), 11, 0, 0, nullptr, nullptr, 0), 0);
  EXPECT_EQ(Top(), a);
}

TEST_F(LinkTest, AnOverlayClosesOnTheOppositeEvent) {
  Write("pop.svgml", "<svg/>");
  uint32_t event = ActivationEvent("over");
  uint32_t opposite = get_event_opposite(event);
  // An event without an opposite would leave the overlay with nothing to close it, and the rest of
  // the test would prove nothing.
  ASSERT_NE(opposite, SVGML_EVENT_UNDEFINED);
  EXPECT_EQ(load_link(c, Element("over"), event, 0, 0, nullptr, nullptr, 0), 0);
  svgml* pop = Top();
  ASSERT_STREQ(pop->record->path, "/faces/pop.svgml");
  EXPECT_EQ(unload_link(c, Element("over"), event), 0);  // not the opposite
  // The activation event itself must not close the overlay, so the view can still be found by its
  // path.
  EXPECT_EQ(pop->state_flags & SVGML_STATE_NOT_FOUND_BY_PATH, 0u);
  EXPECT_EQ(unload_link(c, Element("over"), opposite), 0);
  EXPECT_NE(pop->state_flags & SVGML_STATE_NOT_FOUND_BY_PATH, 0u);
  EXPECT_TRUE(Marked(pop, SVGML_VIEW_FINISHING));
}

}  // namespace

namespace {

// Does nothing, but has to be there: a list entry without a callback is refused.
int NoCallback(svgml*, uint32_t, void*, int64_t, int, int32_t, intptr_t, intptr_t) { return 0; }

using InitialViewsTest = LifecycleTest;

TEST_F(InitialViewsTest, InitialViewsStandOnABaseViewAndAreLoadedBottomUp) {
  Write("face.svgml", "<svg id='face'/>");
  const svgml_view_entry entries[] = {{"/faces/face.svgml", NoCallback, nullptr},
                                      {nullptr, NoCallback, nullptr}};
  svgml_view_list list{2, entries};
  int app = 0;
  ASSERT_EQ(load_views(ctx, 300, 200, &app, &list), 0);

  auto* base = static_cast<svgml*>(glueGetSVGML(ctx));
  ASSERT_NE(base, nullptr);
  // The first entry is no widget definition file, so a base view with this fixed name is put below
  // the two requested ones.
  EXPECT_STREQ(base->record->path, "no widget.defs");
  svgml* face = base->next;
  ASSERT_NE(face, nullptr);
  EXPECT_STREQ(face->record->path, "/faces/face.svgml");
  // Persistent views with a path are read within load_views itself, without waiting for pending
  // work.
  EXPECT_NE(face->state_flags & SVGML_STATE_LOADED, 0u);
  EXPECT_EQ(face->record->user_data, &app);
  EXPECT_EQ(face->record->view_width, 300);
  svgml* empty = face->next;
  ASSERT_NE(empty, nullptr);
  // The entry without a path became an empty view, and as the last entry it is the top of the
  // stack.
  EXPECT_EQ(empty->next, nullptr);
  EXPECT_EQ(empty->record->post_event_handler, post_event_handler);
  // The base view hears "load" too, which makes three events for two entries, sent from the bottom
  // up.
  ASSERT_EQ(loop().calls.size(), 3u);
  EXPECT_EQ(loop().calls[0].view, base);
  EXPECT_EQ(loop().calls[1].view, face);
  EXPECT_EQ(loop().calls[2].view, empty);
  EXPECT_EQ(loop().CalledEvents(), (std::vector<int>{35, 35, 35}));
}

TEST_F(InitialViewsTest, AWidgetDefinitionFileNeedsNoBaseViewAndEveryViewNeedsACallback) {
  Write("watch.defs", "<svg id='defs'/>");
  const svgml_view_entry defs[] = {{"/faces/watch.defs", NoCallback, nullptr}};
  svgml_view_list list{1, defs};
  ASSERT_EQ(load_views(ctx, 300, 200, nullptr, &list), 0);
  auto* first = static_cast<svgml*>(glueGetSVGML(ctx));
  ASSERT_NE(first, nullptr);
  // The widget definition file is itself the bottom view, with nothing put below it.
  EXPECT_STREQ(first->record->path, "/faces/watch.defs");
  EXPECT_EQ(first->load_flags & 0xFF, 39u);

  const svgml_view_entry bad[] = {{"/faces/watch.defs", NoCallback, nullptr},
                                  {nullptr, nullptr, nullptr}};
  svgml_view_list refused{2, bad};
  EXPECT_EQ(load_views(ctx, 300, 200, nullptr, &refused), 22);
  // The first entry of the refused list was valid, yet no view was left above the existing one: a
  // bad entry refuses the list as a whole.
  EXPECT_EQ(first->next, nullptr);
  // No list at all means there is nothing to build, which is a success.
  EXPECT_EQ(load_views(ctx, 300, 200, nullptr, nullptr), 0);
}

}  // namespace
