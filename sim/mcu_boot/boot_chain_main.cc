// The simulated watch's MCU from its reset on: the boot chain (BootChain)
// that the link driver's boot lines drive, run where the host image would
// run, behind mcu_uart_sim_bridge, whose pty is the MCU UART:
//   mcu_uart_sim_bridge /dev/ttyMCU0 mcu_boot_chain [options] <host image> [arguments...]
// Its standard input and output are the UART: while the boot ROM or the SBL
// answers there, the wired update protocol is spoken on them. The lines
// "nreset" and "boot2" are read from the link driver's nodes under the path
// root and the bootloader status is written back to "blstatus" (replaced
// whole, so that a reader never sees half a node). When the VBL starts the
// main image the program becomes the host image (exec, the UART kept).
// While the VBL runs it serves the link's wire under the root (where the
// host image serves it later) with the VBL's services on the "Bootloader"
// link and the RPC links.
//   --broken-sbl   the simulated flash holds a broken SBL: the boot ROM
//                  answers until the supervisor has recovered it
//   --coredump F   the crashed firmware left the core dump in file F
//   --snapshot F   the crashed firmware left the crash snapshot in file F
//                  (the VBL's snapshot service serves it on the RPC links
//                  until the application processor clears it; whether it
//                  was cleared is reported when the main image starts)
//                  Both stand in for what the MCU's memory keeps (tests).
//   --memory F     the MCU's memory survives in file F (am_sim/
//                  retained_memory.h): read at the start (when it holds
//                  it), written when a leftover is cleared and when the main
//                  image starts, so that the next boot finds what this one
//                  loaded. The host image maps the memory that outlives a
//                  reset (the crash region, the persistent PSRAM) from the
//                  same file (VEK_SIM_MCU_MEMORY), so what a crashed image
//                  left there, its drop box, crash snapshot and core dump,
//                  is what the VBL's core-dump and snapshot services serve
//                  at the next boot.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "am_sim/retained_memory.h"
#include "mcu_boot/boot_chain.h"
#include "pathroot/pathroot.h"
#include "pellak/socket_bus.h"
#include "vbl_link.h"

namespace {

constexpr char kResetNode[] = "/sys/devices/virtual/pellak/pellak_comms/nreset";
constexpr char kBoot2Node[] = "/sys/devices/virtual/pellak/pellak_comms/boot2";
constexpr char kBlStatusNode[] = "/sys/devices/virtual/pellak/pellak_comms/blstatus";
constexpr int kPollMs = 5;
// By BootChain::Stage.
constexpr const char* kStageNames[] = {"reset held", "boot ROM",   "SBL",
                                       "VBL",        "main image", "halted"};

uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// A node's contents; empty when it cannot be read.
std::string ReadNode(const char* path) {
  std::ifstream in(vek::pathroot::Resolve(path));
  std::stringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

bool WriteNode(const char* path, const char* value) {
  const std::string target = vek::pathroot::Resolve(path);
  const std::string staged = target + ".boot_chain";
  {
    std::ofstream out(staged, std::ios::trunc);
    out << value;
    if (!out) return false;
  }
  std::error_code error;
  std::filesystem::rename(staged, target, error);
  return !error;
}

// The whole of file `path` into `bytes`; false when it cannot be read.
bool ReadFile(const char* path, mcu_boot::Bytes& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string contents((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  const auto* data = reinterpret_cast<const std::byte*>(contents.data());
  bytes.assign(data, data + contents.size());
  return true;
}

bool WriteAll(int fd, const std::byte* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  bool broken_sbl = false;
  const char* coredump = nullptr;
  const char* snapshot = nullptr;
  const char* memory = nullptr;
  while (first < argc) {
    if (std::strcmp(argv[first], "--broken-sbl") == 0) {
      broken_sbl = true;
      ++first;
    } else if (std::strcmp(argv[first], "--coredump") == 0 && first + 1 < argc) {
      coredump = argv[first + 1];
      first += 2;
    } else if (std::strcmp(argv[first], "--snapshot") == 0 && first + 1 < argc) {
      snapshot = argv[first + 1];
      first += 2;
    } else if (std::strcmp(argv[first], "--memory") == 0 && first + 1 < argc) {
      memory = argv[first + 1];
      first += 2;
    } else {
      break;
    }
  }
  if (first >= argc) {
    std::fprintf(stderr,
                 "usage: %s [--broken-sbl] [--coredump F] [--snapshot F] [--memory F] "
                 "<host image> [arguments...]\n",
                 argv[0]);
    return 2;
  }
  mcu_boot::BootChain chain(NowMs);
  if (memory != nullptr && std::filesystem::exists(memory) && !chain.LoadState(memory)) {
    std::fprintf(stderr, "mcu_boot_chain: %s holds no MCU memory; starting blank\n", memory);
  }
  if (broken_sbl) chain.BreakSbl();
  for (const char* leftover : {coredump, snapshot}) {
    mcu_boot::Bytes bytes;
    if (leftover == nullptr) continue;
    if (!ReadFile(leftover, bytes)) {
      std::fprintf(stderr, "mcu_boot_chain: cannot read %s\n", leftover);
      return 2;
    }
    if (leftover == coredump) {
      chain.vbl().SetCoredump(std::move(bytes));
    } else {
      chain.vbl().SetSnapshot(std::move(bytes));
    }
  }
  if (memory != nullptr) {
    // What the application processor cleared stays cleared, whatever ends
    // this run.
    chain.vbl().on_cleared = [&chain, memory] {
      if (!chain.SaveState(memory)) {
        std::fprintf(stderr, "mcu_boot_chain: cannot keep the MCU memory in %s\n", memory);
      }
    };
  }
  const bool snapshot_left = chain.vbl().snapshot_stored();
  const bool coredump_left = chain.vbl().coredump_stored();
  if (snapshot_left || coredump_left) {
    std::fprintf(stderr, "mcu_boot_chain: the MCU keeps %s\n",
                 snapshot_left && coredump_left ? "a crash snapshot and a core dump"
                 : snapshot_left                ? "a crash snapshot"
                                                : "a core dump");
  }
  std::atomic<bool> boot_image{false};
  std::unique_ptr<mcu_boot::VblLink> vbl_link;
  // Before BootImage's answer leaves: no session the application processor
  // opens from then on may reach the VBL's RPC links.
  chain.on_main_image = [&boot_image, &vbl_link] {
    if (vbl_link != nullptr) vbl_link->EndRpcLinks();
    boot_image = true;
  };

  mcu_boot::BootChain::Stage reported = mcu_boot::BootChain::Stage::kReset;
  bool written_level = false;
  bool level_known = false;
  std::byte buffer[4096];
  while (!boot_image) {
    // The lines as the link driver's nodes hold them: "0" holds a line.
    // The reset line is read first: the supervisor sets the boot line before
    // it releases reset, so a release read here comes with that boot level
    // (read the other way round, a release could meet the old boot level).
    const bool reset = ReadNode(kResetNode).rfind('0', 0) == 0;
    const bool boot2 = ReadNode(kBoot2Node).rfind('0', 0) == 0;
    chain.SetLines(reset, boot2);
    const bool level = chain.blstatus();
    if (!level_known || level != written_level) {
      if (WriteNode(kBlStatusNode, level ? "1\n" : "0\n")) {
        written_level = level;
        level_known = true;
      }
    }
    const mcu_boot::BootChain::Stage stage = chain.stage();
    if (stage != reported) {
      std::fprintf(stderr, "mcu_boot_chain: %s\n", kStageNames[static_cast<int>(stage)]);
      reported = stage;
    }
    // The VBL's link: served from the VBL's first start until the main
    // image runs (a reset in between starts new sessions on it).
    if (stage == mcu_boot::BootChain::Stage::kVbl && vbl_link == nullptr) {
      vbl_link = std::make_unique<mcu_boot::VblLink>(
          chain.vbl(), [&chain] { return chain.stage() == mcu_boot::BootChain::Stage::kVbl; });
      if (std::getenv("VEK_PELLAK_BUS") == nullptr) {
        vek::pathroot::MakeParentDirs("/run/pellak_spi.sock");
      }
      if (!vbl_link->Start(pellak::DefaultBusPath())) {
        std::fprintf(stderr, "mcu_boot_chain: cannot serve the link wire\n");
        return 1;
      }
    }

    pollfd input = {STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, kPollMs);
    if (ready < 0 && errno != EINTR) return 1;
    if (ready > 0) {
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof(buffer));
      if (n == 0) return 0;  // the UART's other end went away
      if (n > 0) chain.FeedUart(buffer, static_cast<size_t>(n));
    }
    while (std::optional<mcu_boot::Bytes> answer = chain.TakeUartAnswer()) {
      if (!WriteAll(STDOUT_FILENO, answer->data(), answer->size())) return 1;
    }
  }
  if (vbl_link != nullptr) {
    // BootImage's answer crosses the wire before the main image takes it.
    if (!vbl_link->WaitUntilSent(2000)) {
      std::fprintf(stderr, "mcu_boot_chain: the VBL's last answers were not sent\n");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The link goes with the VBL: exec ends it, and the wire's socket
    // closes, to be served again by the main image.
  }
  if (reported != mcu_boot::BootChain::Stage::kMainImage) {
    std::fprintf(stderr, "mcu_boot_chain: %s\n",
                 kStageNames[static_cast<int>(mcu_boot::BootChain::Stage::kMainImage)]);
  }
  if (snapshot_left) {
    std::fprintf(stderr, "mcu_boot_chain: crash snapshot %s\n",
                 chain.vbl().snapshot_stored() ? "still stored" : "cleared");
  }
  if (coredump_left) {
    std::fprintf(stderr, "mcu_boot_chain: core dump %s\n",
                 chain.vbl().coredump_stored() ? "still stored" : "cleared");
  }
  if (memory != nullptr) {
    if (chain.SaveState(memory)) {
      // The image maps what outlives its reset from the same file.
      std::error_code error;
      const std::filesystem::path absolute = std::filesystem::absolute(memory, error);
      setenv(am_sim::kMcuMemoryEnv, (error ? std::string(memory) : absolute.string()).c_str(), 1);
    } else {
      std::fprintf(stderr, "mcu_boot_chain: cannot keep the MCU memory in %s\n", memory);
    }
  }
  std::fflush(stdout);
  execv(argv[first], argv + first);
  std::perror(argv[first]);
  return 127;
}
