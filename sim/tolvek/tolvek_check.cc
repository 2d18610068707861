// tolvek_check: drives the simulated co-processor the way the update daemon
// does, through the control device and the dfu channel, and prints what it
// saw: reset, boot mode, load, version record, one DFU frame each way.
// Exit status 0 when every step worked.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "android-base/properties.h"
#include "copro_fw_update/dfu_frame.h"
#include "copro_fw_update/tolvek_com.h"
#include "copro_fw_update/tolvek_zlink.h"

int main() {
  TolvekComHandler* com = TolvekComHandler::getInstance();
  com->tolvekReset();
  const int mode = com->get_tolvek_boot_mode();
  std::printf("boot mode %d\n", mode);
  if (mode != HOST && mode != FLASH) return 1;
  if (com->tolvekLoad() != 0) return 1;
  android::base::SetProperty(kTolvekBootCompleteProperty, "1");
  std::unique_ptr<wear_firmware_info_t> record = com->get_current_aon_fw_version();
  if (!record) return 1;
  std::printf("version %u.%u.%u apps %s\n", record->version >> 24, (record->version >> 16) & 0xFF,
              record->version & 0xFFFF, tolvek_version_text(record->apps_version).c_str());
  if (com->set_tolvek_boot_status(1) != 0) return 1;

  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<uint32_t> types;
  tolvek_zlink dfu({kZlinkDfuChannel, kZlinkDfuReadLength});
  dfu.register_cb(
      [&](const uint8_t* data, size_t length) {
        pw::Result<dfu_frame_record> frame = parse_dfu_frame(data, length);
        std::lock_guard<std::mutex> guard(mutex);
        if (frame.ok()) types.push_back(frame->type);
        arrived.notify_all();
      },
      [](zlink_interface_error error) { std::printf("channel error %d\n", error); });
  if (dfu.connect_interface(true) != 0) return 1;
  const std::vector<uint8_t> request = mg_updt_req_payload();
  const int sent = send_aon_request(&dfu, MG_UPDT_REQ, request.data(), request.size());
  std::printf("sent %d bytes\n", sent);
  std::unique_lock<std::mutex> lock(mutex);
  // A bound for a broken simulator, not a synchronisation.
  const bool answered =
      arrived.wait_for(lock, std::chrono::seconds(30), [&] { return types.size() >= 2; });
  for (uint32_t type : types) std::printf("received type %u\n", type);
  std::fflush(stdout);
  return answered && types[0] == MG_UPDT_RESP && types[1] == IMG_INFO_REQ ? 0 : 1;
}
