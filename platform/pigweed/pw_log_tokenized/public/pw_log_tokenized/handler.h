#pragma once

// Back end of tokenized logs: receives the metadata word and the binary
// message (token and encoded arguments). The firmware defines it.

#include <cstddef>
#include <cstdint>

extern "C" void pw_log_tokenized_HandleLog(uint32_t metadata, const uint8_t* message,
                                           size_t size_bytes);
