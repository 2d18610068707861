// The statistics interface's atom encoding and the simulated service's file.
#include <android/binder_manager.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "aidl/android/frameworks/stats/atom_log.h"
#include "pathroot/pathroot.h"
#include "test_util.h"

namespace aidl::android::frameworks::stats {
namespace {

// One value of each kind: a negative int, a long that needs more than 32 bits, a float that is
// exact in binary, and a string whose blank has to be escaped.
VendorAtom SampleAtom() {
  VendorAtom atom;
  atom.reverseDomainName = "com.norvale.zandrel";
  atom.atomId = 100206;
  atom.values.push_back(VendorAtomValue::make<VendorAtomValue::Tag::intValue>(-3));
  atom.values.push_back(VendorAtomValue::make<VendorAtomValue::Tag::longValue>(int64_t{1} << 40));
  atom.values.push_back(VendorAtomValue::make<VendorAtomValue::Tag::floatValue>(0.5f));
  atom.values.push_back(VendorAtomValue::make<VendorAtomValue::Tag::stringValue>("a b"));
  atom.values.push_back(VendorAtomValue::make<VendorAtomValue::Tag::boolValue>(true));
  return atom;
}

TEST(StatsServiceTest, AtomsCrossAParcelWhole) {
  const VendorAtom atom = SampleAtom();
  ndk::ScopedAParcel parcel(AParcel_create());
  ASSERT_EQ(atom.writeToParcel(parcel.get()), STATUS_OK);
  // Writing leaves the position at the end, so it must go back to the start before reading.
  AParcel_setDataPosition(parcel.get(), 0);
  VendorAtom back;
  ASSERT_EQ(back.readFromParcel(parcel.get()), STATUS_OK);
  EXPECT_EQ(back, atom);
}

TEST(StatsServiceTest, ServiceAppendsEachAtomAsALine) {
  // Comes before the service is used, because the log path is resolved against the path root.
  vek::binder_ndk::testing::TestRoot();
  auto service = ndk::SharedRefBase::make<AtomLogStats>();
  ASSERT_EQ(AServiceManager_addService(service->asBinder().get(), kStatsInstance), EX_NONE);
  EXPECT_TRUE(AServiceManager_isDeclared(kStatsInstance));
  EXPECT_FALSE(AServiceManager_isDeclared("android.frameworks.stats.IOther/default"));
  ndk::SpAIBinder binder(AServiceManager_checkService(kStatsInstance));
  // From here the test works through IStats, as a client would, and not through the AtomLogStats
  // object.
  std::shared_ptr<IStats> stats = IStats::fromBinder(binder);
  ASSERT_NE(stats, nullptr);
  EXPECT_TRUE(stats->reportVendorAtom(SampleAtom()).isOk());
  // Keeps the default id 0 and has no values, so its line is "x 0" with no trailing blank.
  VendorAtom empty;
  empty.reverseDomainName = "x";
  EXPECT_TRUE(stats->reportVendorAtom(empty).isOk());
  std::ifstream in(vek::pathroot::Resolve(kAtomLogPath));
  std::stringstream text;
  text << in.rdbuf();
  // Compares the whole file, so it also checks the order of the lines and that the second report
  // didn't overwrite the first. 1099511627776 is 1 << 40.
  EXPECT_EQ(text.str(),
            "com.norvale.zandrel 100206 i:-3 l:1099511627776 f:0.5 s:a\\x20b b:1\n"
            "x 0\n");
}

}  // namespace
}  // namespace aidl::android::frameworks::stats
