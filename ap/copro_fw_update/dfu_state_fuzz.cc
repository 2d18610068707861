// The co-processor's DFU state answers (and any other DFU frame) into an
// updater that is resuming an update: the state it reports drives image
// answers, fragments and the session end from any image id, offset and
// length, reading nothing outside the images. A thread of the fuzz target
// drains what the updater sends.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "copro_fw_update/dfu_frame.h"
#include "copro_fw_update/tolvek_fw_updater.h"
#include "copro_fw_update/tolvek_log.h"
#include "pathroot/pathroot.h"

namespace {

void Write(const std::string& path, const std::string& bytes) {
  vek::pathroot::MakeParentDirs(path);
  std::FILE* file = vek::pathroot::FOpen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

tolvek_fw_updater* Setup() {
  static vek::pathroot::TempRoot* const root = new vek::pathroot::TempRoot("copro_state_fuzz_");
  (void)root;
  const std::string dir = kTolvekImageDir;
  Write(dir + "partition_table.xml",
        "<Flash><Bank_1><Partition_table><Partition><Offset>0</Offset><img_id>3</img_id>"
        "<Partition_Name>p</Partition_Name><Image_Path>p.bin</Image_Path><size>64</size>"
        "</Partition></Partition_table></Bank_1></Flash>");
  Write(dir + "p.bin", std::string(100, 'p'));
  Write(dir + "flash.bin", std::string(5000, 'f'));
  Write(dir + "partition_1.bin", std::string(3, 'q'));
  // The co-processor's end of the dfu channel: accepts and drains.
  const std::string path = vek::pathroot::Resolve("/dev/zlink_pkt_tolvek_dfu");
  vek::pathroot::MakeParentDirs("/dev/zlink_pkt_tolvek_dfu");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::listen(listener, 4);
  std::thread([listener] {
    const int peer = ::accept(listener, nullptr, nullptr);
    std::vector<uint8_t> buffer(8192);
    while (::recv(peer, buffer.data(), buffer.size(), 0) > 0) {
    }
  }).detach();
  auto* updater = new tolvek_fw_updater();
  tolvek_deamon_log::set_level(0);
  updater->startTolvekDownloaderWithCallback(nullptr);
  updater->getCurrentDFUStateAndContinueDownload();
  return updater;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tolvek_fw_updater* const updater = Setup();
  // The images again (a session end drops them).
  updater->startTolvekDownloaderWithCallback(nullptr);
  if (size > 0 && data[0] == 0) {
    updater->conn_res_event_cb(data + 1, size - 1);
    return 0;
  }
  const size_t length = size > 0 ? std::min<size_t>(size - 1, 28) : 0;
  pw::Result<std::vector<uint8_t>> frame =
      build_dfu_frame(DFU_SPCL_OPERATION_RESP, size > 0 ? data + 1 : nullptr, length);
  if (frame.ok()) updater->conn_res_event_cb(frame->data(), frame->size());
  return 0;
}
