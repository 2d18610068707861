#pragma once

// The JSON parse every configuration loader of the HAL makes: into a fresh
// message, with keys that name no field ignored and enum names matched
// without regard to case.

#include <google/protobuf/message.h>

#include <string>
#include <string_view>

namespace bluetooth_hal::config {

// False with the parser's message in `error` when the text does not parse.
bool ParseJsonConfig(std::string_view json, google::protobuf::Message& message,
                     std::string& error);

}  // namespace bluetooth_hal::config
