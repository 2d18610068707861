#pragma once

// The JSON parse every configuration loader of the HAL makes: into a fresh
// message, with keys that name no field ignored and enum names matched
// without regard to case; and the read of its file.

#include <google/protobuf/message.h>

#include <string>
#include <string_view>

namespace bluetooth_hal::config {

// False with the parser's message in `error` when the text does not parse.
bool ParseJsonConfig(std::string_view json, google::protobuf::Message& message, std::string& error);

// The whole configuration file at `path` (under the path root) in `text`;
// false, logged under `tag`, when it cannot be opened.
bool ReadConfigFile(std::string_view path, const char* tag, std::string& text);

}  // namespace bluetooth_hal::config
