/*
 * Binds the dynamic-metadata and adaptive tone-mapping modules at run time and checks whether
 * metadata bytes carry a known header. Each wrapper is a function-local static whose constructor
 * looks up the entry points by name. The HDR10+ and HDR Vivid wrappers count as initialised only
 * when all their symbols are found and the reported revision fits, and the adaptive one when its
 * interface initialises. A namespace-scope initialiser creates all three at load, so later callers
 * find them already set up.
 */
#include "hdr/hdr_modules.h"

#include <cstring>

#include "tdmx/log_level.h"

namespace TMC {
namespace {

constexpr const char* kLogClass = "ToneMappingCore";

template <typename F>
void Resolve(const HdrLib::SharedModule& module, const char* symbol, F& out) {
  // A symbol the module lacks comes back as null, which the constructors test before they call
  // anything.
  out = reinterpret_cast<F>(module.GetProc(symbol));
}

// Warnings of the module wrappers: "<function>():<line> ", their own tag.
#define MODULE_LOGW(tag, function, fmt, ...)                           \
  __android_log_print(ANDROID_LOG_WARN, tag, "%s():%d " fmt, function, \
                      __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// Checks a module's revision, for the wrapper's constructor `function`:
// structure size and branch.
bool RevisionAccepted(const char* tag, const char* function, const char* what,
                      GetModuleRevisionFn revision, uint32_t expected_size) {
  float branch = 0.0f;
  uint32_t minor = 0, patch = 0, size = 0;
  // A nonzero result means the module gave no revision, and it is refused without a log line.
  if (revision(&branch, &minor, &patch, &size) != 0) {
    return false;
  }
  // The size must match exactly: 2603 against 2604 is refused, because the two sides would
  // disagree on the layout of the shared structure.
  if (size != expected_size) {
    MODULE_LOGW(tag, function, "Mismatched struct size %u expected %u\n", size, expected_size);
    return false;
  }
  if (branch != kModuleBranch) {
    MODULE_LOGW(tag, function, "Mismatched branch version %f expected %u\n",
                static_cast<double>(branch), static_cast<unsigned>(kModuleBranch));
    return false;
  }
  // Logged for an accepted module too. Minor and patch are reported here but play no part in the
  // decision.
  MODULE_LOGW(tag, function, "%s Version: [branch, minor, patch] = [%f, %u, %u]\n", what,
              static_cast<double>(branch), minor, patch);
  return true;
}

constexpr uint8_t kHdr10PlusHeader[6] = {0xB5, 0x00, 0x3C, 0x00, 0x01, 0x04};
constexpr uint8_t kHdrVividHeader[6] = {0x26, 0x00, 0x04, 0x00, 0x05, 0x01};
// Longer than the six header bytes, so the comparisons below stay inside the given length. Ten
// bytes are refused even with a correct header.
constexpr uint16_t kMinMetadataLength = 11;

}  // namespace

Hdr10PlusModule& Hdr10PlusModule::GetHdr10PlusModule() {
  static Hdr10PlusModule module("hdrdynamic");
  return module;
}

Hdr10PlusModule::Hdr10PlusModule(const char* name) : SharedModule(name) {
  Resolve(*this, "tone_mapping_core_HDR10Plus", tone_mapping_core_HDR10Plus);
  Resolve(*this, "parse_and_derive", parse_and_derive);
  Resolve(*this, "get_revision_hdrdynamic", get_revision_hdrdynamic);
  Resolve(*this, "generate_vsif_packet", generate_vsif_packet);
  // The revision function is called only after every pointer has proved non-null, so a partly
  // resolved module is never entered.
  if (tone_mapping_core_HDR10Plus && parse_and_derive && get_revision_hdrdynamic &&
      generate_vsif_packet) {
    initialized_ = RevisionAccepted("Hdr10PlusModule", __func__, "HDR 10+", get_revision_hdrdynamic,
                                    kHdr10PlusStructSize);
  }
}

HDRVividModule& HDRVividModule::GetHDRVividModule() {
  static HDRVividModule module("hdrvivid");
  return module;
}

HDRVividModule::HDRVividModule(const char* name) : SharedModule(name) {
  Resolve(*this, "tone_mapping_core_HDRVivid", tone_mapping_core_HDRVivid);
  Resolve(*this, "tone_mapping_core_HDRVivid_hlg", tone_mapping_core_HDRVivid_hlg);
  Resolve(*this, "parse_and_derive_hdrvivid", parse_and_derive_hdrvivid);
  Resolve(*this, "parse_and_derive_hdrvivid_hlg", parse_and_derive_hdrvivid_hlg);
  Resolve(*this, "get_revision_hdrvivid", get_revision_hdrvivid);
  if (tone_mapping_core_HDRVivid && tone_mapping_core_HDRVivid_hlg && parse_and_derive_hdrvivid &&
      parse_and_derive_hdrvivid_hlg && get_revision_hdrvivid) {
    initialized_ = RevisionAccepted("HDRVividModule", __func__, "HDR Vivid", get_revision_hdrvivid,
                                    kHdrVividStructSize);
  }
}

// The verdict is both stored in the record and returned. All six header bytes must match one of
// the two tables.
bool validate_dynamic_metadata(HDRDynamicMetaData& record) {
  bool valid = record.length >= kMinMetadataLength &&
               (memcmp(record.metadata, kHdr10PlusHeader, sizeof(kHdr10PlusHeader)) == 0 ||
                memcmp(record.metadata, kHdrVividHeader, sizeof(kHdrVividHeader)) == 0);
  record.valid = valid ? 1 : 0;
  if (valid) {
    TDMX_LOGV(kLogClass, "validData = TRUE\n");
  } else {
    TDMX_LOGV(kLogClass, "validData = FALSE!\n");
  }
  return valid;
}

bool CheckDynamicMetadata(const uint8_t* bytes, uint32_t length) {
  // A length equal to the maximum is already refused, which keeps the copy below in bounds. Null
  // bytes with length 0 pass here and then fail the minimum length.
  if (length >= kDynamicMetaDataMax || (length > 0 && bytes == nullptr)) {
    return false;
  }
  HDRDynamicMetaData record{};
  if (length > 0) {
    memcpy(record.metadata, bytes, length);
  }
  record.length = static_cast<uint16_t>(length);
  return validate_dynamic_metadata(record);
}

// The wrappers exist from the library's load on.
[[maybe_unused]] const bool kModulesCreated = [] {
  // Each call constructs its function-local static, so the modules are opened during static
  // initialisation and not on first use.
  Hdr10PlusModule::GetHdr10PlusModule();
  HDRVividModule::GetHDRVividModule();
  HdrAdaptiveModule::Get();
  return true;
}();

}  // namespace TMC

HdrAdaptiveModule& HdrAdaptiveModule::Get() {
  static HdrAdaptiveModule module("curvedelegate");
  return module;
}

HdrAdaptiveModule::HdrAdaptiveModule(const char* name) : SharedModule(name) {
  GetHdrAdaptiveTmInterface =
      reinterpret_cast<GetHdrAdaptiveTmInterfaceFn>(GetProc("GetHdrAdaptiveTmInterface"));
  if (GetHdrAdaptiveTmInterface != nullptr) {
    interface_ = GetHdrAdaptiveTmInterface();
    // An interface whose Init fails is kept but not marked ready, and the destructor still
    // releases it.
    ready_ = interface_ != nullptr && interface_->Init() == 0;
  }
}

HdrAdaptiveModule::~HdrAdaptiveModule() {
  // The interface's code lives in the module, so it has to be released and deleted before Unload,
  // not after.
  if (interface_ != nullptr) {
    interface_->Release();
    delete interface_;
    interface_ = nullptr;
  }
  Unload();
}

extern "C" int get_revision_hdr_core(uint32_t* revision, uint32_t* sub_revision) {
  // Either pointer being null fails the call before anything is written.
  if (revision == nullptr || sub_revision == nullptr) {
    return -22;
  }
  *revision = 1856;
  *sub_revision = 0;
  return 0;
}
