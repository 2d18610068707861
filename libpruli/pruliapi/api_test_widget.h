#pragma once

// A recording widget for the API's tests and the end-to-end host program:
// "apiwidget" keeps the requests it receives (public event numbering,
// element handles) and answers text and value requests from its fields.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "widget/widget.h"

namespace pruliapi_testing {

struct ApiWidgetRequest {
  int32_t event;
  int32_t x;
  intptr_t y, z;
};

struct ApiWidgetState {
  std::vector<ApiWidgetRequest> requests;
  std::string text = "widget text";
  std::string last_set_text;
  int32_t value = 7;
  // Bytes the widget claims to write on "gettext" (-1: the text's length).
  int32_t claimed = -1;
  // Runs inside the widget's handler for every request (the e2e program's
  // calls into the API).
  void (*on_request)(svgml* view, uint32_t widget, int32_t event) = nullptr;
};

inline ApiWidgetState& ApiWidget() {
  static ApiWidgetState state;
  return state;
}

// Public event numbers of the requests the widget answers.
enum : int32_t {
  kPublicSetText = 53,
  kPublicGetText = 54,
  kPublicGetValue = 52,
  kPublicSetState = 48
};

inline int ApiWidgetEvent(svgml* view, uint32_t, uint32_t target, int64_t, int32_t event, int32_t x,
                          intptr_t y, intptr_t z) {
  ApiWidgetState& state = ApiWidget();
  state.requests.push_back({event, x, y, z});
  if (state.on_request != nullptr) state.on_request(view, target, event);
  if (event == kPublicSetText && z != 0)
    state.last_set_text.assign(reinterpret_cast<const char*>(z), x);
  if (event == kPublicGetText && z != 0 && y != 0) {
    char* buffer = reinterpret_cast<char*>(z);
    int32_t size = x;
    int32_t count = state.claimed >= 0 ? state.claimed : static_cast<int32_t>(state.text.size());
    int32_t copy = count < size ? count : size;
    std::memcpy(buffer, state.text.data(), std::min<size_t>(copy, state.text.size()));
    if (copy < size) buffer[copy] = '\0';
    *reinterpret_cast<int32_t*>(y) = count;
  }
  if (event == kPublicGetValue && z != 0) *reinterpret_cast<int32_t*>(z) = state.value;
  return 0;
}

inline const pruliwidgetdefinition kApiWidget = {
    "apiwidget", nullptr, nullptr, nullptr, ApiWidgetEvent, PRULI_WIDGET_CALLBACK, 0, 0, 0,
    1,           0,       nullptr, 0};

}  // namespace pruliapi_testing
