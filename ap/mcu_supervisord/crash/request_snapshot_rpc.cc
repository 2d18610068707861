/*
 * Pulls the pending snapshot over one connection in a fixed order: its size, the chunks, the
 * clear, the completion byte, then the handler. Replies are read by DecodeSnapshotResponse, and
 * Fetch hands the chunk bytes to the file writer as they arrive. The clear is requested only after
 * the whole size has been written, so a failed fetch is never followed by one. A failed call or a
 * bad status returns false before the handler is called.
 */
#include "mcu_supervisord/crash/request_snapshot_rpc.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "mcu_supervisord/base/log.h"
#include "mcu_supervisord/base/rotated_log_writer.h"
#include "mcu_supervisord/rpc_pool/unary_call.h"
#include "pw_protobuf/encoder.h"
#include "pw_protobuf/stream_decoder.h"
#include "pw_rpc/channel.h"

namespace mcu_supervisord {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kService = pw::rpc::internal::Hash("vek.snapshot.SnapshotRpcService");
constexpr char kSnapshotPath[] = "/data/vendor/log/mcu/debug_log.tag7";
constexpr char kStatusPath[] = "/data/vendor/log/mcu/debug_log.tag8";
constexpr int kRotations = 10;
// Differs from the 0 that an absent status field decodes to, so a reply without a status is not
// taken for success.
constexpr uint32_t kStatusOk = 1;
constexpr auto kCallTimeout = 5s;

const char* StatusText(uint32_t status) {
  switch (status) {
    case 0:
      return "UNKNOWN";
    case kStatusOk:
      return "OK";
    case 2:
      return "NOT_FOUND";
    case 3:
      return "INVALID_ARGUMENT";
    default:
      return "";
  }
}

using Answer = UnaryAnswer;

// One unary call, waited for up to 5 s.
Answer Call(ScopedConnection& connection, const char* method, pw::ConstByteSpan request) {
  return CallUnary(connection.client(), connection.channel(), kService, method, request,
                   kCallTimeout);
}

using Fields = internal::SnapshotResponseFields;
Fields Decode(const std::vector<std::byte>& payload) {
  return internal::DecodeSnapshotResponse(payload);
}

bool Fetch(ScopedConnection& connection, uint32_t size, RotatedLogWriter& writer) {
  uint32_t offset = 0;
  // Each pass either fails or moves offset forward by 1 to asked bytes, so the loop ends and size
  // - offset cannot wrap.
  while (offset < size) {
    // Enough for two uint32 fields: each is one key byte and at most five varint bytes, 12 in all.
    std::byte request[16];
    pw::protobuf::MemoryEncoder encoder(request);
    const uint32_t asked = std::min(kSnapshotChunkBytes, size - offset);
    encoder.WriteUint32(1, offset);
    encoder.WriteUint32(2, asked);
    (void)encoder.Finish();
    const Answer answer = Call(connection, "ReadChunk", pw::ConstByteSpan(request, encoder.size()));
    if (!answer.status.ok()) {
      SUP_LOG(ERROR, "Failed to read snapshot chunk at offset %u: %s",
              static_cast<unsigned>(offset), answer.status.str());
      return false;
    }
    const Fields chunk = Decode(answer.payload);
    // An empty chunk would leave offset where it was and repeat the same request without end. As
    // this comes before the status check, an error reply without data is logged as empty, not by
    // its status.
    if (chunk.data.empty()) {
      SUP_LOG(ERROR, "Received empty snapshot chunk at offset %u", static_cast<unsigned>(offset));
      return false;
    }
    if (chunk.status != kStatusOk) {
      SUP_LOG(ERROR, "Received status response message error at offset %u: %s",
              static_cast<unsigned>(offset), StatusText(chunk.status));
      return false;
    }
    if (chunk.data.size() > asked) {
      SUP_LOG(ERROR, "Received %zu snapshot bytes for %u at offset %u", chunk.data.size(),
              static_cast<unsigned>(asked), static_cast<unsigned>(offset));
      return false;
    }
    writer.Write(chunk.data);
    // The MCU may send less than asked: after 100 bytes for a request of 512 at offset 0, the next
    // request starts at 100.
    offset += static_cast<uint32_t>(chunk.data.size());
  }
  return true;
}

}  // namespace

namespace internal {
SnapshotResponseFields DecodeSnapshotResponse(pw::span<const std::byte> payload) {
  SnapshotResponseFields fields;
  pw::protobuf::StreamDecoder decoder(payload);
  while (decoder.Next().ok()) {
    const uint32_t field = decoder.FieldNumber().value_or(0);
    if (field == 1) {
      fields.status = decoder.ReadUint32().value_or(0);
    } else if (field == 2) {
      // Field 2 is bytes in a ReadChunk reply and a number in a GetAvailableSize reply. A failed
      // ReadBytes selects the number, which relies on the decoder still being able to read the
      // same field.
      if (pw::Result<pw::ConstByteSpan> bytes = decoder.ReadBytes(); bytes.ok()) {
        fields.data.assign(bytes->begin(), bytes->end());
      } else {
        fields.size = decoder.ReadUint32().value_or(0);
      }
    }
  }
  return fields;
}
}  // namespace internal

bool RequestSnapshotRpc(DataLinkPool& pool, CrashSnapshotHandler& handler) {
  std::unique_ptr<ScopedConnection> connection =
      ScopedConnection::Create(pool, "SnapshotRpc", 10s, kFirmwareRpcChannel, 750);
  if (connection == nullptr) {
    SUP_LOG(ERROR, "Failed to establish snapshot connection");
    return false;
  }
  const Answer available = Call(*connection, "GetAvailableSize", {});
  if (!available.status.ok()) {
    SUP_LOG(ERROR, "Failed to get snapshot size: %s", available.status.str());
    return false;
  }
  const uint32_t size = Decode(available.payload).size;
  if (size == 0) {
    SUP_LOG(INFO, "No available crash snapshot");
    return true;
  }
  SUP_LOG(INFO, "Extracting snapshot of size %u", static_cast<unsigned>(size));
  {
    // The block destroys both writers before the handler gets the path.
    RotatedLogWriter snapshot(kSnapshotPath, kRotations, UINT32_MAX);
    if (!Fetch(*connection, size, snapshot)) return false;
    const Answer cleared = Call(*connection, "Clear", {});
    if (!cleared.status.ok()) {
      SUP_LOG(ERROR, "Failed to clear snapshot: %s", cleared.status.str());
      return false;
    }
    const uint32_t status = Decode(cleared.payload).status;
    if (status != kStatusOk) {
      SUP_LOG(ERROR, "Received status response message error: %s", StatusText(status));
      return false;
    }
    SUP_LOG(INFO, "Successfully extracted and cleared snapshot");
    // Written only after the clear is confirmed, so a failed clear leaves a full snapshot file
    // with no new completion byte.
    RotatedLogWriter completion(kStatusPath, kRotations, UINT32_MAX);
    const std::byte ok{0};
    completion.Write(pw::span<const std::byte>(&ok, 1));
  }
  handler.HandleSnapshotTransferComplete(kSnapshotPath);
  return true;
}

}  // namespace mcu_supervisord
