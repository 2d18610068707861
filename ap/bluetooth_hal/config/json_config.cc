#include "bluetooth_hal/config/json_config.h"

#include <google/protobuf/util/json_util.h>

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
  error = std::string(status.message());
  return false;
}

}  // namespace bluetooth_hal::config
