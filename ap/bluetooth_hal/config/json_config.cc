/*
 * Turns configuration text into a protobuf message and file contents into text, reporting failure
 * by return value so that each loader decides what to keep.
 */
#include "bluetooth_hal/config/json_config.h"

#include <google/protobuf/util/json_util.h>

#include <fstream>
#include <iterator>

#include "bluetooth_hal/util/log.h"
#include "pathroot/pathroot.h"

namespace bluetooth_hal::config {

bool ParseJsonConfig(std::string_view json, google::protobuf::Message& message,
                     std::string& error) {
  message.Clear();
  google::protobuf::util::JsonParseOptions options;
  options.ignore_unknown_fields = true;
  options.case_insensitive_enum_parsing = true;
  const auto status = google::protobuf::util::JsonStringToMessage(
      google::protobuf::StringPiece(json.data(), json.size()), &message, options);
  if (status.ok()) return true;
  // Written only on failure, so after a success `error` still holds whatever the caller had in it.
  error = std::string(status.message());
  return false;
}

bool ReadConfigFile(std::string_view path, const char* tag, std::string& text) {
  std::ifstream file(vek::pathroot::Resolve(path));
  if (!file.is_open()) {
    util::Log(util::LogSeverity::kError, tag,
              "LoadConfigFromFile: Failed to open json file " + std::string(path));
    return false;
  }
  // Stream-buffer iterators copy every character, white space included. An empty file gives empty
  // text and still returns true.
  text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace bluetooth_hal::config
