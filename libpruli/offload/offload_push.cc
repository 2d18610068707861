// What the offload state machine's actions send to the peer engine.
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "offload/offload_fsm.h"
#include "offload/offload_message.h"

extern "C" void offload_push_function(void) {}

namespace {

// A message without payload; `specific` bytes of specific header follow.
int SendHeaderOnly(gluecontext* ctx, int type, int message_id, const uint8_t* specific,
                   int specific_length) {
  uint8_t header[kTivroHeaderBufferSize] = {};
  int length = build_tivro_message_header(ctx, header, sizeof(header), type, message_id);
  if (length < 0) return kPruliInvalid;
  for (int i = 0; i < specific_length; ++i) header[length + i] = specific[i];
  return send_tivro_header_and_data(ctx, header, length + specific_length, nullptr, 0, message_id,
                                    type);
}

}  // namespace

extern "C" {

// The offload start opens with INIT APP (engine time and offload flags); the
// view, lists, settings and trove follow from the writers to the peer.
int offload_push_offload_data(gluecontext* ctx) {
  uint8_t specific[12] = {};
  tivro_put64(specific, static_cast<uint64_t>(glueEpochTime(ctx)));
  tivro_put32(specific + 8, glueGetOffloadFlags(ctx));
  return SendHeaderOnly(ctx, TIVRO_INIT_APP, get_tivro_message_id(ctx), specific, sizeof(specific));
}

// The finalize push: UPDATE START ... UPDATE READY around the trove chunks.
int offload_push_finalize_data(gluecontext* ctx) {
  int rc = SendHeaderOnly(ctx, TIVRO_UPDATE_START, 0, nullptr, 0);
  if (rc != 0) return rc;
  return SendHeaderOnly(ctx, TIVRO_UPDATE_READY, 0, nullptr, 0);
}

int offload_send_deoffload_request(gluecontext* ctx) {
  return SendHeaderOnly(ctx, TIVRO_DEOFFLOAD_REQUEST, 0, nullptr, 0);
}

}  // extern "C"
