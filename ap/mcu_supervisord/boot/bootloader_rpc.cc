/*
 * Makes blocking RPC calls to the MCU's bootloader and converts their messages to and from
 * protobuf bytes. Callers encode a request, pass it to CallUnary, and decode the payload of the
 * answer it returns. CallUnary turns the callback-based client into a wait with a timeout. The
 * decoders share Walk, which steps through the fields, while the encoders share Finish, which
 * yields empty bytes on an encoding error.
 */
#include "mcu_supervisord/boot/bootloader_rpc.h"

#include <memory>
#include <mutex>

#include "pw_chrono_stl/time_source.h"
#include "pw_protobuf/encoder.h"
#include "pw_protobuf/stream_decoder.h"

namespace mcu_supervisord::bootloader_rpc {
namespace {

// What a call's callbacks leave for the waiting thread.
struct CallState {
  // Guards done and answer, which both the callbacks and the waiting thread use. Whoever sets done
  // first decides the result.
  std::mutex mutex;
  pw::chrono::stl::ConditionVariable done_cv;
  bool done = false;
  UnaryAnswer answer;
};

// Copies the encoded part out of the caller's stack buffer. An encoder error, such as a full
// buffer, gives empty bytes instead of a truncated message.
Bytes Finish(pw::protobuf::MemoryEncoder& encoder, const std::byte* buffer) {
  if (!encoder.status().ok()) return {};
  return Bytes(buffer, buffer + encoder.size());
}

// Walks the fields of a message; `field` is called for each with the
// decoder positioned on it. A malformed message gives DATA_LOSS.
template <typename Handler>
pw::Status Walk(pw::span<const std::byte> bytes, Handler field) {
  pw::protobuf::StreamDecoder decoder(bytes);
  pw::Status status;
  // Next reports OutOfRange at the end of the message, which is the one normal way out of this
  // loop. Any other status, or a field that can't be read, becomes DataLoss.
  while ((status = decoder.Next()).ok()) {
    pw::Result<uint32_t> number = decoder.FieldNumber();
    if (!number.ok()) return pw::Status::DataLoss();
    if (pw::Status s = field(*number, decoder); !s.ok()) return pw::Status::DataLoss();
  }
  return status.IsOutOfRange() ? pw::OkStatus() : pw::Status::DataLoss();
}

pw::Status ReadU32(pw::protobuf::StreamDecoder& decoder, uint32_t& out) {
  pw::Result<uint32_t> value = decoder.ReadUint32();
  if (!value.ok()) return value.status();
  out = *value;
  return pw::OkStatus();
}

// Copies the field, so the result doesn't depend on the message buffer. A repeated field replaces
// the earlier value.
pw::Status ReadBytes(pw::protobuf::StreamDecoder& decoder, Bytes& out) {
  pw::Result<pw::ConstByteSpan> value = decoder.ReadBytes();
  if (!value.ok()) return value.status();
  out.assign(value->begin(), value->end());
  return pw::OkStatus();
}

}  // namespace

UnaryAnswer CallUnary(ScopedConnection& connection, uint32_t service, std::string_view method,
                      pw::span<const std::byte> request,
                      pw::chrono::SystemClock::duration timeout) {
  // Both callbacks hold a reference too, so the state stays valid for one that runs after this
  // function has given up waiting.
  auto state = std::make_shared<CallState>();
  pw::rpc::RawUnaryReceiver call;
  const pw::Status sent = connection.client().InvokeUnary(
      call, connection.channel(), service, pw::rpc::internal::Hash(method.data(), method.size()),
      request,
      [state](pw::ConstByteSpan payload, pw::Status status) {
        std::lock_guard lock(state->mutex);
        if (state->done) return;
        state->answer = {status, true, Bytes(payload.begin(), payload.end())};
        state->done = true;
        state->done_cv.notify_all();
      },
      [state](pw::Status status) {
        // This path ends a call without a response: responded stays false and only the status is
        // passed on.
        std::lock_guard lock(state->mutex);
        if (state->done) return;
        state->answer = {status, false, {}};
        state->done = true;
        state->done_cv.notify_all();
      });
  if (!sent.ok()) return {sent, false, {}};
  std::unique_lock lock(state->mutex);
  // The predicate is checked before waiting, so an answer that came in between sending and this
  // line is not missed. It also keeps a spurious wakeup from ending the wait.
  if (!state->done_cv.wait_for(lock, timeout, [&] { return state->done; })) {
    state->done = true;  // a late answer is dropped
    return {};
  }
  return state->answer;
}

Bytes EncodeMemRegionSha256Request(uint32_t address, uint32_t size) {
  // Each field takes at most 6 bytes, 1 for the tag and up to 5 for the value, so two need no more
  // than 12 of the 16.
  std::byte buffer[16];
  pw::protobuf::MemoryEncoder encoder(buffer);
  encoder.WriteUint32(1, address);
  encoder.WriteUint32(2, size);
  return Finish(encoder, buffer);
}

pw::Result<MemRegionSha256Response> DecodeMemRegionSha256Response(pw::span<const std::byte> bytes) {
  MemRegionSha256Response response;
  pw::Status s = Walk(bytes, [&](uint32_t field, pw::protobuf::StreamDecoder& d) {
    if (field == 1) return ReadU32(d, response.status);
    if (field == 2) return ReadBytes(d, response.sha256);
    // Fields with other numbers are skipped without an error, and a field that is absent leaves
    // its default in the response.
    return pw::OkStatus();
  });
  if (!s.ok()) return s;
  return response;
}

Bytes EncodeLoadChunkRequest(uint32_t address, pw::span<const std::byte> data) {
  // The 24 extra bytes cover what surrounds a full chunk: two number fields of up to 6 bytes each,
  // plus the tag and length of the data, also at most 6, which makes 18.
  std::byte buffer[kChunkBytes + 24];
  pw::protobuf::MemoryEncoder encoder(buffer);
  encoder.WriteUint32(1, address);
  encoder.WriteUint32(2, static_cast<uint32_t>(data.size()));
  encoder.WriteBytes(3, data);
  return Finish(encoder, buffer);
}

pw::Result<uint32_t> DecodeLoadChunkResponse(pw::span<const std::byte> bytes) {
  uint32_t status = 0;
  pw::Status s = Walk(bytes, [&](uint32_t field, pw::protobuf::StreamDecoder& d) {
    return field == 1 ? ReadU32(d, status) : pw::OkStatus();
  });
  if (!s.ok()) return s;
  return status;
}

pw::Result<uint32_t> DecodeCoredumpStatusResponse(pw::span<const std::byte> bytes) {
  // A message without field 1 decodes successfully as size 0.
  uint32_t size = 0;
  pw::Status s = Walk(bytes, [&](uint32_t field, pw::protobuf::StreamDecoder& d) {
    return field == 1 ? ReadU32(d, size) : pw::OkStatus();
  });
  if (!s.ok()) return s;
  return size;
}

Bytes EncodeCoredumpChunkRequest(uint32_t offset, uint32_t size) {
  std::byte buffer[16];
  pw::protobuf::MemoryEncoder encoder(buffer);
  encoder.WriteUint32(1, offset);
  encoder.WriteUint32(2, size);
  return Finish(encoder, buffer);
}

pw::Result<Bytes> DecodeCoredumpChunkResponse(pw::span<const std::byte> bytes, uint32_t asked) {
  Bytes data;
  pw::Status s = Walk(bytes, [&](uint32_t field, pw::protobuf::StreamDecoder& d) {
    return field == 1 ? ReadBytes(d, data) : pw::OkStatus();
  });
  if (!s.ok()) return s;
  // More data than asked for would carry the caller past the end of the dump, so it is refused.
  // Shorter data, even none, is returned, and the caller decides what that means.
  if (data.size() > asked) return pw::Status::DataLoss();
  return data;
}

}  // namespace mcu_supervisord::bootloader_rpc
