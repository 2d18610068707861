// The layer and LUT cache through its factory, as the adapters use it.
#include "lumcal/cached_data_manager.h"

#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <memory>

namespace lumcal {
namespace {

// Pending flags stay 0, so results cached for such a layer go into the shareable list. Two layers
// made with the same primaries and transfer match each other whatever their ids.
std::shared_ptr<CachedLayerData> Layer(uint32_t id, uint32_t primaries = 1, uint32_t transfer = 4) {
  auto layer = std::make_shared<CachedLayerData>();
  layer->layer_id = id;
  layer->pipe_type = kLumcalPipeDma;
  ColorMetaData* meta = nullptr;
  EXPECT_EQ(TakeBlock(layer->blocks, kLumcalDataColorMetaData, meta), 0);
  meta->colorPrimaries = primaries;
  meta->transfer = transfer;
  return layer;
}

// Each call makes a separate object, so comparing pointers tells whose result GetLut returned.
std::shared_ptr<CachedLutData> Lut() {
  auto lut = std::make_shared<CachedLutData>();
  lut->lut_1d = std::make_shared<Tm1DLutsPlusCSCOutput>();
  return lut;
}

class CachedDataManagerTest : public ::testing::Test {
 protected:
  std::unique_ptr<CachedDataManager> cache_{CreateCachedDataManager()};
  vek::android_log::ScopedCapture log_;
};

TEST_F(CachedDataManagerTest, UnknownIdsChangeNothing) {
  cache_->CacheLut(7, Lut());
  EXPECT_EQ(cache_->GetLut(7), nullptr);
  // The cache looks ids up with find, so a miss must not leave an empty entry behind.
  EXPECT_EQ(cache_->GetLayerStack().size(), 0u);
  EXPECT_EQ(cache_->SharableCount(), 0u);
  EXPECT_TRUE(log_.Contains("CachedDataManager::CacheLut():"));
  EXPECT_TRUE(log_.Contains("Unknown layer 7"));
  cache_->DropCachedLut(7);
  cache_->DropCachedLayer(7);
  EXPECT_EQ(cache_->GetLayerStack().size(), 0u);
  // An entry whose layer pointer is empty holds no results either.
  cache_->CacheLayer(8, nullptr);
  cache_->CacheLut(8, Lut());
  EXPECT_EQ(cache_->GetLut(8), nullptr);
  EXPECT_TRUE(log_.Contains("Invalid layer data for layer 8"));
}

TEST_F(CachedDataManagerTest, SeventeenStaticLayersLeaveTheLastSixteenShareable) {
  // With primaries equal to the id, no two of these layers match. Layers 1 to 16 fill the list,
  // and caching layer 17's result pushes out layer 1's.
  for (uint32_t id = 1; id <= 17; ++id) {
    cache_->CacheLayer(id, Layer(id, id));  // each its own primaries
    cache_->CacheLut(id, Lut());
  }
  // Layer 1 still holds its own result in its map entry; only the list has let go of it.
  EXPECT_EQ(cache_->SharableCount(), 16u);
  // Layer 1's result left the list: a new layer like layer 1 finds nothing,
  // one like layer 2 borrows layer 2's.
  cache_->CacheLayer(101, Layer(101, 1));
  EXPECT_EQ(cache_->GetLut(101), nullptr);
  auto lut2 = cache_->GetLut(2);
  cache_->CacheLayer(102, Layer(102, 2));
  EXPECT_EQ(cache_->GetLut(102), lut2);
  // Borrowed results are shared, not copied.
  EXPECT_EQ(cache_->GetLut(102)->lut_1d.get(), lut2->lut_1d.get());
}

// Each case starts as a twin of layer 1 and changes at most one field, so a refusal to share can
// come only from that field.
TEST_F(CachedDataManagerTest, SharingNeedsEveryMatchingField) {
  cache_->CacheLayer(1, Layer(1, 9, 16));
  auto lut = Lut();
  cache_->CacheLut(1, lut);
  struct Case {
    const char* what;
    void (*change)(CachedLayerData&);
    bool shares;
  } cases[] = {
      {"same", [](CachedLayerData&) {}, true},
      {"pipe", [](CachedLayerData& l) { l.pipe_type = kLumcalPipeVig; }, false},
      {"type", [](CachedLayerData& l) { l.layer_type = 3; }, false},
      {"brightness", [](CachedLayerData& l) { l.layer_brightness = 0.5f; }, false},
      {"colour space", [](CachedLayerData& l) { l.color_space[0] = 255; }, false},
      {"range", [](CachedLayerData& l) { l.Metadata()->range = 2; }, false},
      {"dynamic flag", [](CachedLayerData& l) { l.Metadata()->dynamicMetaDataValid = 1; }, false},
  };
  // Starting at 10 keeps the ids clear of layer 1. Borrowing adds nothing to the list, so every
  // case is compared with layer 1's result alone.
  uint32_t id = 10;
  for (const Case& c : cases) {
    auto layer = Layer(id, 9, 16);
    c.change(*layer);
    cache_->CacheLayer(id, layer);
    EXPECT_EQ(cache_->GetLut(id) == lut, c.shares) << c.what;
    ++id;
  }
}

TEST_F(CachedDataManagerTest, PendingDynamicDataGetsNothingFromTheList) {
  cache_->CacheLayer(1, Layer(1, 9, 16));
  cache_->CacheLut(1, Lut());
  auto dynamic = Layer(2, 9, 16);
  // The layer would match layer 1 in all compared fields; the pending flag alone keeps GetLut from
  // searching the list.
  dynamic->derived.pending.flags = kDerivedHdr10Plus;
  cache_->CacheLayer(2, dynamic);
  EXPECT_EQ(cache_->GetLut(2), nullptr);
  // Its own results are not shareable either.
  cache_->CacheLut(2, Lut());
  EXPECT_EQ(cache_->SharableCount(), 1u);
  // The entry's own result comes back in spite of the pending flag, because GetLut accepts either
  // condition for its early return.
  EXPECT_NE(cache_->GetLut(2), nullptr);
}

TEST_F(CachedDataManagerTest, DroppingLayersKeepsTheListDroppingLutsEmptiesIt) {
  cache_->CacheLayer(1, Layer(1));
  cache_->CacheLut(1, Lut());
  // Primaries 5 against the default 1 keep the two layers from borrowing from each other.
  cache_->CacheLayer(2, Layer(2, 5));
  cache_->CacheLut(2, Lut());
  cache_->DropAllLayers();
  EXPECT_EQ(cache_->GetLut(1), nullptr);
  EXPECT_EQ(cache_->GetLut(2), nullptr);
  EXPECT_EQ(cache_->SharableCount(), 2u);
  // A new layer still borrows a dropped layer's results.
  cache_->CacheLayer(3, Layer(3));
  // Layer 3 has the default primaries and transfer, so it matches layer 1's list entry, which
  // outlived the map entry.
  EXPECT_NE(cache_->GetLut(3), nullptr);
  cache_->DropAllLuts();
  EXPECT_EQ(cache_->SharableCount(), 0u);
  // The borrowed result sat in layer 3's own entry, so emptying the list alone would not have
  // removed it.
  EXPECT_EQ(cache_->GetLut(3), nullptr);
}

TEST_F(CachedDataManagerTest, DropCachedLutRemovesTheLayersShareableEntry) {
  cache_->CacheLayer(1, Layer(1));
  cache_->CacheLut(1, Lut());
  cache_->CacheLayer(2, Layer(2, 5));
  cache_->CacheLut(2, Lut());
  cache_->DropCachedLut(1);
  EXPECT_EQ(cache_->SharableCount(), 1u);
  // The remaining list entry has primaries 5, so layer 1 cannot borrow a replacement for its
  // dropped result.
  EXPECT_EQ(cache_->GetLut(1), nullptr);
  EXPECT_NE(cache_->GetLut(2), nullptr);
  // Replacing the layer keeps the entry's results.
  cache_->CacheLayer(2, Layer(2, 5));
  EXPECT_NE(cache_->GetLut(2), nullptr);
}

}  // namespace
}  // namespace lumcal
