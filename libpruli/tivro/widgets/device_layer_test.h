// The device layer's widgets on a parsed face in a test engine: the text
// pieces and the widget registry installed, an engine event context in an
// event, the vendor custom events set; the widgets' callbacks called directly.
#pragma once

#include <cstdint>
#include <string>

#include "event/event_context.h"
#include "event/event_timers.h"
#include "pruliapi/api_test_util.h"
#include "text/text_pieces_testing.h"
#include "tivro/widgets/zandrelface/vendor_app.h"
#include "trove/trove.h"
#include "widget/test_widget.h"
#include "widget/widget_protocol.h"

namespace device_layer_testing {

class DeviceLayerTest : public pruliapi_testing::ApiTest {
 protected:
  // With a trove when `with_trove`.
  explicit DeviceLayerTest(bool with_trove = false) : with_trove_(with_trove) {}

  void SetUp() override {
    ApiTest::SetUp();
    glueSetDefaultGraphicsEngine(ctx, 2);
    glueSetGraphicsEngine(ctx, 2);
    text_testing::InstallTextPieces(ctx);
    widget_testing::UseRegistry(ctx);
    if (with_trove_) {
      store = create_trove(ctx);
      glueSetTrove(ctx, store);
    }
    engine_events = create_event_context(ctx, nullptr);
    ASSERT_NE(engine_events, nullptr);
    glueSetEventContext(ctx, engine_events);
    engine_events->flags = kEventInEvent;
    ASSERT_EQ(pruliSetCustomEvents(view, tivro_vendor_custom_events_list(),
                                   tivro_vendor_custom_events_count()),
              0);
  }
  void TearDown() override {
    cancel_event_timers(view);
    pruliSetCustomEvents(view, nullptr, 0);
    glueSetEventContext(ctx, &events);
    delete_event_context(ctx, engine_events);
    text_testing::RemoveTextPieces(ctx);
    ApiTest::TearDown();
  }
  int Send(const pruliwidgetdefinition& definition, const char* id, int32_t event, int32_t x,
           intptr_t y, intptr_t z, int64_t time = 0) {
    const uint32_t element = Id(id);
    return definition.callback(view, element, element, time, event, x, y, z);
  }
  // Both load passes.
  void Load(const pruliwidgetdefinition& definition, const char* id) {
    Send(definition, id, PRULI_EVENT_LOAD, 0, 0, 1);
    Send(definition, id, PRULI_EVENT_LOAD, 0, 0, 2);
  }
  std::string Attr(const char* id, const char* name) {
    char buffer[200] = "";
    return pruliGetElementAttributeValue(view, Id(id), name, buffer, sizeof(buffer)) == 0 ? buffer
                                                                                          : "error";
  }

  trove* store = nullptr;
  event_context* engine_events = nullptr;

 private:
  bool with_trove_;
};

}  // namespace device_layer_testing
