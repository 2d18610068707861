#pragma once

// Test support for views in the event loop: markup files under a path root,
// and a recording stand-in for the event loop's delivery services (the
// tests link it instead of the loop).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pathroot/pathroot.h"
#include "svgml/svgml_test_util.h"
#include "view/view_events.h"
#include "view/view_state.h"

namespace view_testing {

// One event handed to the loop.
struct Event {
  svgml* view;
  int32_t source, target;
  int event;
  int32_t x, y, z;
  bool operator==(const Event& other) const {
    return view == other.view && source == other.source && target == other.target &&
           event == other.event && x == other.x && y == other.y && z == other.z;
  }
};

inline std::ostream& operator<<(std::ostream& out, const Event& e) {
  return out << "{event " << e.event << " " << e.source << "->" << e.target << " (" << e.x << ", "
             << e.y << ", " << e.z << ")}";
}

// What the loop was asked to do.
struct Loop {
  std::vector<Event> calls;   // call_event_handler
  std::vector<Event> posts;   // post_event_handler
  std::vector<Event> errors;  // send_error_event
  int flushes = 0;
  int call_result = 0;
  // Runs inside call_event_handler (after recording).
  std::function<void(const Event&)> on_call;

  static Loop& Get() {
    static Loop loop;
    return loop;
  }
  void Reset() { *this = Loop{}; }
  std::vector<int> CalledEvents() const {
    std::vector<int> out;
    for (const Event& e : calls) out.push_back(e.event);
    return out;
  }
};

class ViewTest : public svgml_testing::SvgmlTest {
 protected:
  void SetUp() override {
    Loop::Get().Reset();
    root = std::filesystem::temp_directory_path() / ("pruli_view_" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "faces");
    scoped = std::make_unique<vek::pathroot::ScopedRoot>(root.string());
    SvgmlTest::SetUp();
    store = create_trove(ctx);
    ASSERT_NE(store, nullptr);
    glueSetTrove(ctx, store);
    // The loop's state the views read: the last pointer position.
    glueSetEventContext(ctx, &events);
  }
  void TearDown() override {
    glueSetEventContext(ctx, nullptr);
    SvgmlTest::TearDown();
    scoped.reset();
    std::filesystem::remove_all(root);
    Loop::Get().Reset();
  }
  void Write(const std::string& name, const std::string& content) {
    std::ofstream(root.string() + "/faces/" + name, std::ios::binary) << content;
  }
  // A read view with a path, on top of the stack.
  svgml* Base(const char* name = "base.svgml", const char* markup = "<svg id='base'/>") {
    Write(name, markup);
    std::string path = std::string("/faces/") + name;
    svgml* view = load_svgml(nullptr, ctx, path.c_str(), 400, 400, SVGML_LOAD_PERSISTENT, nullptr,
                             nullptr, nullptr, nullptr);
    EXPECT_NE(view, nullptr);
    return view;
  }
  Loop& loop() { return Loop::Get(); }

  std::filesystem::path root;
  std::unique_ptr<vek::pathroot::ScopedRoot> scoped;
  trove* store = nullptr;
  event_context events{};
};

}  // namespace view_testing
