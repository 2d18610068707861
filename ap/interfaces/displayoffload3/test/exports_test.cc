// The dynamic symbols of both interface libraries: every exported family of
// the interface code, for every interface and parcelable.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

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

struct Package {
  const char* library;
  std::string ns;
  std::vector<std::string> interfaces;
  std::vector<std::string> parcelables;
  std::vector<std::string> array_elements;
  bool versioned;
};

void ExpectFamilies(const Package& p) {
  std::string symbols = Symbols(p.library);
  ASSERT_FALSE(symbols.empty()) << p.library;
  auto expect = [&](const std::string& symbol) {
    EXPECT_NE(symbols.find(symbol), std::string::npos) << symbol;
  };
  for (const std::string& iface : p.interfaces) {
    std::string i = p.ns + iface;
    std::string base = iface.substr(1);
    std::string bp = p.ns + "Bp" + base;
    std::string bn = p.ns + "Bn" + base;
    std::string def = i + "Default";
    expect(" " + i + "::" + iface + "()\n");
    expect(" " + i + "::~" + iface + "()\n");
    expect(" " + i + "::fromBinder(ndk::SpAIBinder const&)");
    expect(" " + i + "::writeToParcel(AParcel*, std::shared_ptr<" + i + "> const&)");
    expect(" " + i + "::readFromParcel(AParcel const*, std::shared_ptr<" + i + ">*)");
    expect(" " + i + "::descriptor\n");
    expect(" " + bp + "::Bp" + base + "(ndk::SpAIBinder const&)");
    expect(" " + bp + "::~Bp" + base + "()");
    expect(" " + bn + "::Bn" + base + "()");
    expect(" " + bn + "::~Bn" + base + "()");
    expect(" " + bn + "::createBinder()");
    expect(" " + def + "::asBinder()");
    expect(" " + def + "::isRemote()");
    expect("ndk::BpCInterface<" + i + ">::asBinder()");
    expect("ndk::BnCInterface<" + i + ">::asBinder()");
    for (const std::string& cls : {i, bp, bn, def}) expect("vtable for " + cls + "\n");
    expect("vtable for ndk::BpCInterface<" + i + ">");
    expect("vtable for ndk::BnCInterface<" + i + ">");
    if (p.versioned) {
      expect(" " + i + "::hash[abi:cxx11]");
      expect("guard variable for " + i + "::hash[abi:cxx11]");
      for (const std::string& cls : {bp, bn, def}) {
        expect(" " + cls + "::getInterfaceVersion(int*)");
        expect(" " + cls + "::getInterfaceHash(");
      }
    }
  }
  for (const std::string& parcelable : p.parcelables) {
    std::string q = p.ns + parcelable;
    expect(" " + q + "::readFromParcel(AParcel const*)");
    expect(" " + q + "::writeToParcel(AParcel*) const");
    expect(" " + q + "::descriptor\n");
  }
  for (const std::string& element : p.array_elements) {
    expect("ndk::AParcel_readStdVectorParcelableElement<" + p.ns + element + ">(");
    expect("ndk::AParcel_writeStdVectorParcelableElement<" + p.ns + element + ">(");
  }
}

TEST(InterfaceLibraryExportsTest, DisplayOffloadLibrary) {
  ExpectFamilies(
      {DISPLAY_OFFLOAD_LIBRARY,
       "aidl::vendor::norvale_hathwick::displayoffload3::",
       {"IDisplayOffload", "IRenderSession", "IRenderSessionMessageSender",
        "IRenderSessionRequestCallback", "IRenderSessionMessageReceiver", "IRenderSessionFailure",
        "IDisplayControlCallback", "IDisplayOffloadCapabilitiesChangedListener",
        "IDisplayOffloadCycleStatsCallback", "IGetFramebufferCallback", "IBrightnessConfigCallback",
        "IGestureConfigCallback", "ILocaleConfigCallback", "IResetCallback"},
       {"BrightnessConfig", "DisplayControlState", "GestureConfig", "LocaleConfig", "RectF",
        "SystemFeatureFlags", "RendererInfo", "DisplayOffloadCapabilities",
        "RenderSessionProperties", "RenderSessionMessage", "RenderSessionMessage::Payload",
        "DisplayOffloadSessionStats", "DisplayOffloadCycleStats",
        "IDisplayOffload::RenderSessionParams"},
       {"RendererInfo", "DisplayOffloadSessionStats"},
       true});
}

TEST(InterfaceLibraryExportsTest, DiagnosticsLibrary) {
  ExpectFamilies(
      {DIAGNOSTICS_LIBRARY,
       "aidl::vendor::norvale::diagnostic_display_offload::",
       {"IDisplayOffloadDiagnostics", "IDiagnosticRenderSession", "IDiagnosticOstelRenderSession",
        "IDiagnosticRemovistaRenderSession", "IDiagnosticTestingRenderSession"},
       {"CacheItem", "ConcreteRenderSession"},
       {"CacheItem"},
       false});
}

}  // namespace
