// The text blob's travel to the peer: the copy the high-power engine sends
// and the blob the low-power engine adopts or merges. A received blob is
// adopted only after its header and item chain were checked against the
// bytes that arrived.
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "offload/lopower.h"
#include "offload/offload.h"
#include "offload/offload_fsm.h"
#include "text/text.h"

extern "C" void lopower_text_blob_function(void) {}

namespace {

enum { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3 };
constexpr const char kHeaderDataError[] = "Header data does not fit into one Tivro message";

#define OFFLOAD_LOG(level, ...) glueLogPrint(__FILE__, __LINE__, (level), nullptr, __VA_ARGS__)

bool Traced(gluecontext* ctx, uint32_t bit) { return (glueGetTraceFlags(ctx, 1) & bit) != 0; }

bool IgnoredInError(gluecontext* ctx) {
  offload_context* offload = offload_get_context(ctx);
  return offload != nullptr && offload_fsm_is_offload_error(offload);
}

// The received blob's bytes: `size` of them must have arrived.
textblob* Adopt(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh, int msh_length,
                const uint8_t* payload, int payload_length, int* out_rc) {
  *out_rc = 0;
  if (ctx == nullptr || record == nullptr || msh == nullptr || msh_length < 4) {
    *out_rc = PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  const uint32_t size = tivro_get32(msh);
  if (Traced(ctx, kTraceMessages)) {
    OFFLOAD_LOG(kDebug, "<  recv %s msg size %d data size %d message_id %d",
                message_to_string_implementation(record->type), msh_length + payload_length,
                static_cast<int>(size), record->message_id);
  }
  if (payload == nullptr || size > static_cast<uint32_t>(payload_length)) {
    OFFLOAD_LOG(kError, "%s %s ", kHeaderDataError, message_to_string_implementation(record->type));
    *out_rc = kPruliInvalid;
    return nullptr;
  }
  textblob* blob = textblob_adopt(ctx, payload, size);
  if (blob == nullptr) *out_rc = kPruliInvalid;
  return blob;
}

}  // namespace

extern "C" {

int text_blob_push_modified_copy(gluecontext* ctx) {
  if (ctx == nullptr) return PRULI_REPORT(kPruliInvalid);
  auto* blob = static_cast<textblob*>(glueGetTextBlob(ctx));
  if (blob == nullptr) return PRULI_REPORT(kPruliNotFound);
  if (textblob_get_used_size(blob) == 0) return PRULI_REPORT(kPruliInvalid);
  textblob* copy = textblob_copy(ctx, blob);
  if (copy == nullptr) return PRULI_REPORT(kPruliNoMemory);
  int rc = textblobutils_remove_unreferenced_fontspecs(copy);
  if (rc == 0 && textblob_get_first_offset(copy) != 0) {
    rc = modify_text_blob_by_glyph_map(ctx, copy);
    if (rc != 0) {
      OFFLOAD_LOG(kError, "Task %d: Apply glyph map to shapes failed (rc %d)", glueGetId(ctx), rc);
    }
  }
  if (rc == 0) {
    const int size = static_cast<int>(textblob_get_size(copy));
    rc = send_tivro_message(ctx, textblob_get_data(copy), size, get_tivro_message_id(ctx),
                            TIVRO_TEXT_BLOB);
    if (rc == 0) {
      OFFLOAD_LOG(kInfo, "Send %d bytes text blob data", size);
    } else {
      OFFLOAD_LOG(kWarning, "Sending %d bytes text blob data failed (rc:%d)", size, rc);
    }
  }
  textblob_delete(ctx, copy);
  return rc;
}

int text_blob_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                       int msh_length, uint8_t* payload, int payload_length) {
  if (ctx != nullptr && IgnoredInError(ctx)) return 0;
  int rc = 0;
  textblob* blob = Adopt(ctx, record, msh, msh_length, payload, payload_length, &rc);
  if (blob == nullptr) return rc;
  void* old = glueGetTextBlob(ctx);
  if (Traced(ctx, kTraceTextBlobs)) {
    OFFLOAD_LOG(kDebug, "New text blob buffer %p alignment %d old blob %p",
                static_cast<void*>(textblob_get_data(blob)),
                static_cast<int>(textblob_get_flags(blob) & kTextBlobFlagAlignMask), old);
  }
  glueSetTextBlob(ctx, nullptr);
  textblob_delete(ctx, old);
  rc = glueSetTextBlob(ctx, blob);
  if (rc != 0) {
    OFFLOAD_LOG(kError, "Setting a new text blob for glue %d failed with status %d.",
                glueGetId(ctx), rc);
    textblob_delete(ctx, blob);
  }
  return 0;
}

int text_blob_update_callback(gluecontext* ctx, tivro_message_record* record, const uint8_t* msh,
                              int msh_length, uint8_t* payload, int payload_length) {
  if (ctx != nullptr && IgnoredInError(ctx)) return 0;
  auto* current = ctx != nullptr ? static_cast<textblob*>(glueGetTextBlob(ctx)) : nullptr;
  int rc = 0;
  textblob* partial = Adopt(ctx, record, msh, msh_length, payload, payload_length, &rc);
  if (partial == nullptr) return rc;
  if (Traced(ctx, kTraceTextBlobs)) {
    OFFLOAD_LOG(kDebug, "%d bytes text blob data received", payload_length);
  }
  if (current == nullptr) {
    OFFLOAD_LOG(kError, "No current text blob to merge into");
    textblob_delete(ctx, partial);
    return PRULI_REPORT(kPruliInvalid);
  }
  rc = textblobutils_merge_blobs(current, partial);
  if (rc == 0) textblobutils_remove_unreferenced_fontspecs(current);
  textblob_delete(ctx, partial);
  if (rc != 0) {
    OFFLOAD_LOG(kError, "Failed to merge partial text blob into current text blob");
    return PRULI_REPORT(rc);
  }
  return 0;
}

}  // extern "C"
