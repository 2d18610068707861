// pruliSendWidgetValueData: a value record as "setdata" from one element to
// another.
#include "pruliapi/frame.h"
#include "pruliapi/request.h"

extern "C" void pruli_send_widget_value_data_function(void) {}

extern "C" {

int pruliSendWidgetValueData(svgml* view, uint32_t source, uint32_t target, int64_t time,
                             int32_t tag, int32_t value) {
  static constexpr char kFunction[] = "pruliSendWidgetValueData";
  pruliapi::Enter(view, kFunction);
  const int32_t record[2] = {0x00080008, value};
  return pruliapi::SendRecord(view, source, target, time, pruliapi::kRequestSetData, tag,
                              sizeof(record), record, kFunction);
}

}  // extern "C"
