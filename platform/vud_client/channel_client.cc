/*
 * Turns method calls into request messages on one descriptor and matches the responses, which
 * arrive on a separate reader thread, back to the callers by request id. An outgoing message is
 * built, put in an envelope, split if it is too long for one packet, and sent. Incoming packets
 * run from the read loop through `Receive` to `HandleMessage`, which unwraps batches and fragments
 * by recursion and ends at a waiting call or a handler. `mutex_` guards the answers, the waiting
 * ids and the handlers, while `send_mutex_` keeps the packets of one message together. The typed
 * requests at the end mostly look up a server's handle first and then go through `Call`.
 */
#include "vud_client/channel_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "flatbuffers/flatbuffers.h"
#include "pathroot/pathroot.h"
#include "vud/vud_compact_sample_batch_layout.h"
#include "vud/vud_msg.h"

namespace vek::vud_client {
namespace {

// Nesting of batches and fragments accepted in one received message.
constexpr int kMaxNesting = 4;
// The largest message accepted in fragments.
constexpr size_t kMaxReassembledSize = 64 * 1024;
// The MCU's notice on a channel whose transport it dropped.
constexpr uint8_t kDisconnectNotice[4] = {0xff, 0xff, 0xff, 0xff};

// The builder must be finished before this is called. The bytes are copied, so the result outlives
// the builder.
std::vector<uint8_t> Bytes(const flatbuffers::FlatBufferBuilder& fbb) {
  return std::vector<uint8_t>(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
}

// A VudMsg of `type` carrying `data`.
std::vector<uint8_t> Envelope(vud::VudMsgType type, const uint8_t* data, size_t size) {
  // The extra 64 bytes are only initial room for the envelope's own fields; the builder grows when
  // they are not enough.
  flatbuffers::FlatBufferBuilder fbb(size + 64);
  fbb.Finish(vud::CreateVudMsg(fbb, type, fbb.CreateVector(data, size)));
  return Bytes(fbb);
}

// A vector that the helper rejects comes back as an empty string, so callers cannot tell it from
// an empty text.
template <typename Byte>
std::string CString(const flatbuffers::Vector<Byte>* vec) {
  const char* text = nullptr;
  return vud::VudFlatBuffersGetCString(vec, &text) == vud::kErrNone ? text : "";
}

// Reads little-endian whatever the host's byte order and needs no alignment: 78 56 34 12 gives
// 0x12345678. The caller must have checked that four bytes are there.
uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Expects 32 lowercase hex digits and checks nothing. The first digit of a pair is the high half:
// "2e" gives 2 << 4 | 14, which is 0x2e.
ServerUuid Uuid(const char* hex) {
  ServerUuid uuid{};
  for (size_t i = 0; i < uuid.size(); ++i) {
    auto nibble = [](char c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
    uuid[i] = static_cast<uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  }
  return uuid;
}

}  // namespace

std::string ErrName(vud::VudErr err) {
  return std::string(vud::EnumNameVudMsgReqErr(static_cast<vud::VudMsgReqErr>(err))) + " (" +
         std::to_string(static_cast<int>(err)) + ")";
}

std::string ResultText(vud::VudErr err) { return err == vud::kErrNone ? "ok" : ErrName(err); }

std::string ChannelNode(int n) {
  if (n == 1) return "/dev/pellak";
  if (n >= 2 && n <= 15) return "/dev/pellak_vud" + std::to_string(n);
  return "";
}

// The table is built on the first call and lives until the program ends, so pointers into it stay
// valid.
const std::vector<KnownServer>& KnownServers() {
  static const std::vector<KnownServer> servers = {
      {"Debug", Uuid("2e11e7bb654d5fc770c2e1bcd3cc7960")},
      {"I2C bus", Uuid("4a8d104be9431372b63a6f9da013ac2d")},
      {"Registry", Uuid("c67f77de852abce4f1965b7d249307a6")},
      {"Sample event channel", Uuid("ca185f2c64426f9543d22783b36ee139")},
      {"Sensor Manager", Uuid("6b31cbf0744a14a1d4e8ae8a3e09fc4d")},
      {"SPI bus", Uuid("38e8905b80486e17872abebda95fcc31")},
      {"Statistics", Uuid("cf79f8eaee434740535220b6b973febf")},
      {"Test Services", Uuid("bba087e8c9436d215c6cbc9447396f59")},
      {"Time Services", Uuid("8bb81b18254c299f0a45deb4d8cbc541")},
      {"Display Info Server", Uuid("a88ec62410402aedcab9a5aad6a2eed2")},
      {"ChreMsg", Uuid("100450dc8f4038d7e0aaeda352a35b03")},
  };
  return servers;
}

// The match is exact, including case. Several requests below dereference the result without a null
// check, so the names they pass must stay in the table.
const ServerUuid* FindKnownServer(const std::string& name) {
  for (const KnownServer& server : KnownServers()) {
    if (name == server.name) return &server.uuid;
  }
  return nullptr;
}

// The first word selects one of two header layouts, which differ only in how they pack the sensor
// type and the two counts. On false, `*out` may already have been partly changed.
bool ParseCompactSampleBatch(const uint8_t* bytes, size_t size, SampleBatch* out) {
  if (bytes == nullptr || size < 4) return false;
  const uint32_t raw_type = Get32(bytes);
  uint32_t count = 0;
  uint32_t values = 0;
  size_t header = 0;
  if (raw_type == vud::VudCompactSampleBatchHeader::kRawType &&
      size >= vud::VudCompactSampleBatchHeader::kSize) {
    header = vud::VudCompactSampleBatchHeader::kSize;
    // The low 16 bits are the sensor type, the next 10 the number of samples and the top 6 the
    // values per sample. 0x0c020001 is sensor type 1 with 2 samples of 3 values.
    const uint32_t word = Get32(bytes + 12);
    out->sensor_type = word & 0xffff;
    count = (word >> 16) & 0x3ff;
    values = word >> 26;
    // Both counts come from the message itself, so the size is checked against them before the
    // loop below reads any sample.
    if (size < vud::VudCompactSampleBatchSize<vud::VudCompactSampleBatchHeader>(count, values))
      return false;
  } else if (raw_type == vud::VudCompactLargeSampleBatchHeader::kRawType &&
             size >= vud::VudCompactLargeSampleBatchHeader::kSize) {
    header = vud::VudCompactLargeSampleBatchHeader::kSize;
    out->sensor_type = uint32_t{bytes[12]} | uint32_t{bytes[13]} << 8;
    // Three bytes hold two 10-bit counts, and the top 4 bits are ignored. A field of 0x001002
    // means 2 samples of 4 values.
    const uint32_t field =
        uint32_t{bytes[14]} | uint32_t{bytes[15]} << 8 | uint32_t{bytes[16]} << 16;
    count = field & 0x3ff;
    values = (field >> 10) & 0x3ff;
    if (size < vud::VudCompactSampleBatchSize<vud::VudCompactLargeSampleBatchHeader>(count, values))
      return false;
  } else {
    return false;
  }
  out->client_id = Get32(bytes + 4);
  out->sampling_id = Get32(bytes + 8);
  out->samples.clear();
  // Each sample is 8 bytes of timestamp and accuracy followed by 4 bytes per value. With 3 values
  // the stride is 20, so the second sample starts 20 bytes after the header.
  const size_t stride = 8 + 4 * size_t{values};
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = bytes + header + i * stride;
    const uint32_t hi = Get32(p + 4);
    Sample sample;
    // The timestamp has 60 bits, and the top 4 bits of the second word are the accuracy. With a
    // low word of 0 and a high word of 0x30000001, the accuracy is 3 and the timestamp 4294967296.
    sample.timestamp_ns = uint64_t{Get32(p)} | uint64_t{hi & 0x0fffffff} << 32;
    sample.accuracy = static_cast<uint8_t>(hi >> 28);
    sample.values.resize(values);
    // Copied bytewise because the values may not be aligned for floats in the message. The test
    // avoids handing `memcpy` the pointer of an empty vector, which may be null.
    if (values != 0) std::memcpy(sample.values.data(), p + 8, 4 * size_t{values});
    out->samples.push_back(std::move(sample));
  }
  return true;
}

// --- ChannelClient ----------------------------------------------------------

std::unique_ptr<ChannelClient> ChannelClient::Open(const std::string& node, std::string* error) {
  // The same open as the data links': under the path root, a node that is
  // the link driver's Unix socket connected as a datagram socket.
  const int fd = pathroot::OpenNode(node.c_str(), O_RDWR);
  if (fd < 0) {
    *error = node + ": " + std::strerror(errno);
    return nullptr;
  }
  // The constructor is private, so `std::make_unique` could not reach it.
  return std::unique_ptr<ChannelClient>(new ChannelClient(fd));
}

// The client owns `fd` from here on, and its destructor closes it.
std::unique_ptr<ChannelClient> ChannelClient::Adopt(int fd) {
  return std::unique_ptr<ChannelClient>(new ChannelClient(fd));
}

ChannelClient::ChannelClient(int fd) : fd_(fd) {
  // Started in the body, when all members are initialised, since the thread uses them at once.
  // Messages can arrive before a handler is set; samples and raw messages are dropped until then.
  reader_ = std::thread([this] { ReadLoop(); });
}

ChannelClient::~ChannelClient() {
  // Set before the shutdown so that the reader takes the end of its loop for a deliberate close
  // and does not report a loss.
  closed_ = true;
  ::shutdown(fd_, SHUT_RDWR);
  // The shutdown ends a blocking read on the socket. The descriptor is closed only after the join,
  // because its number could otherwise be reused while the reader still reads from it. The reader
  // thread cannot join itself, so the client must not be destroyed from a handler.
  reader_.join();
  ::close(fd_);
}

void ChannelClient::SetSampleHandler(std::function<void(const SampleBatch&)> handler) {
  // The reader holds the same mutex while it runs the sample handler, so this waits for a running
  // handler, and the old one is not called after this returns.
  std::lock_guard lock(mutex_);
  sample_handler_ = std::move(handler);
}

void ChannelClient::SetLostHandler(std::function<void()> handler) {
  // A loss that has already been passed over for want of a handler is not replayed here.
  std::lock_guard lock(mutex_);
  lost_handler_ = std::move(handler);
}

void ChannelClient::TellLost() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    // A disconnect notice may be followed by a hang-up, and the flag makes that one report.
    // Without a handler the flag stays clear, so a later loss can still be told.
    if (lost_told_ || lost_handler_ == nullptr) return;
    lost_told_ = true;
    handler = lost_handler_;
  }
  // Runs on a copy with the mutex released, so a slow handler does not hold up threads that need
  // the mutex.
  handler();
}

void ChannelClient::SetRawHandler(RawHandler handler) {
  std::lock_guard lock(mutex_);
  raw_handler_ = std::move(handler);
}

bool ChannelClient::SendRaw(vud::VudMsgType type, const std::vector<uint8_t>& data) {
  return SendMessage(Envelope(type, data.data(), data.size()));
}

int32_t ChannelClient::NextReqId() {
  int32_t id = next_req_id_.fetch_add(1);
  // Ids stay positive. After 2147483647 the atomic counter wraps to a negative number; that value
  // is replaced by 1 and the counter goes on from 2.
  if (id <= 0) {
    next_req_id_ = 2;
    id = 1;
  }
  return id;
}

bool ChannelClient::SendPacket(const uint8_t* bytes, size_t size) {
  // A node whose driver hung up fails the send instead of raising SIGPIPE.
  ssize_t sent;
  do {
    sent = ::send(fd_, bytes, size, MSG_NOSIGNAL);
    // `send` works on sockets only; for another kind of descriptor the same bytes go out through
    // `write`. An interruption of either starts the loop again.
    if (sent < 0 && errno == ENOTSOCK) sent = ::write(fd_, bytes, size);
  } while (sent < 0 && errno == EINTR);
  // The sender may notice the hang-up before the reader does. It only records it; telling the lost
  // handler is left to the reader thread.
  if (sent < 0 && (errno == EPIPE || errno == ECONNRESET)) hung_up_ = true;
  // A partly written packet counts as a failure.
  return sent == static_cast<ssize_t>(size);
}

namespace {

// One fragment of `msg`: `n` bytes from `offset`, in its envelope.
std::vector<uint8_t> Fragment(const std::vector<uint8_t>& msg, size_t offset, size_t n) {
  // Every fragment carries the size of the whole message and its own offset, and every message
  // uses the same fragment id. The receiver therefore depends on the fragments of one message
  // arriving together and in order.
  flatbuffers::FlatBufferBuilder frag(n + 64);
  frag.Finish(vud::CreateVudMsgFrag(frag, /*frag_id=*/1, static_cast<int32_t>(msg.size()),
                                    static_cast<int32_t>(offset),
                                    frag.CreateVector(msg.data() + offset, n)));
  return Envelope(vud::VudMsgType::Frag, frag.GetBufferPointer(), frag.GetSize());
}

// The bytes a fragment of `msg` adds around its data: those of a one-byte
// fragment, less the byte.
size_t FragmentOverhead(const std::vector<uint8_t>& msg) { return Fragment(msg, 0, 1).size() - 1; }

}  // namespace

bool ChannelClient::SendMessage(const std::vector<uint8_t>& msg) {
  // Held for the whole message, so that fragments of two messages cannot mix. It is not `mutex_`,
  // so the reader can still deliver answers during a long send.
  std::lock_guard lock(send_mutex_);
  if (msg.size() <= kMaxLinkMessage) return SendPacket(msg.data(), msg.size());
  // Fragments of the whole message, each wrapped so that it fits one link
  // message: all but the last fill it (the alignment of the data may cost a
  // few bytes more than a one-byte fragment's overhead).
  size_t chunk = kMaxLinkMessage - FragmentOverhead(msg);
  for (size_t offset = 0; offset < msg.size();) {
    const size_t n = std::min(chunk, msg.size() - offset);
    const std::vector<uint8_t> wrapped = Fragment(msg, offset, n);
    // If the wrapped piece came to 258 bytes, 3 over the limit of 255, the chunk shrinks by 3 and
    // the same offset is tried again. Nothing has been sent for it yet, so no byte is skipped or
    // repeated.
    if (wrapped.size() > kMaxLinkMessage) {
      chunk -= wrapped.size() - kMaxLinkMessage;
      continue;
    }
    // Earlier fragments may already be out when this fails; the rest of the message is then not
    // sent.
    if (!SendPacket(wrapped.data(), wrapped.size())) return false;
    offset += n;
  }
  return true;
}

// Registers a fresh id, sends the request and sleeps until the reader files an answer under that
// id, the channel ends or the time runs out. Calls from several threads can wait at once, each on
// its own id.
Response ChannelClient::Call(int32_t server_handle, int32_t req_type,
                             const std::vector<uint8_t>& data, std::chrono::milliseconds timeout) {
  const int32_t req_id = NextReqId();
  flatbuffers::FlatBufferBuilder req(data.size() + 64);
  flatbuffers::Offset<flatbuffers::Vector<uint8_t>> payload;
  // Without data the offset stays null and the field is left out of the request.
  if (!data.empty()) payload = req.CreateVector(data);
  req.Finish(vud::CreateVudMsgReq(req, req_type, req_id, server_handle, payload));
  {
    std::lock_guard lock(mutex_);
    // Registered before sending, because the reader may receive the answer before this thread
    // starts to wait, and it drops answers whose id is not listed.
    waiting_[req_id] = true;
  }
  // Starts out as a timeout, which is what the caller gets if nothing below changes it.
  Response response;
  if (!SendMessage(Envelope(vud::VudMsgType::Req, req.GetBufferPointer(), req.GetSize()))) {
    response.err = vud::kErrUnavailable;
  } else {
    std::unique_lock lock(mutex_);
    answered_.wait_for(lock, timeout, [&] {
      // The condition is tested before sleeping, so an answer that is already there is found.
      // `disconnected_` is not reset once set, so later calls do not wait either.
      return answers_.count(req_id) != 0 || disconnected_.load() || closed_.load();
    });
    // An answer that has arrived wins over a channel that was lost meanwhile.
    if (auto it = answers_.find(req_id); it != answers_.end()) {
      response = std::move(it->second);
      answers_.erase(it);
    } else if (disconnected_.load() || closed_.load()) {
      response.err = vud::kErrUnavailable;
    }
  }
  std::lock_guard lock(mutex_);
  // Once the id is gone, a late answer is ignored. The second erase removes one that slipped in
  // between the end of the wait and this lock.
  waiting_.erase(req_id);
  answers_.erase(req_id);
  return response;
}

void ChannelClient::ReadLoop() {
  uint8_t buffer[1024];
  while (!closed_.load()) {
    // On a datagram socket each read returns one whole link message. The buffer is larger than the
    // 255 bytes this client sends at most.
    const ssize_t n = ::read(fd_, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    Receive(buffer, static_cast<size_t>(n));
  }
  bool hung_up = false;
  {
    std::lock_guard lock(mutex_);
    // `closed_` is already true when the destructor ended the loop; otherwise the other side did.
    // Changing it under the mutex keeps a call from missing the wake-up between testing its
    // condition and falling asleep.
    if (!closed_.load()) hung_up_ = hung_up = true;
    closed_ = true;
    answered_.notify_all();
  }
  // Called after the block above has released the mutex, which `TellLost` locks itself.
  if (hung_up) TellLost();
}

void ChannelClient::Receive(const uint8_t* bytes, size_t size) {
  if (size == sizeof(kDisconnectNotice) &&
      std::memcmp(bytes, kDisconnectNotice, sizeof(kDisconnectNotice)) == 0) {
    // The MCU dropped its end: pending calls end, a half-received message
    // is gone.
    {
      std::lock_guard lock(mutex_);
      disconnected_ = true;
      reassembly_.clear();
      reassembled_ = 0;
      answered_.notify_all();
    }
    TellLost();
    return;
  }
  HandleMessage(bytes, size, 0);
}

void ChannelClient::HandleMessage(const uint8_t* bytes, size_t size, int depth) {
  // A received message starts at depth 0 and each batch or reassembly adds one, so depths 0 to 4
  // are handled and deeper ones dropped. This bounds the recursion whatever the message contains.
  if (depth > kMaxNesting) return;
  // A copy: flatbuffers verifies alignment against the buffer's start.
  const std::vector<uint8_t> copy(bytes, bytes + size);
  // `msg` and everything reached from it point into `copy`, so whatever must outlive this call has
  // to be copied out.
  const vud::VudMsg* msg = nullptr;
  if (vud::VudMsgGet(copy.data(), copy.size(), &msg) != vud::kErrNone) return;
  const flatbuffers::Vector<uint8_t>* data = msg->data();
  switch (msg->msg_type()) {
    case vud::VudMsgType::Resp: {
      const vud::VudMsgResp* resp = nullptr;
      if (vud::VudMsgGet(data, &resp) != vud::kErrNone) return;
      Response response;
      response.err = static_cast<vud::VudErr>(resp->err());
      response.resp_type = resp->resp_type();
      if (resp->data() != nullptr) response.data.assign(resp->data()->begin(), resp->data()->end());
      std::lock_guard lock(mutex_);
      if (waiting_.count(resp->req_id()) == 0) return;  // nobody waits for it any more
      // A second response with the same id replaces the first if the caller has not collected it
      // yet.
      answers_[resp->req_id()] = std::move(response);
      answered_.notify_all();
      return;
    }
    case vud::VudMsgType::Frag:
      if (data != nullptr) HandleFragment(data->data(), data->size(), depth);
      return;
    case vud::VudMsgType::Batch: {
      const vud::VudMsgBatch* batch = nullptr;
      if (vud::VudMsgGet(data, &batch) != vud::kErrNone || batch->entry_list() == nullptr) return;
      for (const vud::VudMsgBatchEntry* entry : *batch->entry_list()) {
        if (entry->msg_data() != nullptr) {
          // Entries are handled in list order, and without the mutex, since the nested call locks
          // it where needed.
          HandleMessage(entry->msg_data()->data(), entry->msg_data()->size(), depth + 1);
        }
      }
      return;
    }
    case vud::VudMsgType::CompactSampleBatch: {
      SampleBatch batch;
      if (data == nullptr || !ParseCompactSampleBatch(data->data(), data->size(), &batch)) return;
      std::lock_guard lock(mutex_);
      // Runs with the mutex held, so a slow handler also delays answers and calls that need the
      // mutex.
      if (sample_handler_) sample_handler_(batch);
      return;
    }
    default: {
      // Events, context-hub and test messages: for the raw handler when
      // there is one.
      std::lock_guard lock(mutex_);
      if (raw_handler_) {
        // The data pointer is valid only during the callback; a handler that keeps the bytes must
        // copy them.
        raw_handler_(msg->msg_type(), data != nullptr ? data->data() : nullptr,
                     data != nullptr ? data->size() : 0);
      }
      return;
    }
  }
}

void ChannelClient::HandleFragment(const uint8_t* bytes, size_t size, int depth) {
  const vud::VudMsgFrag* frag = nullptr;
  if (vud::VudMsgGet(bytes, size, &frag) != vud::kErrNone || frag->data() == nullptr) return;
  // A negative total becomes 0 and is refused below. A negative offset counts as 0 and so starts a
  // new message.
  const size_t total = frag->total_size() > 0 ? static_cast<size_t>(frag->total_size()) : 0;
  const size_t offset = frag->frag_offset() >= 0 ? static_cast<size_t>(frag->frag_offset()) : 0;
  const size_t n = frag->data()->size();
  // Offset 0 begins a new message and discards an unfinished one. The announced size is checked
  // before the buffer is allocated in full.
  if (offset == 0) {
    reassembly_.clear();
    reassembled_ = 0;
    if (total == 0 || total > kMaxReassembledSize) return;
    reassembly_.resize(total);
  }
  // In order and within the announced size, or the message is dropped.
  if (reassembly_.size() != total || offset != reassembled_ || n > total - offset) {
    // With a total of 300 and 160 bytes in, the next fragment must have offset 160 and at most 140
    // bytes. The subtraction cannot wrap, because the offset has just been found equal to
    // `reassembled_`, which never exceeds the total. After a drop, later fragments are ignored
    // until one with offset 0.
    reassembly_.clear();
    reassembled_ = 0;
    return;
  }
  std::memcpy(reassembly_.data() + offset, frag->data()->data(), n);
  reassembled_ += n;
  if (reassembled_ == total) {
    // Moved out and the state reset first, because the whole message may itself hold fragments,
    // which come back to this method and use the same members.
    const std::vector<uint8_t> whole = std::move(reassembly_);
    reassembly_.clear();
    reassembled_ = 0;
    HandleMessage(whole.data(), whole.size(), depth + 1);
  }
}

// --- Requests -----------------------------------------------------------------

vud::VudErr ChannelClient::GetServer(const ServerUuid& uuid, int32_t* handle,
                                     std::chrono::milliseconds timeout) {
  flatbuffers::FlatBufferBuilder fbb;
  fbb.Finish(vud::CreateVudMsgGetServerReq(fbb, fbb.CreateVector(uuid.data(), uuid.size())));
  // The handle 1 is fixed here, while other servers' handles are learned from this request's
  // answer. `*handle` is written only on success.
  const Response r = Call(/*server_handle=*/1, vud::kVudReqGetServer, Bytes(fbb), timeout);
  if (r.err != vud::kErrNone) return r.err;
  const vud::VudMsgGetServerResp* resp = nullptr;
  // `Call` returns the nested response bytes unparsed, so each typed request verifies them against
  // the table it expects.
  if (vud::VudMsgGet(r.data.data(), r.data.size(), &resp) != vud::kErrNone) {
    return vud::kErrInvalidMsg;
  }
  *handle = resp->server_handle();
  return vud::kErrNone;
}

vud::VudErr ChannelClient::Echo(int32_t server_handle, const std::vector<uint8_t>& payload,
                                std::vector<uint8_t>* answer) {
  flatbuffers::FlatBufferBuilder fbb;
  fbb.Finish(vud::CreateVudMsgEchoReq(fbb, fbb.CreateVector(payload)));
  const Response r = Call(server_handle, vud::kVudReqEcho, Bytes(fbb));
  if (r.err != vud::kErrNone) return r.err;
  const vud::VudMsgEchoResp* resp = nullptr;
  if (vud::VudMsgGet(r.data.data(), r.data.size(), &resp) != vud::kErrNone) {
    return vud::kErrInvalidMsg;
  }
  // The old content is kept when the request fails. The answer is not compared with the payload
  // here.
  answer->clear();
  if (resp->data() != nullptr) answer->assign(resp->data()->begin(), resp->data()->end());
  return vud::kErrNone;
}

vud::VudErr ChannelClient::SyncTime(const std::function<uint64_t()>& android_time_ns,
                                    uint64_t* android_ns, uint64_t* core_ns) {
  int32_t handle = 0;
  vud::VudErr err = GetServer(*FindKnownServer("Time Services"), &handle);
  if (err != vud::kErrNone) return err;
  TimeAsk ask;
  err = AskTime(handle, android_time_ns, &ask);
  if (err != vud::kErrNone) return err;
  // Takes the MCU's reading as made halfway through the ask: asked at 1000 and answered at 1600
  // gives 1300. Adding half the difference avoids overflowing the sum of the two times.
  const uint64_t android = ask.asked_ns + (ask.answered_ns - ask.asked_ns) / 2;
  err = SendSyncPoint(handle, android, ask.core_ns);
  if (err != vud::kErrNone) return err;
  // Reported only after the server has accepted the sync point.
  if (android_ns != nullptr) *android_ns = android;
  if (core_ns != nullptr) *core_ns = ask.core_ns;
  return vud::kErrNone;
}

vud::VudErr ChannelClient::AskTime(int32_t time_server,
                                   const std::function<uint64_t()>& android_time_ns, TimeAsk* ask,
                                   std::chrono::milliseconds timeout) {
  // The two clock reads stand directly around the call, because everything between them widens the
  // bracket and makes the midpoint less exact.
  const uint64_t asked = android_time_ns();
  const Response r = Call(time_server, vud::kVudReqGetTime, {}, timeout);
  const uint64_t answered = android_time_ns();
  if (r.err != vud::kErrNone) return r.err;
  const vud::VudMsgGetTimeResp* now = nullptr;
  if (vud::VudMsgGet(r.data.data(), r.data.size(), &now) != vud::kErrNone) {
    return vud::kErrInvalidMsg;
  }
  *ask = {asked, answered, now->server_time_ns()};
  return vud::kErrNone;
}

vud::VudErr ChannelClient::SendSyncPoint(int32_t time_server, uint64_t android_ns, uint64_t core_ns,
                                         std::chrono::milliseconds timeout) {
  flatbuffers::FlatBufferBuilder fbb;
  fbb.Finish(vud::CreateVudMsgSyncTimeReq(fbb, android_ns, core_ns));
  return Call(time_server, vud::kVudReqSyncTime, Bytes(fbb), timeout).err;
}

vud::VudErr ChannelClient::SensorListStatus(bool* initialized, std::chrono::milliseconds timeout) {
  int32_t handle = 0;
  // The timeout applies to each of the two calls, so the whole may take twice as long, 10 seconds
  // with the default.
  vud::VudErr err = GetServer(*FindKnownServer("Sensor Manager"), &handle, timeout);
  if (err != vud::kErrNone) return err;
  const Response r = Call(handle, vud::kVudReqSensorListStatus, {}, timeout);
  if (r.err != vud::kErrNone) return r.err;
  const vud::VudMsgGetSensorListStatusResp* status = nullptr;
  if (vud::VudMsgGet(r.data.data(), r.data.size(), &status) != vud::kErrNone) {
    return vud::kErrInvalidMsg;
  }
  *initialized = status->is_initialized();
  return vud::kErrNone;
}

vud::VudErr ChannelClient::RegistryGet(const std::string& path, std::vector<RegistryProp>* props,
                                       std::vector<std::string>* children) {
  const ServerUuid* uuid = FindKnownServer("Registry");
  int32_t handle = 0;
  vud::VudErr err = GetServer(*uuid, &handle);
  if (err != vud::kErrNone) return err;
  flatbuffers::FlatBufferBuilder fbb;
  fbb.Finish(vud::CreateVudMsgRegistryGetReq(fbb, vud::VudMsgCreateCString(fbb, path.c_str())));
  const Response r = Call(handle, vud::kVudReqRegistryGet, Bytes(fbb));
  if (r.err != vud::kErrNone) return r.err;
  const vud::VudMsgRegistryGetResp* resp = nullptr;
  if (vud::VudMsgGet(r.data.data(), r.data.size(), &resp) != vud::kErrNone) {
    return vud::kErrInvalidMsg;
  }
  // Both lists are replaced only once a valid response is in hand; an error leaves them as they
  // were.
  props->clear();
  children->clear();
  if (resp->prop_list() != nullptr) {
    for (const vud::VudMsgRegistryProp* prop : *resp->prop_list()) {
      props->push_back({CString(prop->name()), CString(prop->value())});
    }
  }
  if (resp->child_list() != nullptr) {
    for (const vud::VudMsgRegistryNode* child : *resp->child_list()) {
      children->push_back(CString(child->name()));
    }
  }
  return vud::kErrNone;
}

vud::VudErr ChannelClient::RegistrySet(const std::string& path,
                                       const std::vector<RegistryProp>& props) {
  const ServerUuid* uuid = FindKnownServer("Registry");
  int32_t handle = 0;
  vud::VudErr err = GetServer(*uuid, &handle);
  if (err != vud::kErrNone) return err;
  flatbuffers::FlatBufferBuilder fbb;
  std::vector<flatbuffers::Offset<vud::VudMsgRegistryProp>> list;
  // FlatBuffers needs strings and child tables finished before the table that refers to them, so
  // the properties are built first and their offsets collected.
  for (const RegistryProp& prop : props) {
    list.push_back(
        vud::CreateVudMsgRegistryProp(fbb, vud::VudMsgCreateCString(fbb, prop.name.c_str()),
                                      vud::VudMsgCreateCString(fbb, prop.value.c_str())));
  }
  fbb.Finish(vud::CreateVudMsgRegistrySetReq(fbb, vud::VudMsgCreateCString(fbb, path.c_str()),
                                             fbb.CreateVector(list)));
  return Call(handle, vud::kVudReqRegistrySet, Bytes(fbb)).err;
}

vud::VudErr ChannelClient::SensorList(std::vector<int32_t>* handles) {
  int32_t handle = 0;
  vud::VudErr err = GetServer(*FindKnownServer("Sensor Manager"), &handle);
  if (err != vud::kErrNone) return err;
  const Response r = Call(handle, vud::kVudReqSensorList, {});
  if (r.err != vud::kErrNone) return r.err;
  const vud::VudMsgSensorListResp* resp = nullptr;
  if (vud::VudMsgGet(r.data.data(), r.data.size(), &resp) != vud::kErrNone) {
    return vud::kErrInvalidMsg;
  }
  // These handles are used as the server handle in the sensor requests below, with no lookup by
  // identifier.
  handles->clear();
  if (resp->handle_list() != nullptr) {
    handles->assign(resp->handle_list()->begin(), resp->handle_list()->end());
  }
  return vud::kErrNone;
}

vud::VudErr ChannelClient::GetSensorInfo(int32_t sensor_handle, SensorInfo* info) {
  const Response r = Call(sensor_handle, vud::kVudReqSensorInfo, {});
  if (r.err != vud::kErrNone) return r.err;
  const vud::VudMsgSensorInfoResp* resp = nullptr;
  if (vud::VudMsgGet(r.data.data(), r.data.size(), &resp) != vud::kErrNone) {
    return vud::kErrInvalidMsg;
  }
  info->name = CString(resp->name());
  info->type = resp->type();
  info->vendor = CString(resp->vendor());
  info->reg_path = CString(resp->reg_path());
  info->min_delay_ns = resp->min_delay_ns();
  info->max_delay_ns = resp->max_delay_ns();
  return vud::kErrNone;
}

vud::VudErr ChannelClient::StartSampling(int32_t sensor_handle, const SamplingRequest& request,
                                         uint32_t* sampling_id) {
  flatbuffers::FlatBufferBuilder fbb;
  vud::VudMsgStartSamplingReqBuilder b(fbb);
  b.add_reporting_mode(request.reporting_mode);
  b.add_period_ns(request.period_ns);
  b.add_max_latency_ns(request.max_latency_ns);
  b.add_client_id(request.client_id);
  b.add_android_time(request.android_time);
  // The fields are all scalars, so nothing has to be built before the table is opened.
  fbb.Finish(b.Finish());
  // The reader thread runs on independently, so the first batches may reach the sample handler
  // before the caller has the sampling id.
  const Response r = Call(sensor_handle, vud::kVudReqStartSampling, Bytes(fbb));
  if (r.err != vud::kErrNone) return r.err;
  const vud::VudMsgStartSamplingResp* resp = nullptr;
  if (vud::VudMsgGet(r.data.data(), r.data.size(), &resp) != vud::kErrNone) {
    return vud::kErrInvalidMsg;
  }
  *sampling_id = resp->sampling_id();
  return vud::kErrNone;
}

vud::VudErr ChannelClient::StopSampling(int32_t sensor_handle, uint32_t sampling_id) {
  flatbuffers::FlatBufferBuilder fbb;
  fbb.Finish(vud::CreateVudMsgStopSamplingReq(fbb, sampling_id));
  // The sample handler stays set, so batches that still arrive are delivered as before.
  return Call(sensor_handle, vud::kVudReqStopSampling, Bytes(fbb)).err;
}

}  // namespace vek::vud_client
