// Fuzz target: complication data from the host's key/value strings (the
// setData native's record), then the record into a complication's data.
//
// Input: texts separated by NUL bytes, taken in pairs (key, value).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "jni/jni_views.h"
#include "widget/widget_complication.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  input.push_back('\0');
  std::vector<const char*> texts;
  for (size_t at = 0; at < size && texts.size() < 128;) {
    texts.push_back(input.c_str() + at);
    at += std::strlen(input.c_str() + at) + 1;
  }
  if (texts.size() % 2 != 0) texts.push_back("");
  std::vector<const char*> keys, values;
  for (size_t i = 0; i < texts.size(); i += 2) {
    keys.push_back(texts[i]);
    values.push_back(texts[i + 1]);
  }
  uint8_t record[pruli_widgets::kComplicationRecordSize];
  ostel_jni::ComplicationRecordFromStrings(keys.data(), values.data(), static_cast<int>(keys.size()), record);
  pruli_widgets::ComplicationRecord decoded;
  pruli_widgets::DecodeComplicationRecord(record, &decoded);
  // Every text of the record is terminated within its field.
  if (std::strlen(decoded.type) > 31 || std::strlen(decoded.title) > 31 || std::strlen(decoded.text) > 63)
    __builtin_trap();
  return 0;
}
