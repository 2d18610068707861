// The simulated co-processor's side of the dfu, custom-data and rma
// channels, and its power events (tolvek_sim.h).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "pathroot/pathroot.h"
#include "tolvek/dfu_frame.h"
#include "tolvek/nodes.h"
#include "tolvek/rma_frame.h"
#include "tolvek/update_protocol.h"
#include "tolvek_sim/tolvek_sim.h"

namespace tolvek_sim {
namespace {

// These must match the order in which the constructor fills channels_.
constexpr size_t kDfu = 0;
constexpr size_t kMisc = 1;
constexpr size_t kRma = 2;
constexpr uint32_t kRmaClientValue = 7;
// SHM_START gets status 2 when it announces more than this 1 MiB.
constexpr uint32_t kMaxMiscResource = 1024 * 1024;

// Packs the words little-endian: Words({1, 258}) gives the bytes 01 00 00 00 02 01 00 00.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> bytes(words.size() * 4);
  size_t at = 0;
  for (uint32_t word : words) {
    dfu_write_le32(&bytes[at], word);
    at += 4;
  }
  return bytes;
}

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::printf("tolvek_simd: ");
  std::vprintf(format, args);
  std::printf("\n");
  va_end(args);
  std::fflush(stdout);
}

}  // namespace

PeerCounts Simulator::counts() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return counts_;
}

// Returns a copy made under the lock, as LoadFlashVersion may replace the text meanwhile. Code
// that already holds mutex_ must not call it.
std::string Simulator::apps_version() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return apps_version_;
}

// The datagram looks like a kernel uevent behind a 4-byte sender word: "change@" with the device
// path, then KEY=value fields, each ended by a zero byte. It returns false when nobody is bound to
// the socket; Serve ignores that, so a restart does not need a listener.
bool Simulator::SendPowerEvent(uint32_t event, uint32_t sender) {
  const std::string path = vek::pathroot::Resolve(kTolvekPowerEventSocket);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  static constexpr char kDevice[] = "/devices/platform/soc/soc:tolvek_com_dev";
  std::string message = std::string("change@") + kDevice;
  message.push_back('\0');
  for (const std::string& field :
       {std::string("ACTION=change"), std::string("DEVPATH=") + kDevice,
        std::string("SUBSYSTEM=tolvek"), "TOLVEK_EVENT=" + std::to_string(event)}) {
    message += field;
    message.push_back('\0');
  }
  std::vector<uint8_t> datagram = Words({sender});
  datagram.insert(datagram.end(), message.begin(), message.end());
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool sent =
      ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&address),
               sizeof(address)) == static_cast<ssize_t>(datagram.size());
  ::close(fd);
  if (sent) Say("power event %u sent", event);
  return sent;
}

// Takes the text that follows the marker, up to a zero byte, the end of the file or the length
// limit. A missing file or marker leaves apps_version_ as it was. Locks mutex_ itself.
void Simulator::LoadFlashVersion() {
  std::ifstream in(vek::pathroot::Resolve(kFlashFile), std::ios::binary);
  std::vector<uint8_t> flash;
  if (in) flash.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::lock_guard<std::mutex> guard(mutex_);
  // Leaves out the terminating zero, which would otherwise have to follow the marker directly for
  // the search to match.
  static constexpr size_t kMarkerLength = sizeof(kFirmwareVersionMarker) - 1;
  auto found = std::search(flash.begin(), flash.end(), kFirmwareVersionMarker,
                           kFirmwareVersionMarker + kMarkerLength);
  if (found == flash.end()) return;
  auto text = found + static_cast<std::ptrdiff_t>(kMarkerLength);
  auto end = std::find(text, flash.end(), 0);
  // Keeping one byte back means CopyText ends the version field with a zero.
  if (end - text > static_cast<std::ptrdiff_t>(kTolvekVersionTextSize - 1)) {
    end = text + static_cast<std::ptrdiff_t>(kTolvekVersionTextSize - 1);
  }
  apps_version_.assign(text, end);
}

// Asks for the next fragment of the image being pulled, the next image, or
// the session end. With mutex_ not held.
void Simulator::AskNext() {
  // Frames are collected under the lock and sent after it, because SendDfu takes the same mutex.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sends;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    DfuPeer& peer = dfu_;
    // An image of kDfuMaxData + 10 bytes is asked for twice: a full fragment at 0, then 10 bytes
    // at kDfuMaxData. An image of size 0 skips this branch and counts as complete.
    if (peer.offset < peer.image_size) {
      peer.fragment = std::min<uint32_t>(kDfuMaxData, peer.image_size - peer.offset);
      peer.state = dfu_state_value(DFUState::OFFSET_REQ);
      sends.push_back({IMG_OFFSET_REQ, Words({peer.image_id, peer.offset, peer.fragment})});
    } else if (peer.image_id == kFlashImageId) {
      // Set aside now, because the information for the next image clears peer.image. Only
      // flash_image is written out when the session ends.
      peer.flash_image = peer.image;
      peer.image_id = kPartition1ImageId;
      peer.state = dfu_state_value(DFUState::INFO_REQ);
      sends.push_back({IMG_UPDT_END_REQ, {}});
      sends.push_back({IMG_INFO_REQ, Words({peer.image_id})});
    } else {
      peer.state = dfu_state_value(DFUState::SESSION_END_REQ);
      sends.push_back({IMG_UPDT_END_REQ, {}});
      sends.push_back({SESSION_END_REQ, {}});
    }
  }
  for (const auto& [type, payload] : sends) SendDfu(type, payload);
}

// Cases change dfu_ under the lock and send afterwards. A full session runs MG_UPDT_REQ, then
// IMG_INFO_RESP and repeated IMG_OFFSET_RESP for the flash image, the same for the second image,
// and SESSION_END_RESP.
void Simulator::HandleDfu(const std::vector<uint8_t>& bytes) {
  pw::Result<dfu_frame_record> parsed = parse_dfu_frame(bytes.data(), bytes.size());
  if (!parsed.ok()) return;
  const dfu_frame_record& frame = *parsed;
  const uint32_t* words = frame.payload.data();
  switch (frame.type) {
    case DFU_SPCL_OPERATION_REQ: {
      std::vector<uint8_t> answer;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        const DfuPeer& peer = dfu_;
        if (words[0] == 0) {
          ++counts_.erases;
          // words[1] is the start and words[2] the length of the erased range.
          counts_.erased.emplace_back(words[1], words[2]);
          // Erasing from 0 over the firmware takes the firmware away.
          if (words[1] == 0 && words[2] >= peer.flash_image.size()) {
            ::unlink(vek::pathroot::Resolve(kFlashFile).c_str());
          }
          answer = Words({0, 0, 0, peer.state, 0, 0, 0});
        } else if (words[0] == 1) {
          // Tells a host where the download stands, so it can resume after a restart. Offset and
          // fragment are non-zero only while a fragment is awaited, and the image id is 0 when
          // idle.
          answer = Words({1, 0, 0, peer.state,
                          peer.state == dfu_state_value(DFUState::INIT) ? 0 : peer.image_id,
                          peer.state == dfu_state_value(DFUState::OFFSET_REQ) ? peer.offset : 0,
                          peer.state == dfu_state_value(DFUState::OFFSET_REQ) ? peer.fragment : 0});
        } else {
          // An unknown operation is echoed with 1 in the second word, where the known ones put 0.
          answer = Words({words[0], 1, 0, 0, 0, 0, 0});
        }
      }
      if (words[0] == 0) Say("erased %u bytes at 0x%x", words[2], words[1]);
      SendDfu(DFU_SPCL_OPERATION_RESP, answer);
      break;
    }
    case MG_UPDT_REQ: {
      {
        std::lock_guard<std::mutex> guard(mutex_);
        // Begins again with the flash image whatever the earlier state was. flash_image keeps the
        // previous image until the new one is complete, and the erase case compares its length
        // with that.
        dfu_.image_id = kFlashImageId;
        dfu_.state = dfu_state_value(DFUState::INFO_REQ);
        dfu_.offset = 0;
        dfu_.image.clear();
        dfu_.cancelled = false;
      }
      SendDfu(MG_UPDT_RESP, {});
      SendDfu(IMG_INFO_REQ, Words({kFlashImageId}));
      break;
    }
    case IMG_INFO_RESP: {
      bool cancel = false;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        // A reply that comes out of turn or names another image is dropped without an answer.
        if (dfu_.state != dfu_state_value(DFUState::INFO_REQ) || words[0] != dfu_.image_id) return;
        dfu_.image_size = words[1];
        dfu_.offset = 0;
        dfu_.image.clear();
        // An empty flash image cancels the update, whereas an empty second image goes on to
        // AskNext, which ends the session.
        cancel = dfu_.image_size == 0 && dfu_.image_id == kFlashImageId;
        if (cancel) dfu_.state = dfu_state_value(DFUState::INIT);
      }
      Say("image %u of %u bytes", words[0], words[1]);
      if (cancel) {
        SendDfu(CANCEL_UPDT_REQ, {});
      } else {
        AskNext();
      }
      break;
    }
    case IMG_OFFSET_RESP: {
      // The fragment's bytes follow the header and three words, hence the 12.
      const size_t data = bytes.size() - kDfuHeaderSize - 12;
      bool restart = false;
      bool cancel = false;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        DfuPeer& peer = dfu_;
        // A repeated fragment carries an offset already passed, so it stops here and is not
        // appended twice.
        if (peer.state != dfu_state_value(DFUState::OFFSET_REQ) || words[0] != peer.image_id ||
            words[1] != peer.offset) {
          Say("fragment %u at %u not asked for", words[0], words[1]);
          return;
        }
        // Nothing is stored on a length mismatch and the offset stays, so AskNext below requests
        // the same fragment again.
        if (data != peer.fragment) {
          Say("fragment at %u carries %zu bytes, %u asked", peer.offset, data, peer.fragment);
        } else {
          const uint8_t* start = bytes.data() + kDfuHeaderSize + 12;
          peer.image.insert(peer.image.end(), start, start + data);
          peer.offset += static_cast<uint32_t>(data);
          ++counts_.fragments;
          // The count was raised just above and is at least 1, so an option of 0 does not trigger.
          // With 3, the third stored fragment starts the restart; the state stays OFFSET_REQ, so
          // the host can still query the position.
          if (options_.restart_after_fragments == counts_.fragments && !peer.restarted) {
            peer.restarted = true;
            restart = true;
            // It asks for the next fragment once the host asks for its state.
            peer.fragment = std::min<uint32_t>(kDfuMaxData, peer.image_size - peer.offset);
          } else if (options_.cancel_after_fragments == counts_.fragments && !peer.cancelled) {
            peer.cancelled = true;
            peer.state = dfu_state_value(DFUState::INIT);
            cancel = true;
          }
        }
      }
      // These steps wait until the lock is released, since SendDfu and AskNext take it.
      if (restart) {
        Say("restarting in the middle of the session");
        Restart();
      } else if (cancel) {
        Say("cancelling the update");
        SendDfu(CANCEL_UPDT_REQ, {});
      } else {
        AskNext();
      }
      break;
    }
    case SESSION_END_RESP: {
      size_t size = 0;
      bool write_failed = false;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        // A duplicate reply finds the state back at INIT and does not write the flash again.
        if (dfu_.state != dfu_state_value(DFUState::SESSION_END_REQ)) return;
        dfu_.state = dfu_state_value(DFUState::INIT);
        ++counts_.sessions_ended;
        size = dfu_.flash_image.size();
        // The session still counts as ended, but the flash file and the reported version stay as
        // they were.
        if (options_.flash_write_fails) {
          write_failed = true;
        } else {
          vek::pathroot::MakeParentDirs(kFlashFile);
          std::ofstream out(vek::pathroot::Resolve(kFlashFile), std::ios::binary | std::ios::trunc);
          out.write(reinterpret_cast<const char*>(dfu_.flash_image.data()),
                    static_cast<std::streamsize>(size));
        }
      }
      if (write_failed) {
        Say("session ended, flash write of %zu bytes failed, firmware %s", size,
            apps_version().c_str());
        break;
      }
      // The output stream was closed with its block, so the new content is on file before it is
      // read back.
      LoadFlashVersion();
      Say("session ended, flash written (%zu bytes), firmware %s", size, apps_version().c_str());
      break;
    }
    default:
      break;
  }
}

// Replies with six words: the kind, three zeros, a status and a packet limit that is set only for
// an accepted SHM_START. Status 0 is success, 1 a short header, 2 an oversized resource, 3 a
// refused data packet, 4 a bad CRC and 5 an unknown kind.
void Simulator::HandleMisc(int fd, const uint8_t* packet, size_t size) {
  uint32_t status = 0;
  uint32_t limit = 0;
  const uint32_t kind = size >= 4 ? dfu_read_le32(packet) : 0xFFFFFFFF;
  std::string said;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    MiscPeer& peer = misc_;
    if (size < kShmHeaderSize) {
      status = 1;
    } else {
      const uint32_t w1 = dfu_read_le32(packet + 4);
      const uint32_t w2 = dfu_read_le32(packet + 8);
      const uint32_t w3 = dfu_read_le32(packet + 12);
      const size_t data = size - kShmHeaderSize;
      switch (kind) {
        case SHM_START:
          // A new start discards whatever an unfinished transfer had gathered.
          peer = MiscPeer{};
          if (w2 > kMaxMiscResource) {
            status = 2;
          } else {
            peer.open = true;
            peer.type = w1;
            peer.size = w2;
            limit = kMiscPacketLimit;
          }
          break;
        case SHM_DATA:
        case SHM_LAST:
          // Sequence numbers must follow on, so a lost or repeated packet is refused. For a
          // resource of 10 bytes with 6 received, SHM_LAST must carry exactly 4, and SHM_DATA with
          // 5 fails because 11 exceeds 10.
          if (!peer.open || w1 != peer.type || w3 != peer.next_sequence || w2 != data ||
              size > kMiscPacketLimit || peer.data.size() + data > peer.size ||
              (kind == SHM_LAST && peer.data.size() + data != peer.size)) {
            // This stays set, so the later CRC is bad even if the remaining packets fit.
            peer.failed = true;
            status = 3;
            said = "misc data packet " + std::to_string(w3) + " of " + std::to_string(size) +
                   " bytes refused";
            break;
          }
          peer.data.insert(peer.data.end(), packet + kShmHeaderSize, packet + size);
          ++peer.next_sequence;
          break;
        case SHM_CRC: {
          // The length is tested before the checksum word is read from the packet.
          const bool good = peer.open && !peer.failed && data >= 4 &&
                            peer.data.size() == peer.size &&
                            dfu_read_le32(packet + kShmHeaderSize) ==
                                dfu_crc32(peer.data.data(), peer.data.size());
          status = good ? 0 : 4;
          ++(good ? counts_.misc_resources_good : counts_.misc_resources_bad);
          said = "misc data type " + std::to_string(peer.type) + " of " +
                 std::to_string(peer.data.size()) + " bytes, CRC " + (good ? "good" : "bad");
          // Comes after the message is built, which still needs the type and byte count.
          peer = MiscPeer{};
          break;
        }
        case SHM_FINISH:
          ++counts_.misc_finished;
          said = "misc data finished";
          break;
        default:
          status = 5;
      }
    }
  }
  if (!said.empty()) Say("%s", said.c_str());
  const std::vector<uint8_t> answer = Words({kind, 0, 0, 0, status, limit});
  (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
}

void Simulator::StartRma(int /*fd*/) {
  // The offsets noted below count from the start of the frame, 12 bytes before the payload, so
  // payload[4] is offset 16.
  std::vector<uint8_t> payload(28, 0);
  dfu_write_le32(&payload[4], kRmaMemoryId);      // offset 16
  dfu_write_le32(&payload[8], 0);                 // offset 20: file-name word
  dfu_write_le32(&payload[12], kRmaRegionSize);   // offset 24
  dfu_write_le32(&payload[24], kRmaClientValue);  // offset 36
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Set before the frame goes out, so the answer finds the step it expects.
    rma_.step = 1;
  }
  SendOn(kRma, build_rma_frame(RMA_CONNECT, payload.data(), payload.size()));
}

// rma_.step names the reply awaited: 1 connect, 2 write, 3 read, 4 disconnect, with 0 for idle.
// Each expected reply prepares the next request; an unexpected frame is logged and leaves the step
// alone.
void Simulator::HandleRma(int /*fd*/, const uint8_t* bytes, size_t size) {
  rma_frame frame;
  if (!parse_rma_frame(bytes, size, frame)) {
    Say("rma frame of %zu bytes dropped", size);
    return;
  }
  std::vector<uint8_t> next;
  std::string said;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    RmaPeer& peer = rma_;
    if (frame.type == RMA_CONNECT_RESP && peer.step == 1 && frame.word(20) == kRmaMemoryId) {
      peer.step = 2;
      peer.dump.resize(kRmaDumpSize);
      // Gives 1, 4, 7 and so on modulo 256, so byte 85 is 0 (256 wraps). The pattern repeats after
      // 256 bytes.
      for (size_t i = 0; i < peer.dump.size(); ++i) peer.dump[i] = static_cast<uint8_t>(i * 3 + 1);
      std::vector<uint8_t> payload = Words({kRmaMemoryId, 0x11, 0, kRmaDumpSize, 0});
      payload.insert(payload.end(), peer.dump.begin(), peer.dump.end());
      next = build_rma_frame(RMA_DATA_WRITE, payload.data(), payload.size());
    } else if (frame.type == RMA_DATA_WRITE_RESP && peer.step == 2) {
      // A non-zero result word ends the exchange here, without a read or a disconnect.
      if (frame.word(28) != 0) {
        said = "rma dump write refused";
        peer.step = 0;
      } else {
        peer.step = 3;
        const std::vector<uint8_t> payload = Words({kRmaMemoryId, 0x12, 0, kRmaDumpSize, 0});
        next = build_rma_frame(RMA_DATA_READ, payload.data(), payload.size());
      }
    } else if (frame.type == RMA_DATA_READ_RESP && peer.step == 3) {
      // Sizes are compared first so that std::equal does not run past the received data.
      const bool same = frame.data_size == peer.dump.size() &&
                        std::equal(peer.dump.begin(), peer.dump.end(), frame.data);
      if (same) ++counts_.rma_dumps_checked;
      said = same ? "rma dump written and read back (512 bytes)" : "rma dump read back differs";
      // A mismatch also goes on to disconnect; only the counter shows the difference.
      peer.step = 4;
      const std::vector<uint8_t> payload = Words({0, 0x13});
      next = build_rma_frame(RMA_DISCONNECT, payload.data(), payload.size());
    } else if (frame.type == RMA_DISCONNECT_RESP && peer.step == 4) {
      peer.step = 0;
      said = "rma disconnected";
    } else {
      said = "rma frame type " + std::to_string(frame.type) + " not expected";
    }
  }
  if (!said.empty()) Say("%s", said.c_str());
  // SendOn locks mutex_, so the frame leaves only after the block above has released it.
  if (!next.empty()) SendOn(kRma, next);
}

}  // namespace tolvek_sim
