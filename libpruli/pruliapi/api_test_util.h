#pragma once

// Test support for the public API: a parsed face in an engine context whose
// event context says "inside event processing" (a test clears it to call
// from outside), and the engine's console lines since the last mark.

#include <gtest/gtest.h>

#include <string>

#include "event/event_context.h"
#include "glue/glue_context.h"
#include "pruliapi/pruliapi.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_parser.h"
#include "svgml/svgml_test_util.h"

namespace pruliapi_testing {

class ApiTest : public svgml_testing::ParserFixture {
 protected:
  void SetUp() override {
    ParserFixture::SetUp();
    events.flags = kEventInEvent;
    glueSetEventContext(ctx, &events);
  }
  void TearDown() override {
    glueSetEventContext(ctx, nullptr);
    ParserFixture::TearDown();
  }
  // Parses a face and makes it the view's content.
  void Face(const char* markup) { Parse(markup); }
  // A temporary handle of the first element with the id.
  uint32_t Id(const char* id) {
    uint32_t handle = pruliGetElementById(view, 0, id, "*");
    EXPECT_NE(handle, 0u) << id;
    return handle;
  }
  bool Logged(const std::string& text) { return host.Logged(text); }
  // The console lines, for failure messages.
  std::string Lines() {
    std::string out;
    for (const auto& entry : host.log().Entries()) out += entry.text + "\n";
    return out;
  }
  int Used() { return get_xml_elem_handle_usage(ctx, nullptr, nullptr); }

  event_context events{};
};

}  // namespace pruliapi_testing
