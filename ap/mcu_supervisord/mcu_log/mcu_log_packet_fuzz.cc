// Log packets as the MCU sends them (the "Logs" link, UART "stream" lines),
// decoded with a small token database; the same bytes are then read as one
// entry of a crash snapshot.
#include <android/log.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "mcu_supervisord/mcu_log/mcu_log_decoder.h"

namespace {

std::shared_ptr<pw::tokenizer::Detokenizer> FuzzDetokenizer() {
  // A binary token database of two entries (see TokenDatabase::FromBinary).
  std::string database("TOKENS\0\0\x02\0\0\0\0\0\0\0", 16);
  database += std::string("\x01\0\0\0\0\0\0\0\x02\0\0\0\0\0\0\0", 16);
  static constexpr char kStrings[] =
      "\xE2\x96\xA0msg\xE2\x99\xA6%d items\xE2\x96\xA0module\xE2\x99\xA6NET"
      "\xE2\x96\xA0"
      "file\xE2\x99\xA6src/net/link.cc\0plain %s";
  database.append(kStrings, sizeof(kStrings));
  auto detokenizer = pw::tokenizer::Detokenizer::FromBinary(pw::span<const std::byte>(
      reinterpret_cast<const std::byte*>(database.data()), database.size()));
  return detokenizer.ok() ? std::make_shared<pw::tokenizer::Detokenizer>(std::move(*detokenizer))
                          : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::shared_ptr<pw::tokenizer::Detokenizer> detokenizer = [] {
    __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
    return FuzzDetokenizer();
  }();
  static mcu_supervisord::McuLogDecoderAndLogger live("MCU", detokenizer);
  static mcu_supervisord::McuLogDecoderAndLogger crash("CRASH", nullptr);
  const pw::ConstByteSpan bytes(reinterpret_cast<const std::byte*>(data), size);
  live.ProcessLogEntriesBlocking(bytes);
  crash.DecodeAndPrintLogEntry(bytes, true);
  return 0;
}
