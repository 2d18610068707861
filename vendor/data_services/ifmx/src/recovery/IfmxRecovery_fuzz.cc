// Loading a recovery file of any bytes, then writing, reading and clearing an
// entry in the store it gave. The file lives under a temporary path root that
// is removed afterwards.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "ifmx/IfmxRecovery.h"
#include "ifmx/LogMgr.h"
#include "pathroot/pathroot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    Ifmx::LogMgr::setMinLevel(5);
    return true;
  }();
  (void)quiet;
  vek::pathroot::TempRoot root("ifmx_recovery_fuzz");
  vek::pathroot::MakeParentDirs(Ifmx::IfmxRecovery::kPath);
  {
    std::ofstream out(vek::pathroot::Resolve(Ifmx::IfmxRecovery::kPath), std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  if (Ifmx::IfmxRecovery::init() == 0) {
    Ifmx::IfmxRecovery& store = *Ifmx::IfmxRecovery::getInstance();
    Ifmx::FileEntry entry;
    std::memset(&entry, 0, sizeof(entry));
    entry.valid = 1;
    for (uint8_t link = 0; link < 4; ++link) {
      entry.ip = (link & 1) != 0 ? 10 : 2;
      entry.link = link;
      entry.type = 2;
      store.getEntry(entry);
      store.invalidateEntry(entry);
      store.writeEntry(entry);
    }
  }
  Ifmx::IfmxRecovery::deinit();
  return 0;
}
