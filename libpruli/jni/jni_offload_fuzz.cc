// Peer messages as the host hands them to the offload receive natives: any
// header, payload and declared pipe length goes through the bridge's checks
// to the engine's message callback and message pipe, which read every byte
// they are given.
//
// Input: u8 path (bit 0: the message pipe, else the offload receive path),
// i32 little-endian declared length (the pipe's), u8 header length, the
// header bytes, then the payload (the rest). Seeds: jni_offload_seeds.
#include <android/log.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "glue/glue.h"
#include "jni/jni_offload.h"

extern "C" int __android_log_set_minimum_priority(int priority);

namespace {

volatile uint8_t g_sink;

int Touch(const uint8_t* data, int length) {
  uint8_t sum = 0;
  for (int i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + data[i]);
  g_sink = sum;
  return 0;
}

int Message(gluecontext*, const uint8_t* header, int header_length, uint8_t* payload, int payload_length) {
  Touch(header, header_length);
  if (payload != nullptr) Touch(payload, payload_length);
  return 0;
}

glue_message_pipe g_pipe;

int Pipe(gluecontext*) { return Touch(g_pipe.data, g_pipe.length); }

gluecontext* Engine() {
  static gluecontext* ctx = nullptr;
  if (ctx == nullptr) {
    __android_log_set_minimum_priority(ANDROID_LOG_SILENT);
    ctx = glueCreate(nullptr);
    glueSetOffloadMessageCallback(ctx, Message);
    g_pipe.callback = Pipe;
    glueSetPipe(ctx, reinterpret_cast<uintptr_t>(&g_pipe));
  }
  return ctx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  bool pipe = (data[0] & 1) != 0;
  int32_t declared = static_cast<int32_t>(static_cast<uint32_t>(data[1]) | static_cast<uint32_t>(data[2]) << 8 |
                                          static_cast<uint32_t>(data[3]) << 16 | static_cast<uint32_t>(data[4]) << 24);
  size_t header_length = data[5];
  if (size - 6 < header_length) return 0;
  // Copies of their exact size, as the natives' array views are.
  std::vector<uint8_t> header(data + 6, data + 6 + header_length);
  std::vector<uint8_t> payload(data + 6 + header_length, data + size);
  gluecontext* ctx = Engine();
  if (pipe) {
    ostel_jni::HandlePipeMessage(ctx, payload.data(), static_cast<int>(payload.size()), declared);
  } else {
    ostel_jni::ReceiveMessage(ctx, header.data(), static_cast<int>(header.size()),
                              payload.empty() ? nullptr : payload.data(), static_cast<int>(payload.size()));
  }
  return 0;
}
