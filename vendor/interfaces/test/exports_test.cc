// The dynamic symbols of the three vendor interface libraries: the proxy,
// stub and default classes of every interface and the reader and writer of
// every record.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs nm on the library and returns its whole output as one string to search in. -D lists the
// dynamic table, --defined-only leaves out symbols the library merely imports, and -C demangles,
// so the searches can use C++ names. The single quotes keep a path with spaces as one argument. A
// failed popen gives an empty string, and nm's exit status is not looked at, so the caller has to
// treat empty output as failure.
std::string Symbols(const char* library) {
  std::string command = std::string("nm -D -C --defined-only '") + library + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// Splits on whitespace, so the adjacent literals in the package table need a space at each join.
// Without it two names would fuse into one.
std::vector<std::string> Split(const std::string& names) {
  std::istringstream in(names);
  std::vector<std::string> out;
  for (std::string name; in >> name;) out.push_back(name);
  return out;
}

struct Package {
  const char* library;
  std::string ns;
  std::string interfaces;
  std::string records;
};

TEST(VendorInterfaceExportsTest, EveryClassAndRecordIsExported) {
  const std::vector<Package> packages = {
      {VEXLP_LIBRARY, "aidl::vendor::ovt::hardware::vexlp::",
       "IVexlpService IVexlp IVexlpCallbacks IVexlpV2 IVexlpCallbacksV2",
       "VexlpByteValCustomElement VexlpCharValCustomElement VexlpBoolValCustomElement "
       "VexlpIntValCustomElement VexlpFloatValCustomElement VexlpDoubleValCustomElement "
       "VexlpLongValCustomElement VexlpStringValCustomElement VexlpCustomElements "
       "VexlpCreateSessionParams VexlpPortParam VexlpSessionDescriptionParams "
       "VexlpPredefinedPortResponse VexlpCustomPortResponse VexlpBufferRequirementResponse "
       "VexlpSessionResponse VexlpFence VexlpMemBuffer VexlpSPPBuffer VexlpReturnedBufferInfo "
       "VexlpOBDInfo VexlpCustomElementsV2 VexlpCustomElementsPackV2 "
       "VexlpFenceConfigurationParamsV2 VexlpSessionConfigurationParamsV2 "
       "VexlpCreateSessionParamsV2 VexlpPortParamV2 VexlpSessionDescriptionParamsV2 "
       "VexlpSessionResponseV2 VexlpMemBufferV2 VexlpSPPBufferV2 VexlpReturnedFenceInfoV2 "
       "VexlpSPPReturnedInfoV2 VexlpSPPDoneInfoV2 VexlpExtensionInfoV2 VexlpInfoV2 "
       "VexlpUsecaseInfoV2"},
      {LISTEN_SOUND_MODEL_LIBRARY,
       "aidl::vendor::ovt::hardware::ListenSoundModelAidl::", "IListenSoundModel",
       "ByteValue FloatValue IntegerValue StringValue ListenConfidenceLevels "
       "ListenDetectionEventV1 ListenDetectionEventV2 ListenDetectionEventType "
       "ListenDetectionEventType::Event ListenEpdModule ListenModelType ListenRemoteHandleType "
       "ListenSmlModel ListenEventPayload ListenSoundModelInfo ListenSoundModelHeader "
       "ListenEpdParams ListenQualityCheckResult"},
      {UCE_LIBRARY, "aidl::vendor::ovt::ims::uceaidlservice::",
       "IUceService IUceListener IOptionsService IOptionsListener IPresenceService "
       "IPresenceListener",
       "FeatureDesc CapabilityInfo OptionsCapabilityInfo PresenceCapabilityInfo RcsFeatureTag "
       "UceStatus OptionsCmdStatus OptionsSipResponse PresCmdStatus PresSipResponse "
       "PresTupleInfo PresResInstanceInfo PresResInfo PresRlmiInfo PresServiceInfo"},
  };
  // Indexed in step with the package table: a package added, removed or moved there needs the same
  // change in both arrays. The counts also catch two names fused by a lost space, which would give
  // 36 records instead of 37 for the first package.
  const size_t expected_records[] = {37, 18, 15};
  const size_t expected_interfaces[] = {5, 1, 6};
  for (size_t k = 0; k < packages.size(); ++k) {
    const Package& p = packages[k];
    SCOPED_TRACE(p.library);
    std::string symbols = Symbols(p.library);
    // Stops the whole test, later packages included, since with no symbols each search below would
    // fail and bury the cause.
    ASSERT_FALSE(symbols.empty());
    // A plain substring search that carries on after a miss, so one run names all missing symbols
    // of a library. The strings passed in have to carry their own boundaries.
    auto expect = [&](const std::string& symbol) {
      EXPECT_NE(symbols.find(symbol), std::string::npos) << symbol;
    };
    std::vector<std::string> interfaces = Split(p.interfaces);
    std::vector<std::string> records = Split(p.records);
    EXPECT_EQ(interfaces.size(), expected_interfaces[k]);
    EXPECT_EQ(records.size(), expected_records[k]);
    for (const std::string& iface : interfaces) {
      std::string i = p.ns + iface;
      // Drops the leading I: IUceService gives BpUceService and BnUceService, while the default
      // class keeps it, as IUceServiceDefault.
      std::string base = iface.substr(1);
      for (const std::string& cls : {p.ns + "Bp" + base, p.ns + "Bn" + base, i + "Default"}) {
        // The newline pins the end of the name. Without it BpVexlp would also be found inside
        // BpVexlpCallbacks or BpVexlpV2.
        expect("vtable for " + cls + "\n");
        expect(" " + cls + "::getInterfaceVersion(int*)");
        // Ends at the parenthesis, so the spelling of the parameter type does not matter.
        expect(" " + cls + "::getInterfaceHash(");
      }
      expect(" " + i + "::fromBinder(ndk::SpAIBinder const&)");
      expect(" " + i + "::descriptor\n");
      expect(" " + p.ns + "Bn" + base + "::createBinder()");
    }
    for (const std::string& record : records) {
      // A nested type such as ListenDetectionEventType::Event works here as it stands, being a
      // qualified name already.
      std::string q = p.ns + record;
      expect(" " + q + "::readFromParcel(AParcel const*)");
      expect(" " + q + "::writeToParcel(AParcel*) const");
      expect(" " + q + "::descriptor\n");
    }
  }
}

}  // namespace
