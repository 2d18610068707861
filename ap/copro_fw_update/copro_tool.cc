#include "copro_fw_update/copro_tool.h"

#include <dirent.h>
#include <getopt.h>

#include <cstdarg>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "android-base/properties.h"
#include "copro_fw_update/tolvek_daemon.h"
#include "copro_fw_update/tolvek_image_set.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"

namespace {

using namespace std::chrono_literals;

constexpr size_t kParamSize = 1024;

struct Operation {
  const char* name;
  char short_option;
  const char* long_option;
  int has_arg;
  const char* description;
};

constexpr Operation kOperations[] = {
    {"hostTolvek", 'h', "hostBoot", no_argument, "Boot tolvek Firmware from HOST"},
    {"updateFlash", 'u', "updateFlash", no_argument, "Request tolvek Firmware Update"},
    {"flashTolvek", 'f', "flashBoot", no_argument, "Boot tolvek Firmware from FLASH"},
    {"eraseFlash", 'e', "eraseFlash", optional_argument, "Erase FLASH content from Tolvek"},
    {"getBootmode", 'g', "getBootmode", no_argument, "To get current Tolvek boot mode"},
    {"resetTolvek", 'r', "resetTolvek", no_argument, "To Reset Tolvek"},
    {"getDfuState", 's', "getDfuState", no_argument, "To Get current DFU state"},
    {"getStateContinue", 'c', "getStateContinue", no_argument,
     "To Get current DFU state and Continue firmware update"},
    {"getVersion", 'v', "getVersion", no_argument, "To Get Tolvek version"},
    {"wipeFlashData", 'w', "wipeFlashData", no_argument,
     "To Wipe flash data like BT Data and PS Store"},
    {"updateMiscDataFw", 'm', "updateMiscDataFw", no_argument,
     "Request tolvek to Misc Data Firmware Update"},
};
constexpr size_t kOperationCount = sizeof(kOperations) / sizeof(kOperations[0]);

class Tool;

// The tool's receiver of the updater's reports.
class ToolCallback : public tolvek_fw_updater::Callback {
 public:
  explicit ToolCallback(std::shared_ptr<Tool> tool) : tool_(std::move(tool)) {}
  void handleDFUResponse(const std::string& text, tolvek_fw_updater::Status status) override;
  void handleSHMResponse(const std::string& text, tolvek_fw_updater::Status status) override;
  void onDFUStateRecived(DFUState state) override;

 private:
  std::shared_ptr<Tool> tool_;
};

class Tool : public std::enable_shared_from_this<Tool> {
 public:
  Tool(CoproToolIo io, tolvek_fw_updater* updater) : io_(std::move(io)), updater_(updater) {}

  int Main(int argc, char** argv);
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Exit(int code);
  void changeBootmode(int mode);
  void PrintVersion(const wear_firmware_info_t& record);

 private:
  void usage();
  bool Confirm();
  int Run(size_t index, const std::string& param);
  int load_tolvek_fw(int mode, bool skip_same);
  bool getTolvekPILStatus();
  int Wait(const char* line);
  bool FlashModeEnds();
  std::shared_ptr<ToolCallback> NewCallback() {
    return std::make_shared<ToolCallback>(shared_from_this());
  }

  CoproToolIo io_;
  tolvek_fw_updater* updater_;
  TolvekComHandler com_;
  std::mutex exit_mutex_;
  std::atomic<bool> exited_{false};
  std::atomic<int> exit_code_{0};
};

void Tool::Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(io_.out, format, args);
  va_end(args);
  std::fputc('\n', io_.out);
  std::fflush(io_.out);
}

void Tool::Exit(int code) {
  std::lock_guard<std::mutex> lock(exit_mutex_);
  if (exited_.load()) return;
  std::fflush(io_.out);
  exit_code_ = code;
  exited_ = true;
  if (io_.exit) io_.exit(code);
}

int Tool::Wait(const char* line) {
  Print("%s", line);
  while (!exited_.load()) pw::chrono::stl::SleepFor(100s);
  return exit_code_.load();
}

void Tool::usage() {
  Print("Syntax: copro_fw_update_tool [-h::u::f::e::g::r::s::v::w::m]");
  Print("Options:");
  for (const Operation& op : kOperations) {
    char left[64];
    std::snprintf(left, sizeof(left), "-%c, --%s", op.short_option, op.long_option);
    Print("   %-28s%s", left, op.description);
  }
}

bool Tool::Confirm() {
  Print("Press any key to continue.. OR press N to exit..");
  const int answer = std::fgetc(io_.in);
  return answer != 'N' && answer != 'n';
}

void Tool::PrintVersion(const wear_firmware_info_t& record) {
  Print("OVAPI Ver: %d.%d.%d", static_cast<int>(record.version >> 24),
        static_cast<int>((record.version >> 16) & 0xFF), static_cast<int>(record.version & 0xFFFF));
  Print("apps_kx4100: %s", tolvek_version_text(record.apps_version).c_str());
  Print("dsp_kx4100: %s", tolvek_version_text(record.dsp_version).c_str());
  Print("bt_kx4100: %s", tolvek_version_text(record.bt_version).c_str());
}

bool Tool::getTolvekPILStatus() {
  std::string state_path;
  const std::string root = vek::pathroot::Resolve(kRemoteprocDir);
  std::vector<std::string> names;
  if (DIR* d = ::opendir(root.c_str())) {
    while (const dirent* entry = ::readdir(d)) {
      if (std::strncmp(entry->d_name, "remoteproc", 10) == 0) names.push_back(entry->d_name);
    }
    ::closedir(d);
  }
  for (const std::string& name : names) {
    const std::string name_path = std::string(kRemoteprocDir) + "/" + name + "/name";
    std::FILE* file = vek::pathroot::FOpen(name_path.c_str(), "r");
    if (file == nullptr) {
      Print("Unable to open file %s  ", name_path.c_str());
      continue;
    }
    char text[257] = {};
    const size_t got = std::fread(text, 1, 256, file);
    text[got] = '\0';
    std::fclose(file);
    Print("Read state of: %s  ", text);
    if (std::strncmp(text, kTolvekLoaderName, std::strlen(kTolvekLoaderName)) == 0) {
      state_path = std::string(kRemoteprocDir) + "/" + name + "/state";
      break;
    }
  }
  if (state_path.empty()) return false;
  std::FILE* file = vek::pathroot::FOpen(state_path.c_str(), "r");
  if (file == nullptr) {
    Print("Unable to open file %s  ", state_path.c_str());
    return false;
  }
  char text[257] = {};
  const size_t got = std::fread(text, 1, 256, file);
  text[got] = '\0';
  std::fclose(file);
  Print("tolvekfw state: %s  ", text);
  return std::strncmp(text, "running", 7) == 0;
}

int Tool::load_tolvek_fw(int mode, bool skip_same) {
  Print(mode == FLASH ? "***** load tolvek Firmware from FLASH ***** "
                      : "***** load tolvek Firmware from HOST ***** ");
  const int current = com_.get_tolvek_boot_mode();
  Print(current == FLASH ? "Current Tolvek Boot from FLASH " : "Current Tolvek Boot from HOST ");
  if (skip_same && current == mode) {
    Print("Current and Requested boot are Same. Skipping.... ");
    return 0;
  }
  com_.set_tolvek_boot_mode(static_cast<uint32_t>(mode));
  com_.tolvekUnload();
  Print(mode == FLASH ? "Waiting Tolvek Boot from FLASH.... "
                      : "Waiting Tolvek Boot from HOST.... ");
  pw::chrono::stl::SleepFor(3s);
  com_.tolvekcomSpiBusy();
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int loaded = com_.tolvekLoad();
    pw::chrono::stl::SleepFor(1s);
    if (loaded == 0 && getTolvekPILStatus()) {
      com_.tolvekcomSpiFree();
      if (com_.get_tolvek_boot_mode() == FLASH) {
        Print("***** Tolvek Boot completed from FLASH ***** ");
      } else {
        Print("***** Tolvek Boot completed from HOST ***** ");
      }
      Print("Now We can do Device Firmware Update or Erase. ");
      Print("Run \" copro_fw_update_tool -u \" for Device Firmware Update. ");
      return 0;
    }
    pw::chrono::stl::SleepFor(1s);
  }
  com_.tolvekcomSpiFree();
  Print("***** Tolvek Boot complete Failed ***** ");
  return 0;
}

void Tool::changeBootmode(int mode) {
  Print("Changing Bootmode to = %d", mode);
  load_tolvek_fw(mode, false);
  Print("Closing copro_fw_update_tool....");
  Exit(0);
}

bool Tool::FlashModeEnds() {
  if (com_.get_tolvek_boot_mode() != FLASH) return false;
  Print("Current Tolvek Booted from Flash ");
  Print("Run \" copro_fw_update_tool -h \" to change Boot mode to HOST. ");
  return true;
}

int Tool::Run(size_t index, const std::string& param) {
  switch (index) {
    case 0:  // hostTolvek
      return load_tolvek_fw(HOST, true);
    case 2:  // flashTolvek
      return load_tolvek_fw(FLASH, true);
    case 1: {  // updateFlash
      Print("***** tolvek Firmware Update Request***** ");
      load_tolvek_fw(HOST, false);
      pw::chrono::stl::SleepFor(1s);
      if (FlashModeEnds()) return 0;
      updater_->startTolvekDownloaderWithCallback(NewCallback());
      updater_->tolvekFirmwareUpdateReq();
      return Wait("Waiting for Device firmware update......");
    }
    case 3: {  // eraseFlash
      Print("***** Erase tolvek Firmware from Flash*****");
      load_tolvek_fw(HOST, false);
      pw::chrono::stl::SleepFor(1s);
      if (FlashModeEnds()) return 0;
      updater_->startTolvekDownloaderWithCallback(NewCallback());
      if (param == "all") {
        Print("%s", "");
        Print("Requested Erase all erasable partitions in mentioned in partition_table.xml.");
        Print("And also Flash Erase from Offset: 0x0 to Length: 0xFFFFFF.");
        Print("%s", "");
        updater_->sendRAWFlashEraseReq();
      } else {
        Print("%s", "");
        Print("By Default Erase all erasable partitions in mentioned in partition_table.xml.");
        Print("And also Flash Erase from Offset: 0x0 to Length: 0xFFFFFF.");
        Print("%s", "");
        Print("Press any key to continue......");
        Print("Press N|n to Delete with provided start Offset and Length..");
        char line[64];
        if (std::fgets(line, sizeof(line), io_.in) == nullptr) {
          Print("Error: Invalid input !!");
        } else if (line[0] != 'N' && line[0] != 'n') {
          updater_->sendRAWFlashEraseReq();
        } else {
          unsigned int offset = 0;
          unsigned int length = 0;
          std::fprintf(io_.out, "Provide Flash Offset (0x0-0xFFFFFF) in Hex only: ");
          if (std::fscanf(io_.in, "%x", &offset) != 1) {
            Print("Error: Invalid input !!");
            offset = 0;
          }
          std::fprintf(io_.out, "\nBytes to Erase in Hex (0x1-0xFFFFFF): ");
          if (std::fscanf(io_.in, "%x", &length) != 1) {
            Print("Error: Invalid input !!");
            length = 0;
          }
          Print("%s", "");
          Print(" Erase from Offset : %x, to Length : %x", offset, length);
          Print("%s", "");
          updater_->sendRAWFlashEraseReq(offset, length);
        }
      }
      return Wait("Waiting for Device firmware Delete......");
    }
    case 4:  // getBootmode
      Print(com_.get_tolvek_boot_mode() == FLASH ? "Current Tolvek Boot from Flash "
                                                 : "Current Tolvek Boot from HOST ");
      return 0;
    case 5:  // resetTolvek
      Print("***** Reset Tolvek  ***** ");
      com_.tolvekSoftReset();
      return 0;
    case 6:    // getDfuState
    case 7: {  // getStateContinue
      Print("***** Get current Tolvek DFU state ***** ");
      if (FlashModeEnds()) return 0;
      if (index == 6 &&
          std::atoi(android::base::GetProperty(kTolvekDfuUpdateProperty, "0").c_str()) != 1) {
        Print("AON Deamon is in the middle of updating Tolvek Firmware.....");
        return 0;
      }
      updater_->startTolvekDownloaderWithCallback(NewCallback());
      if (index == 6) {
        updater_->sendGetDFUStateReq();
      } else {
        updater_->getCurrentDFUStateAndContinueDownload();
      }
      return Wait("Waiting for current Tolvek DFU state......");
    }
    case 8: {  // getVersion
      Print("***** Get current Tolvek Version from Flash ***** ");
      std::unique_ptr<wear_firmware_info_t> record;
      if (com_.get_tolvek_boot_mode() == FLASH) {
        record = com_.get_current_aon_fw_version();
        if (record) PrintVersion(*record);
      } else {
        Print("As Tolvek Booted from HOST, unable to get current Tolvek Version from Flash ");
      }
      Print("***** Get current Tolvek Version from Meta ***** ");
      updater_->registerCallback(NewCallback());
      if (updater_->images().fw_version_check(record.get()) < 0) {
        Print("There is mis-match in version, Do tolvek fW update ");
      }
      updater_->getTolvekVersionFromMeta();
      return Wait("Waiting for Tolvek Version From Meta......");
    }
    case 9: {  // wipeFlashData
      Print("***** Wipe off tolvek partition Data from Flash*****");
      load_tolvek_fw(HOST, false);
      pw::chrono::stl::SleepFor(1s);
      if (FlashModeEnds()) return 0;
      updater_->startTolvekDownloaderWithCallback(NewCallback());
      Print("%s", "");
      Print("Requested Erasable partitions mentioned in partition_table.xml.");
      Print("Partitions which Config Erasable will be erased with this option.");
      Print("%s", "");
      updater_->eraseAllRAWPartition();
      return Wait("Waiting for Device firmware Delete......");
    }
    case 10: {  // updateMiscDataFw
      Print("***** tolvek Misc Data Firmware Update Request***** ");
      if (com_.get_tolvek_boot_mode() == FLASH) {
        Print("Current Tolvek Booted from Flash ");
        Print("This is not supported on FLASH variant. ");
        return 0;
      }
      std::unique_ptr<wear_firmware_info_t> record = com_.get_current_aon_fw_version();
      if (record) {
        PrintVersion(*record);
        Print("do NOFLASH_PSRAM check ");
        if (updater_->images().is_psram_noflash(record.get()) != 0) {
          Print("This is not NOFLASH_PSRAM AON variant. ");
          return 0;
        }
      }
      updater_->startTolvekSHMUpdater(NewCallback());
      updater_->tolvekMiscDataUpdateReq();
      return Wait("Waiting for Device Data firmware update......");
    }
  }
  return 0;
}

int Tool::Main(int argc, char** argv) {
  if (argc < 2) {
    usage();
    return 1;
  }
  std::string modem;
  {
    std::FILE* file = vek::pathroot::FOpen(kTolvekModemConfig, "r");
    if (file != nullptr) {
      char chunk[1024];
      size_t got;
      while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) modem.append(chunk, got);
      std::fclose(file);
    }
  }
  if (modem.find("pdr_enabled") == std::string::npos) {
    Print("As WLAN RF is on AON, WLAN PDR need to enable for reinit wlan.");
    Print("WLAN PDR not enabled. Do you want to continue? (Y|N)");
    if (!Confirm()) return 1;
  }
  if (std::atoi(android::base::GetProperty(kTolvekDfuUpdateProperty, "0").c_str()) != 1) {
    Print("AON Deamon is in the middle of updating Tolvek Firmware.....");
    Print("Do you want to continue to use this tool? (Y|N)");
    if (!Confirm()) return 1;
  }
  std::vector<option> long_options;
  for (const Operation& op : kOperations) {
    long_options.push_back({op.long_option, op.has_arg, nullptr, op.short_option});
  }
  long_options.push_back({nullptr, 0, nullptr, 0});
  uint32_t mask = 0;
  std::string params[kOperationCount];
  optind = 0;
  opterr = 0;
  int found = 0;
  int c;
  while ((c = getopt_long(argc, argv, kToolShortOptions, long_options.data(), nullptr)) != -1) {
    const int letter = c == '?' ? optopt : c;
    // An unknown long option has no letter: name it as it was written.
    const std::string command =
        letter != 0 ? std::string(1, static_cast<char>(letter)) : std::string(argv[optind - 1]);
    Print("Found command %s", command.c_str());
    size_t index = kOperationCount;
    for (size_t i = 0; i < kOperationCount; ++i) {
      if (kOperations[i].short_option == c) index = i;
    }
    if (index == kOperationCount) {
      std::fprintf(io_.err, "Invalid argument: %s\n", command.c_str());
      std::fflush(io_.err);
      usage();
      return 1;
    }
    // An optional argument may also follow as a word of its own ("-e all").
    const char* argument = optarg;
    if (argument == nullptr && kOperations[index].has_arg == optional_argument && optind < argc &&
        argv[optind][0] != '-') {
      argument = argv[optind++];
    }
    if (argument != nullptr) {
      char param[kParamSize];
      std::snprintf(param, sizeof(param), "%s", argument);
      params[index] = param;
      Print("optarg = %s", argument);
      Print("param = %s", param);
    }
    mask |= 1u << index;
    ++found;
  }
  Print("tests = %08x", mask);
  if (found == 0) {
    Print("Invalid || Failed :: Closing copro_fw_update_tool....");
    return 0;
  }
  int last = 0;
  for (size_t i = 0; i < kOperationCount; ++i) {
    if ((mask & (1u << i)) == 0) continue;
    Print("Running \"%s\" test......", kOperations[i].name);
    last = Run(i, params[i]);
    if (exited_.load()) return exit_code_.load();
  }
  Print(last == 0 ? "Success :: Closing copro_fw_update_tool...."
                  : "Invalid || Failed :: Closing copro_fw_update_tool....");
  return 0;
}

void ToolCallback::handleDFUResponse(const std::string& text, tolvek_fw_updater::Status status) {
  tool_->Print("DFU Response = %s", text.c_str());
  tool_->Print("%s", "");
  switch (status) {
    case tolvek_fw_updater::STATUS_DONE:
    case tolvek_fw_updater::STATUS_ERROR:
      tool_->Exit(0);
      break;
    case tolvek_fw_updater::STATUS_SUCCESS:
      tool_->changeBootmode(FLASH);
      break;
    case tolvek_fw_updater::STATUS_END:
    case tolvek_fw_updater::STATUS_CHANNEL_FAILED:
      tool_->changeBootmode(HOST);
      break;
    default:
      break;
  }
}

void ToolCallback::handleSHMResponse(const std::string& text, tolvek_fw_updater::Status status) {
  tool_->Print("SHM Response = %s", text.c_str());
  tool_->Print("%s", "");
  if (status >= tolvek_fw_updater::STATUS_DONE) tool_->Exit(0);
}

void ToolCallback::onDFUStateRecived(DFUState received) {
  const uint32_t state = dfu_state_value(received);
  if (state >= dfu_state_value(DFUState::INFO_REQ) &&
      state <= dfu_state_value(DFUState::CANCEL_UPDATE_REQ)) {
    tool_->Print("Firmware update in middle....");
    tool_->Exit(0);
  } else if (state == dfu_state_value(DFUState::INIT)) {
    tool_->Print("Tolvek DFU in init state. We can perform firmware update ");
    tool_->Print("Run \" copro_fw_update_tool -u \" to update firmware. ");
    tool_->Exit(0);
  }
}

}  // namespace

int copro_tool_main(int argc, char** argv, CoproToolIo io, tolvek_fw_updater* updater) {
  // The callbacks the updater keeps hold the tool: a report may still end it
  // from a channel's thread after this call.
  auto tool = std::make_shared<Tool>(
      std::move(io), updater != nullptr ? updater : tolvek_fw_updater::get_instance());
  return tool->Main(argc, argv);
}
