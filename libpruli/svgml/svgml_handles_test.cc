// Element handles: the user reserve, generations, forged values, scopes,
// promotion, walking, views and pointer handles.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "svgml/svgml_handles.h"
#include "svgml/svgml_internal.h"
#include "svgml/svgml_test_util.h"

namespace {

using svgml_testing::SvgmlTest;

// The fixture builds one editable view with a small tree for the tests that derive from it:
// top-level groups a and d, with rectangles b and c inside a. Append hands back persistent
// handles, so every test starts with four entries in use, and the usage figures below count from
// there.
class HandlesTest : public SvgmlTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, since the view and the elements are made in the context
    // it prepares.
    SvgmlTest::SetUp();
    view = EditableView();
    // a(b c) d
    a = Append(view, 0, SVGML_TYPE_G, "a");
    b = Append(view, a, SVGML_TYPE_RECT, "b");
    c = Append(view, a, SVGML_TYPE_RECT, "c");
    d = Append(view, 0, SVGML_TYPE_G, "d");
  }
  svgml* view = nullptr;
  uint32_t a = 0, b = 0, c = 0, d = 0;
};

// Fills the context to the edge of the engine's reserve and checks both sides of it: user requests
// stop at five free handles, while engine requests go on to the last one. A temporary scope needs
// an entry of its own, so with nothing free it cannot be opened either.
TEST_F(HandlesTest, UserRequestsStopWhenFiveHandlesRemain) {
  int total = 0;
  int used = get_xml_elem_handle_usage(ctx, nullptr, &total);
  ASSERT_EQ(total, 1500);
  uint32_t offset = OffsetOf(view, b);
  // With 4 handles in use and 1500 in total, i runs from 4 to 1493. That makes 1490 handles and
  // leaves 1494 used and 6 free.
  for (int i = used; i < total - 6; i++) ASSERT_NE(get_xml_elem_handle(view, offset), 0u) << i;
  // Six free handles: one more for a user.
  uint32_t last_user = get_xml_elem_handle_by_user(view, offset);
  ASSERT_NE(last_user, 0u);
  EXPECT_EQ(is_xml_elem_by_user(view, last_user), 1);
  // The log is emptied so that the usage report checked below can come only from the refused
  // requests.
  host.log().Clear();
  EXPECT_EQ(get_xml_elem_handle_by_user(view, offset), 0u);
  EXPECT_EQ(create_persistent_xml_elem_handle_by_user(view, offset), 0u);
  // Copying for a user takes a new entry, so it meets the same limit although b itself is valid.
  EXPECT_EQ(get_copy_of_xml_elem_handle_by_user(view, b), 0u);
  EXPECT_TRUE(host.Logged("PRULI: Handle usage: used 1495, peak 1495, free 5, total 1500"));
  EXPECT_TRUE(host.Logged("PRULI: Temporary XML element handles:"));
  // The engine still gets the last five.
  for (int i = 0; i < 5; i++) EXPECT_NE(get_xml_elem_handle(view, offset), 0u);
  EXPECT_EQ(get_xml_elem_handle(view, offset), 0u);
  EXPECT_EQ(create_temporary_handle_stack(ctx), SVGML_NO_SCOPE_MARK);
  // No scope is open here, so the bulk release succeeds and frees the temporary handles made
  // above, the user's one included. That brings the free count back over the reserve.
  EXPECT_EQ(delete_temporary_handles(ctx), 0);
  EXPECT_EQ(get_xml_elem_handle_usage(ctx, nullptr, nullptr), 4);  // the persistent ones
  EXPECT_EQ(is_xml_user_elem_handle_available(view), 1);
}

// Deleting a handle and making another takes the same entry again, so the index bits match and the
// generation bits must tell the two values apart. The old value then has to fail in lookup, offset
// query and deletion. If it did not, a late delete through it would free the new owner's handle.
TEST_F(HandlesTest, ReusedEntriesGetANewGeneration) {
  uint32_t first = get_xml_elem_handle(view, OffsetOf(view, c));
  ASSERT_EQ(delete_xml_elem_handle(view, first), 0);
  uint32_t second = get_xml_elem_handle(view, OffsetOf(view, d));
  EXPECT_EQ(second & 0xFFFF, first & 0xFFFF);  // the freed entry is taken again
  EXPECT_NE(second, first);
  EXPECT_EQ(get_svgelem(view, first, nullptr), nullptr);
  EXPECT_EQ(get_xml_elem_offset(view, first), SVGML_NO_OFFSET);
  EXPECT_EQ(delete_xml_elem_handle(view, first), 22);
  EXPECT_EQ(IdOf(view, second), "d");
}

// Passing an empty scope leaves the handle context byte for byte as a
// scope opened and closed with nothing in it does, with the same log: in
// plain use, at the end of a shortage, and with no entry free.
TEST_F(HandlesTest, AnEmptyScopePassedLeavesWhatOneOpenedAndClosedLeaves) {
  // The context ends in an array whose first entry is already counted in the struct size, hence
  // entry_count - 1 further entries. Snapshots of this length cover the header, the lists and the
  // entries.
  const size_t size = sizeof(svgml_handle_context) + (handles->entry_count - 1) * sizeof(svgml_handle_entry);
  // The log lines, without the backtrace frames a report prints (the
  // callers differ; each frame line ends in its address, "[0x...]").
  auto lines = [&] {
    std::vector<std::string> out;
    for (const auto& entry : host.log().Entries()) {
      if (entry.text.find(" [0x") == std::string::npos) out.push_back(entry.text);
    }
    return out;
  };
  auto* bytes = reinterpret_cast<uint8_t*>(handles);
  // Runs both ways from one starting state: save the bytes, open and close a real scope, save the
  // result, put the first bytes back, then pass the empty scope. The state left by the second way
  // stays in place for the next step of the test.
  auto check = [&](const char* label) -> int {
    std::vector<uint8_t> before(bytes, bytes + size);
    host.log().Clear();
    uint32_t mark = create_temporary_handle_stack(ctx);
    // A refused opening gives no mark to close, so it is recorded as 22, the value the shorter way
    // must return in that case.
    int opened = mark == SVGML_NO_SCOPE_MARK ? 22 : delete_temporary_handle_stack(ctx, mark);
    std::vector<uint8_t> scoped(bytes, bytes + size);
    std::vector<std::string> scoped_log = lines();
    // Without this restore the second way would start from generations and counters already
    // changed by the first.
    std::memcpy(bytes, before.data(), size);
    host.log().Clear();
    EXPECT_EQ(svgml_detail::PassEmptyHandleScope(ctx), opened) << label;
    EXPECT_TRUE(std::vector<uint8_t>(bytes, bytes + size) == scoped) << label;
    EXPECT_EQ(lines(), scoped_log) << label;
    // A refusal must leave a line in the log. Otherwise the log comparison would hold trivially
    // with two empty lists.
    EXPECT_FALSE(scoped_log.empty() && opened != 0) << label;
    return opened;
  };
  EXPECT_EQ(check("plain"), 0);
  int total = 0;
  get_xml_elem_handle_usage(ctx, nullptr, &total);
  std::vector<uint32_t> taken;
  // Takes handles until the use equals the total, keeping each value so that they can be deleted
  // one by one later.
  while (get_xml_elem_handle_usage(ctx, nullptr, nullptr) < total) {
    taken.push_back(get_xml_elem_handle(view, OffsetOf(view, b)));
    ASSERT_NE(taken.back(), 0u);
  }
  EXPECT_EQ(check("none free"), 22);
  EXPECT_EQ(get_xml_elem_handle(view, OffsetOf(view, b)), 0u);  // counted as a shortage
  ASSERT_NE(handles->exhausted, 0u);
  for (uint32_t handle : taken) ASSERT_EQ(delete_xml_elem_handle(view, handle), 0);
  // Set by hand, because deleting the taken handles may already have cleared the count, and this
  // case needs a shortage still standing when the scope closes.
  handles->exhausted = 1;  // a shortage the scope's closing ends
  EXPECT_EQ(check("end of a shortage"), 0);
  EXPECT_EQ(handles->exhausted, 0u);
}

// A run of empty scopes passed together leaves what opening and closing
// that many leaves, in plain use and where the free list's first entry is
// not a plain one (a temporary handle freed last is).
TEST_F(HandlesTest, EmptyScopesPassedTogetherLeaveWhatThatManyOpenedAndClosedLeave) {
  const size_t size = sizeof(svgml_handle_context) + (handles->entry_count - 1) * sizeof(svgml_handle_entry);
  auto* bytes = reinterpret_cast<uint8_t*>(handles);
  // The lambda returns nothing because the ASSERT macros leave by a plain return. A failed one
  // ends this lambda, not the whole test.
  auto check = [&](const char* label, uint32_t count) {
    std::vector<uint8_t> before(bytes, bytes + size);
    for (uint32_t i = 0; i < count; i++) {
      uint32_t mark = create_temporary_handle_stack(ctx);
      ASSERT_NE(mark, SVGML_NO_SCOPE_MARK) << label;
      ASSERT_EQ(delete_temporary_handle_stack(ctx, mark), 0) << label;
    }
    std::vector<uint8_t> scoped(bytes, bytes + size);
    std::memcpy(bytes, before.data(), size);
    // The whole run is passed in one call and must match count separate open and close pairs,
    // including what each pair does to the entry it uses.
    EXPECT_EQ(svgml_detail::PassEmptyHandleScopes(ctx, count), 0) << label;
    EXPECT_TRUE(std::vector<uint8_t>(bytes, bytes + size) == scoped) << label;
  };
  // Confirms the starting state really is the plain one, so the first check covers that path and
  // the last one the other.
  ASSERT_TRUE(svgml_detail::IsPlainScopePass(ctx));
  check("plain", 5);
  // With a count of 0 the loop does nothing, so the call must succeed and leave the context
  // untouched.
  check("none", 0);
  // Opening a scope, making one handle in it and closing it puts a temporary handle's entry at the
  // front of the free list, the state the last check needs.
  uint32_t mark = create_temporary_handle_stack(ctx);
  ASSERT_NE(get_xml_elem_handle(view, OffsetOf(view, b)), 0u);
  ASSERT_EQ(delete_temporary_handle_stack(ctx, mark), 0);
  check("after a scope with a handle", 4);
}

// The parser's deferred scope against an ordinary one, over scripts of
// steps: S opens the scope, x closes it; t makes a temporary handle, p a
// persistent one, d deletes the last made; o opens an inner ordinary scope
// and c closes the innermost (before S: one the scope sits in); l prints
// the lists; T and F make temporary or persistent handles until refused.
// Each step's result, the use, peak, user's share and shortage after it,
// and the log (without backtrace frames) must be the same.
TEST_F(HandlesTest, ADeferredScopeCountsAndPrintsAsAnOpenedScope) {
  const size_t size = sizeof(svgml_handle_context) + (handles->entry_count - 1) * sizeof(svgml_handle_entry);
  auto* bytes = reinterpret_cast<uint8_t*>(handles);
  // Plays one script in either mode and returns a report: one line for each step, followed by the
  // log lines. Comparing reports rather than bytes lets the two kinds of scope differ inside while
  // their results and counters must agree.
  auto run = [&](const std::string& script, bool deferred) {
    std::vector<std::string> out;
    std::vector<uint32_t> made, inner;
    uint32_t scope = 0;
    host.log().Clear();
    for (char step : script) {
      long result = 0;
      switch (step) {
        case 'S':
          scope = deferred ? svgml_detail::OpenDeferredHandleScope(handles) : svgml_detail::OpenHandleScope(handles);
          result = scope == SVGML_NO_SCOPE_MARK ? -1 : 0;
          break;
        case 'x':
          result = deferred ? svgml_detail::CloseDeferredHandleScope(handles, scope)
                            : svgml_detail::CloseHandleScope(handles, scope);
          break;
        case 't':
        case 'p':
          // A refused request is pushed as 0 too, and the step then reports 0 instead of 1.
          made.push_back(step == 't' ? get_xml_elem_handle(view, OffsetOf(view, b))
                                     : create_persistent_xml_elem_handle(view, OffsetOf(view, c)));
          result = made.back() != 0 ? 1 : 0;
          break;
        case 'd':
          // Needs a handle made earlier in the script, since an empty list has no last value. In
          // the scripts below each d follows a t.
          result = delete_xml_elem_handle(view, made.back());
          made.pop_back();
          break;
        case 'o':
          inner.push_back(create_temporary_handle_stack(ctx));
          result = inner.back() == SVGML_NO_SCOPE_MARK ? -1 : 0;
          break;
        case 'c':
          result = delete_temporary_handle_stack(ctx, inner.back());
          // A refused close keeps its mark for a later attempt. In "oStcxc" the first c is refused
          // because S is still open inside that scope; x closes S, and the second c then closes
          // the outer scope with the same mark.
          if (result == 0) inner.pop_back();
          break;
        case 'l':
          result = print_xml_elem_handles(ctx);
          break;
        case 'T':
        case 'F':
          // Counts the handles made before the refusal, so both modes must run out after the same
          // number. The values are not kept; the caller's restore of the context gives the entries
          // back.
          while ((step == 'T' ? get_xml_elem_handle(view, OffsetOf(view, b))
                              : create_persistent_xml_elem_handle(view, OffsetOf(view, c))) != 0) {
            result++;
          }
          break;
      }
      // The counters are recorded after every step, so a deferred scope that counted its entry
      // late would show up even if the totals agreed at the end.
      out.push_back(std::string(1, step) + " " + std::to_string(result) + " used " + std::to_string(handles->used) +
                    " peak " + std::to_string(handles->peak) + " user " + std::to_string(handles->user_available) +
                    " short " + std::to_string(handles->exhausted));
    }
    for (const auto& entry : host.log().Entries()) {
      if (entry.text.find(" [0x") == std::string::npos) out.push_back(entry.text);
    }
    return out;
  };
  // The scripts cover handles of both kinds inside a scope, an inner scope, a scope inside
  // another, running out inside the scope, and running out before it opens. In "FSx" the opening
  // is refused, so x closes with the no-scope mark and both modes must answer alike.
  for (const char* script : {"Stltdlx", "Sptdlx", "Sotlcltx", "oStcxc", "oScxc", "SFlx", "STlx", "SpTx", "FSx", "Sx"}) {
    // Both modes start from these bytes, and they are put back after the script so that one
    // script's leftovers do not reach the next.
    std::vector<uint8_t> before(bytes, bytes + size);
    std::vector<std::string> opened = run(script, false);
    std::memcpy(bytes, before.data(), size);
    std::vector<std::string> deferred = run(script, true);
    EXPECT_EQ(deferred, opened) << script;
    // Holds even for scripts where the opening was refused: no script may leave a deferred scope
    // pending.
    EXPECT_EQ(handles->deferred_scope, 0u) << script;
    std::memcpy(bytes, before.data(), size);
  }
}

// The parser's shorter ways against the calls they stand for, from a table
// of states: RepointHandle(h, offset) against deleting h and making a
// persistent handle for offset; CreateHandleIn(offset, list, block) against
// create_xml_elem_handle_to_list(offset, list). Each must return the same
// value and leave the handle context byte for byte the same, with the same
// log; the value re-pointed from no longer resolves.
TEST_F(HandlesTest, TheParsersShorterWaysLeaveWhatTheCallsLeave) {
  const size_t size = sizeof(svgml_handle_context) + (handles->entry_count - 1) * sizeof(svgml_handle_entry);
  auto* bytes = reinterpret_cast<uint8_t*>(handles);
  // Returns the lines logged so far and empties the log, so each call yields what was written
  // since the previous one. Backtrace frames are dropped because the two ways have different
  // callers.
  auto logged = [&] {
    std::vector<std::string> out;
    for (const auto& entry : host.log().Entries()) {
      if (entry.text.find(" [0x") == std::string::npos) out.push_back(entry.text);
    }
    host.log().Clear();
    return out;
  };
  uint32_t offset_a = OffsetOf(view, a);
  // CreateHandleIn takes the block as an argument, so it is looked up once here for the offset the
  // new handles will name.
  svgml_block* block = svgml_detail::FindViewBlock(view, offset_a);
  ASSERT_NE(block, nullptr);
  // Takes a handle and makes a further persistent handle for the same element.
  auto persistent = [&](uint32_t of) { return create_persistent_xml_elem_handle(view, OffsetOf(view, of)); };
  struct Case {
    // Label for failure messages.
    const char* name;
    std::function<uint32_t()> set_up;  // makes the state; the handle to re-point
    bool held;                         // the engine lock
  };
  const Case cases[] = {
      {"persistent, first on its list", [&] { return persistent(b); }, true},
      {"persistent, behind another",
       [&] {
         uint32_t h = persistent(b);
         persistent(c);
         return h;
       },
       true},
      {"temporary", [&] { return get_xml_elem_handle(view, OffsetOf(view, b)); }, true},
      {"by a user", [&] { return create_persistent_xml_elem_handle_by_user(view, OffsetOf(view, b)); }, true},
      {"stale",
       [&] {
         uint32_t h = persistent(b);
         delete_xml_elem_handle(view, h);
         return h;
       },
       true},
      {"in a deferred scope, one entry free",
       [&] {
         // The handle to re-point is made before the scope opens and the entries run out.
         uint32_t h = persistent(b);
         svgml_detail::OpenDeferredHandleScope(handles);
         while (handles->entries[handles->entries[SVGML_LIST_FREE].next].next != 0) persistent(b);
         return h;
       },
       true},
      {"in a shortage a freed entry ends",
       [&] {
         // The count is set by hand, so the state needs no real exhaustion; with few entries in
         // use, freeing one is enough to end it.
         handles->exhausted = 1;
         return persistent(b);
       },
       true},
      {"in a shortage that goes on",
       [&] {
         // Keeps more than half of the entries in use so that freeing one does not end the
         // shortage. With an entry_count of 1504 the loop runs while used is at most 753 and stops
         // at 754; the persistent handle then makes 755, and deleting it still leaves 754.
         while (static_cast<uint32_t>(handles->used) * 2 <= handles->entry_count + 2) {
           get_xml_elem_handle(view, OffsetOf(view, b));
         }
         handles->exhausted = 3;
         return persistent(b);
       },
       true},
      {"without the lock held", [&] { return persistent(b); }, false},
  };
  // Every case and way begins from this copy, so the order of the table has no influence.
  std::vector<uint8_t> start(bytes, bytes + size);
  for (const Case& test : cases) {
    // Way 0 re-points the handle, way 1 makes a persistent handle and way 2 a temporary one. In
    // ways 1 and 2 the handle from set_up only shapes the state.
    for (int way = 0; way < 3; way++) {
      std::memcpy(bytes, start.data(), size);
      // The state is always built with the lock flag clear; the flag the case asks for is set
      // afterwards, so it applies to the compared calls alone.
      handles->lock_held = 0;
      uint32_t handle = test.set_up();
      handles->lock_held = test.held ? 1 : 0;
      // Discards what building the state wrote, leaving the comparison with the lines of the calls
      // under test.
      logged();
      std::vector<uint8_t> before(bytes, bytes + size);
      uint32_t called = 0, shorter = 0;
      int list = way == 2 ? SVGML_LIST_TEMPORARY : SVGML_LIST_PERSISTENT;
      if (way == 0) {
        // The result is ignored on purpose: for the stale case the deletion is refused, yet the
        // new handle is still made, and RepointHandle must do the same.
        delete_xml_elem_handle(view, handle);
        called = create_persistent_xml_elem_handle(view, offset_a);
      } else {
        called = create_xml_elem_handle_to_list(view, offset_a, list);
      }
      std::vector<uint8_t> after_calls(bytes, bytes + size);
      std::vector<std::string> log_calls = logged();
      // Puts back the state from before the calls, lock flag included, so the shorter way meets
      // the same free list and generations.
      std::memcpy(bytes, before.data(), size);
      shorter = way == 0 ? svgml_detail::RepointHandle(view, handle, offset_a)
                         : svgml_detail::CreateHandleIn(view, offset_a, list, block);
      std::string label = std::string(test.name) + (way == 0 ? " (re-pointed)" : way == 1 ? " (made)" : " (temporary)");
      EXPECT_EQ(shorter, called) << label;
      EXPECT_TRUE(std::vector<uint8_t>(bytes, bytes + size) == after_calls) << label;
      EXPECT_EQ(logged(), log_calls) << label;
      // A refusal gives 0 both ways, and 0 names no element, so the id is checked just for a
      // handle that was made.
      if (shorter != 0) {
        EXPECT_EQ(IdOf(view, shorter), "a") << label;
      }
      if (way == 0) {
        EXPECT_EQ(get_svgelem(view, handle, nullptr), nullptr) << label;
      }
    }
  }
  // Leaves the context as the test found it, with the lock flag clear, for the clean-up that
  // follows.
  std::memcpy(bytes, start.data(), size);
  handles->lock_held = 0;
}

// Feeds values that differ from a live handle in index, generation or the unused top bits to the
// lookup, query, delete and promote calls. Each must answer with its own failure value.
TEST_F(HandlesTest, ForgedValuesNameNoElement) {
  // The variants below are derived from this live handle: flipping 0x10000 changes the lowest
  // generation bit, and adding 1 moves to the next index with the generation kept.
  uint32_t valid = get_xml_elem_handle(view, OffsetOf(view, b));
  const uint32_t forged[] = {
      0,
      1,
      3,                                            // a list head
      static_cast<uint32_t>(handles->entry_count),  // past the entries
      valid ^ 0x10000,                              // another generation
      valid | 0x40000000,                           // bits 30-31 set
      valid + 1,                                    // a free entry
  };
  for (uint32_t value : forged) {
    // Starts at 0, which is not the failure value, so the check below proves that a failed lookup
    // writes the offset out.
    uint32_t offset = 0;
    EXPECT_EQ(get_svgelem(view, value, &offset), nullptr) << value;
    EXPECT_EQ(offset, SVGML_NO_OFFSET) << value;
    EXPECT_EQ(get_xml_elem_svgml(view, value), nullptr) << value;
    EXPECT_EQ(get_xml_elem_tag_type(view, value), 0x80000000u) << value;
    EXPECT_EQ(delete_xml_elem_handle(view, value), 22) << value;
    EXPECT_EQ(promote_to_persistent_xml_elem_handle(view, value), 0u) << value;
  }
  // None of the refused deletions and promotions may have touched the live handle the values were
  // derived from.
  EXPECT_EQ(IdOf(view, valid), "b");
}

// Opens two nested scopes with one handle in each and tries to close them in the wrong order
// first. A refused close must change nothing, so the marks stay usable in the right order.
TEST_F(HandlesTest, ScopesCloseInnermostFirst) {
  uint32_t outer = create_temporary_handle_stack(ctx);
  uint32_t h1 = get_xml_elem_handle(view, OffsetOf(view, b));
  uint32_t inner = create_temporary_handle_stack(ctx);
  uint32_t h2 = get_xml_elem_handle(view, OffsetOf(view, c));
  int used = get_xml_elem_handle_usage(ctx, nullptr, nullptr);
  EXPECT_EQ(delete_temporary_handle_stack(ctx, outer), 22);
  EXPECT_EQ(IdOf(view, h1), "b");  // nothing was freed
  // The bulk release is refused as well while a scope is open.
  EXPECT_EQ(delete_temporary_handles(ctx), 22);
  EXPECT_EQ(delete_temporary_handle_stack(ctx, inner), 0);
  EXPECT_EQ(get_svgelem(view, h2, nullptr), nullptr);
  EXPECT_EQ(IdOf(view, h1), "b");
  // Two entries come back: the handle h2 and the entry the inner scope itself occupied. Closing
  // the outer scope returns two more, hence used - 4 at the end.
  EXPECT_EQ(get_xml_elem_handle_usage(ctx, nullptr, nullptr), used - 2);
  EXPECT_EQ(delete_temporary_handle_stack(ctx, inner), 22);  // already closed
  EXPECT_EQ(delete_temporary_handle_stack(ctx, outer), 0);
  EXPECT_EQ(get_svgelem(view, h1, nullptr), nullptr);
  EXPECT_EQ(get_xml_elem_handle_usage(ctx, nullptr, nullptr), used - 4);
}

// Promotion gives the element a new persistent value and ends the temporary one, so a caller must
// go on with the returned value. The user flag moves along with it, and closing the scope no
// longer frees the handle.
TEST_F(HandlesTest, PromotedHandlesOutliveTheScope) {
  uint32_t mark = create_temporary_handle_stack(ctx);
  uint32_t temporary = get_xml_elem_handle(view, OffsetOf(view, c));
  ASSERT_EQ(update_xml_elem_user_flag(view, temporary, 1), 0);
  uint32_t persistent = promote_to_persistent_xml_elem_handle(view, temporary);
  EXPECT_NE(persistent, temporary);
  // Promoting a handle that is already persistent returns the same value, so repeating the call
  // does no harm.
  EXPECT_EQ(promote_to_persistent_xml_elem_handle(view, persistent), persistent);
  EXPECT_EQ(get_svgelem(view, temporary, nullptr), nullptr);
  EXPECT_EQ(delete_temporary_handle_stack(ctx, mark), 0);
  EXPECT_EQ(IdOf(view, persistent), "c");
  EXPECT_EQ(is_xml_elem_by_user(view, persistent), 1);
  EXPECT_EQ(delete_xml_elem_handle(view, persistent), 0);
}

// A walk reuses one entry instead of making a handle for each element. Each successful step keeps
// the index and changes the generation, so the caller must replace its value with the returned
// one, as the loops here do.
TEST_F(HandlesTest, WalkingMovesTheEntryAndInvalidatesTheOldValue) {
  std::vector<std::string> seen;
  uint32_t h = get_first_xml_elem(view, 0);
  while (h != 0) {
    seen.push_back(IdOf(view, h));
    uint32_t next = get_next_xml_elem(view, 1, 0, h);
    if (next != 0) {
      EXPECT_EQ(next & 0xFFFF, h & 0xFFFF);
      EXPECT_EQ(get_svgelem(view, h, nullptr), nullptr);
    }
    h = next;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d"}));
  seen.clear();
  // Step 2 with a as parent stays among a's children, giving b and c; with parent 0 it passes over
  // them and gives a and d.
  for (h = get_first_xml_elem(view, a); h != 0; h = get_next_xml_elem(view, 2, a, h)) seen.push_back(IdOf(view, h));
  EXPECT_EQ(seen, (std::vector<std::string>{"b", "c"}));
  seen.clear();
  for (h = get_first_xml_elem(view, 0); h != 0; h = get_next_xml_elem(view, 2, 0, h)) seen.push_back(IdOf(view, h));
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(get_first_xml_elem(view, b), 0u);  // no children
  // A current element outside the parent is freed and refused.
  uint32_t outside = get_xml_elem_handle(view, OffsetOf(view, d));
  EXPECT_EQ(get_next_xml_elem(view, 2, a, outside), 0u);
  EXPECT_EQ(get_svgelem(view, outside, nullptr), nullptr);
  // A step other than 1 or 2 gives no element; 3 stands for that here.
  EXPECT_EQ(get_next_xml_elem(view, 3, 0, b), 0u);
}

// Covers the plain queries on a nested and a top-level element. A top-level element has owner 0, a
// missing class or type reads as an empty string rather than null, and a copy is a separate handle
// to the same offset.
TEST_F(HandlesTest, ElementQueries) {
  uint32_t owner = get_xml_elem_owner(view, c);
  EXPECT_EQ(IdOf(view, owner), "a");
  EXPECT_EQ(get_xml_elem_owner(view, a), 0u);
  EXPECT_EQ(is_top_level_xml_elem(view, a), 1);
  EXPECT_EQ(is_top_level_xml_elem(view, c), 0);
  EXPECT_EQ(get_xml_elem_tag_type(view, c), static_cast<uint32_t>(SVGML_TYPE_RECT));
  EXPECT_STREQ(get_xml_elem_class(view, c), "");
  EXPECT_STREQ(get_xml_elem_type(view, c), "");
  EXPECT_EQ(get_xml_elem_svgml(view, c), view);
  uint32_t copy = get_copy_of_xml_elem_handle(view, c);
  EXPECT_NE(copy, c);
  EXPECT_EQ(OffsetOf(view, copy), OffsetOf(view, c));
}

// Both views share one handle context, so a handle from the other view is a live entry there.
// Lookups, copies and deletions through the wrong view must still refuse it.
TEST_F(HandlesTest, AHandleOfAnotherViewIsRefused) {
  svgml* other = EditableView("other.svgml");
  uint32_t there = Append(other, 0, SVGML_TYPE_RECT, "there");
  host.log().Clear();
  EXPECT_EQ(get_svgelem(view, there, nullptr), nullptr);
  EXPECT_TRUE(host.Logged("Element handle of another view"));
  EXPECT_EQ(get_xml_elem_offset(view, there), SVGML_NO_OFFSET);
  EXPECT_EQ(get_copy_of_xml_elem_handle(view, there), 0u);
  EXPECT_EQ(delete_xml_elem_handle(view, there), 22);
  // The exception: this query tells which view a handle belongs to, so it answers with the other
  // view instead of refusing.
  EXPECT_EQ(get_xml_elem_svgml(view, there), other);
  // Deleting a view frees its handles only.
  EXPECT_EQ(delete_svgml(other), 0);
  EXPECT_EQ(get_xml_elem_svgml(view, there), nullptr);
  EXPECT_EQ(IdOf(view, d), "d");
}

// Pointer handles are released in reverse order of creation, at most five at a time. Slot 3 cannot
// go while slot 4 is on top, and a release on the empty stack returns 22.
TEST_F(HandlesTest, PointerHandlesAreAStackOfFive) {
  void* slots[6] = {};
  for (int i = 0; i < 5; i++) ASSERT_EQ(create_pointer_handle(view, &slots[i]), 0);
  EXPECT_EQ(create_pointer_handle(view, &slots[5]), 22);
  EXPECT_EQ(delete_pointer_handle(view, &slots[3]), 22);
  for (int i = 4; i >= 0; i--) EXPECT_EQ(delete_pointer_handle(view, &slots[i]), 0);
  EXPECT_EQ(delete_pointer_handle(view, &slots[0]), 22);
}

TEST_F(HandlesTest, PointerHandlesFollowTheirBytes) {
  svgelement* d_record = get_svgelem(view, d, nullptr);
  void* pointer = d_record;
  // The address of the local variable is registered, not its value, so the shift can rewrite the
  // variable itself. It must be released before the variable goes out of scope.
  ASSERT_EQ(create_pointer_handle(view, &pointer), 0);
  // A new first element moves every record after it.
  uint32_t first = alloc_xml_elem_to_svgml_buffer(view, view->first_offset, 0, SVGML_TYPE_RECT);
  ASSERT_NE(first, 0u);
  // The element handle is adjusted by the same shift, so resolving it again gives the new address
  // the pointer must now hold.
  EXPECT_EQ(pointer, get_svgelem(view, d, nullptr));
  EXPECT_EQ(delete_pointer_handle(view, &pointer), 0);
}

// Checks that the printed lists name each entry as its element's id and its owner's id, with a
// dash for a top-level element.
TEST_F(HandlesTest, UsageLinesNameTheElements) {
  uint32_t mark = create_temporary_handle_stack(ctx);
  get_xml_elem_handle(view, OffsetOf(view, c));
  host.log().Clear();
  EXPECT_EQ(print_xml_elem_handles(ctx), 0);
  EXPECT_TRUE(host.Logged("handle stack head"));
  EXPECT_TRUE(host.Logged("c / a"));
  EXPECT_TRUE(host.Logged("PRULI: Permanent XML element handles:"));
  EXPECT_TRUE(host.Logged("d / -"));
  EXPECT_EQ(print_xml_elem_handles_usage(ctx, "Here"), 0);
  // Six entries are in use: the four persistent handles, the open scope's own entry and the
  // temporary handle for c.
  EXPECT_TRUE(host.Logged("PRULI: Here: used 6, peak"));
  EXPECT_EQ(delete_temporary_handle_stack(ctx, mark), 0);
}

class SmallHandleContext : public SvgmlTest {
 protected:
  // Set in the constructor because GoogleTest runs it before SetUp, so the value is in place when
  // the base set-up reads it.
  SmallHandleContext() { handle_capacity = 8; }
};

// With 8 handles and one taken by g, 7 are free. Two user requests bring that to 5 and the third
// is refused; the engine then takes the last five and its next request fails.
TEST_F(SmallHandleContext, CapacityComesFromTheContextSetting) {
  svgml* view = EditableView();
  uint32_t g = Append(view, 0, SVGML_TYPE_G, "g");
  uint32_t offset = OffsetOf(view, g);
  int total = 0;
  EXPECT_EQ(get_xml_elem_handle_usage(ctx, nullptr, &total), 1);
  EXPECT_EQ(total, 8);
  EXPECT_NE(get_xml_elem_handle_by_user(view, offset), 0u);
  EXPECT_NE(get_xml_elem_handle_by_user(view, offset), 0u);
  EXPECT_EQ(get_xml_elem_handle_by_user(view, offset), 0u);
  for (int i = 0; i < 5; i++) EXPECT_NE(get_xml_elem_handle(view, offset), 0u);
  EXPECT_EQ(get_xml_elem_handle(view, offset), 0u);
}

// Tries capacities on both sides of the accepted range. Four entries are added to the capacity, so
// 0x7FFB gives 0x7FFF entries, the largest signed 16-bit number, while 0x7FFC would give 0x8000.
TEST_F(SmallHandleContext, CapacitiesOutsideTheIndexRangeAreRefused) {
  for (int32_t capacity : {0, -1, 0x7FFC}) {
    glueSetValue(ctx, GLUE_ELEMENT_HANDLE_CAPACITY, capacity);
    EXPECT_EQ(create_handle_context(ctx), nullptr) << capacity;
  }
  glueSetValue(ctx, GLUE_ELEMENT_HANDLE_CAPACITY, 0x7FFB);
  svgml_handle_context* large = create_handle_context(ctx);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(large->entry_count, 0x7FFFu);
  // This context was made beside the one the fixture uses, so the test releases its memory itself.
  glueFreeMemory(ctx, large);
}

}  // namespace
