// The colour adapter's layer-stack handlers: staging, dropping, resetting
// and the update analysis that tells the composer which layers need a new
// colour configuration.
#include <cstring>

#include "lumcal/lumcal_algorithm_adapter.h"
#include "tdmx/debug_log.h"
#include "tdmx/log_level.h"

namespace lumcal {
namespace {

constexpr char kClass[] = "LumcalAlgorithmAdapter";
// DerivedContentParams words the adapter reads.
constexpr uint32_t kRecomputeWord = 1;

// A trace around one handler: begin on entry, end on every way out.
class ScopedTrace {
 public:
  // Needs a named local variable; an unnamed temporary would end the trace on the same line.
  explicit ScopedTrace(const char* function) { tdmx::DebugBeginTrace(kClass, function, ""); }
  ~ScopedTrace() { tdmx::DebugEndTrace(); }
};

// Mastering and light-level values are left out, so a change in those alone does not count as a
// new data space.
bool SameDataSpace(const ColorMetaData& a, const ColorMetaData& b) {
  return a.colorPrimaries == b.colorPrimaries && a.range == b.range && a.transfer == b.transfer;
}

// A dynamic-metadata length beyond the record's 1024 bytes is cut to 1024
// and the metadata marked invalid: nothing downstream reads past the record.
void BoundDynamicMetadata(ColorMetaData& meta, uint32_t layer_id) {
  // A length of exactly 1024 passes unchanged; 1025 becomes 1024 and loses its valid mark. Callers
  // pass the cached copy, so the composer's own record is not altered.
  if (meta.dynamicMetaDataLen > kDynamicMetaDataMax) {
    TDMX_LOGE(kClass, "Dynamic metadata of layer %u is %u bytes, cut to %zu and marked invalid\n",
              layer_id, meta.dynamicMetaDataLen, kDynamicMetaDataMax);
    meta.dynamicMetaDataLen = kDynamicMetaDataMax;
    meta.dynamicMetaDataValid = 0;
  }
}

}  // namespace

// Brings one cache entry up to date from a staged layer. The staged metadata is looked up first,
// so a layer without it is refused before the entry changes. changed reports new metadata, another
// pipe or data space, a first histogram on an HDR layer, or dynamic metadata turning valid. Other
// updates are copied without setting it, and StageLayers judges them by their own flags.
int LumcalAlgorithmAdapter::CopyCachedLayerData(CachedLayerData& cached,
                                                const LumcalLayerDetails& layer, bool is_hdr,
                                                bool* changed) {
  const ColorMetaData* meta = nullptr;
  int rc = FindBlock(layer.blocks, kLumcalDataColorMetaData, meta);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to retrive metadata for layer %d, rc %d\n",
              static_cast<int>(layer.layer_id), rc);
    return rc;
  }
  ColorMetaData* own = cached.Metadata();
  bool existed = own != nullptr;
  bool dyn_before = false;
  if (existed) {
    *changed = cached.pipe_type != layer.pipe_type || !SameDataSpace(*own, *meta);
    // Remembered now because the copy further down overwrites it, and the off-to-on test needs the
    // old value.
    dyn_before = own->dynamicMetaDataValid != 0;
  } else {
    LumcalDataBlock& block = cached.blocks.emplace_back();
    block.id = kLumcalDataColorMetaData;
    rc = block.payload.CreatePayload(own);
    if (rc != tdmx::kOk) {
      cached.blocks.pop_back();
      TDMX_LOGE(kClass, "Failed to create data block for metadata rc %d\n", rc);
      return rc;
    }
    memcpy(own, meta, sizeof(ColorMetaData));
    BoundDynamicMetadata(*own, layer.layer_id);
    *changed = true;
  }
  // Has to run before the static copy below, after which both data spaces are equal. The flag
  // outlives this call, and CheckMetadata uses it to force a recompute.
  if (existed && !SameDataSpace(*own, *meta)) {
    cached.data_space_changed = true;
    TDMX_LOGV(kClass, "layer %d data space changed, is_hdr_layer %d\n",
              static_cast<int>(layer.layer_id), is_hdr);
  }
  if (layer.histogram_changed) {
    // Tested before the cached histogram is replaced: only going from no bins to some counts here.
    // Later histograms are weighed in StageLayers against the derived flags.
    if (cached.histogram.empty() && is_hdr && !layer.histogram.empty()) {
      *changed = true;
    }
    cached.histogram = layer.histogram;
  }
  if (is_hdr && layer.content_metadata_changed && existed && !dyn_before &&
      meta->dynamicMetaDataValid != 0) {
    *changed = true;
  }
  // Compared before the next line stores the new value: 6 after 5 gives true, 5 after 5 gives
  // false.
  cached.als_recommendation = layer.sequence != cached.last_sequence;
  cached.last_sequence = layer.sequence;
  cached.layer_id = layer.layer_id;
  cached.frame_width = layer.frame_width;
  cached.frame_height = layer.frame_height;
  cached.layer_type = layer.layer_type;
  cached.word24 = layer.word24;
  cached.word32 = layer.word32;
  cached.word40 = layer.word40;
  cached.word44 = layer.word44;
  cached.pipe_type = layer.pipe_type;
  cached.histogram_changed = layer.histogram_changed;
  cached.content_metadata_changed = layer.content_metadata_changed;
  cached.layer_brightness = layer.layer_brightness;
  cached.layer_brightness_changed = layer.layer_brightness_changed;
  if (existed) {
    // Field by field: the static part, then the dynamic part when it is new.
    auto* dst = reinterpret_cast<uint8_t*>(own);
    const auto* src = reinterpret_cast<const uint8_t*>(meta);
    // Copies the first 1772 bytes in one block, so it depends on the order and sizes of the fields
    // in ColorMetaData. Any change to that record means checking this sum again.
    memcpy(dst, src, 60 + 16 + 1696);
    own->dynamicMetaDataValid = meta->dynamicMetaDataValid;
    // Length and payload are taken together or not at all, so the cached bytes keep the length
    // that belongs to them.
    if (meta->dynamicMetaDataValid != 0 && layer.content_metadata_changed) {
      own->dynamicMetaDataLen = meta->dynamicMetaDataLen;
      size_t length = meta->dynamicMetaDataLen;
      // The staged length is not bounded yet. With 2000 bytes announced, 1024 are copied, and
      // BoundDynamicMetadata then cuts the cached length to 1024 and clears the valid mark.
      if (length > kDynamicMetaDataMax) {
        length = kDynamicMetaDataMax;
      }
      memcpy(own->dynamicMetaDataPayload, meta->dynamicMetaDataPayload, length);
    }
    BoundDynamicMetadata(*own, layer.layer_id);
  }
  return tdmx::kOk;
}

// Merges one layer stack into the cache: known ids are updated in place and new ones get an entry.
// Cached layers missing from the stack stay, since removal belongs to DropLayers and ResetStack.
// Layers are taken in order and the first failure returns, leaving earlier ones staged. Nothing is
// analysed here; the method only sets needs_recompute, which UpdateStatus acts on later.
int LumcalAlgorithmAdapter::StageLayers(const tdmx::GenericPayload& payload) {
  ScopedTrace trace(__func__);
  LumcalLayerStack* stack = nullptr;
  uint32_t count = 0;
  int rc = payload.GetPayload(stack, &count);
  if (rc != tdmx::kOk || stack == nullptr || count != 1) {
    TDMX_LOGE(kClass, "Invalid param %p, array sz %d, exp sz %u\n", static_cast<void*>(stack),
              static_cast<int>(count), 1u);
    // A wrong count arrives with rc at kOk, so returning rc alone would report success.
    return rc != tdmx::kOk ? rc : tdmx::kInvalid;
  }
  bool any_hdr = false;
  for (const auto& layer : *stack) {
    if (layer == nullptr) {
      TDMX_LOGE(kClass, "Invalid param %p, array sz %d, exp sz %u\n", nullptr,
                static_cast<int>(count), 1u);
      return tdmx::kInvalid;
    }
    const ColorMetaData* meta = nullptr;
    // A layer without readable metadata counts as not HDR here, and CopyCachedLayerData then
    // refuses it with the lookup's error.
    bool is_hdr =
        FindBlock(layer->blocks, kLumcalDataColorMetaData, meta) == tdmx::kOk && IsHdr(*meta);
    any_hdr = any_hdr || is_hdr;
    std::shared_ptr<CachedLayerData> cached = cache_->GetLayer(layer->layer_id);
    bool changed = false;
    if (cached != nullptr) {
      TDMX_LOGV(kClass,
                "Update layer %d in cache, name %s, is_hdr_layer %d, hist_data_changed %d, "
                "content_metadata_changed %d, layer_brightness_changed %d\n",
                static_cast<int>(layer->layer_id), layer->name.c_str(), is_hdr,
                layer->histogram_changed, layer->content_metadata_changed,
                layer->layer_brightness_changed);
      rc = CopyCachedLayerData(*cached, *layer, is_hdr, &changed);
      if (rc != tdmx::kOk) {
        TDMX_LOGE(kClass, "Failed to copy cached layer data, rc %d\n", rc);
        return rc;
      }
      uint32_t flags = cached->derived.pending.flags;
      bool hist = layer->histogram_changed;
      bool content = layer->content_metadata_changed;
      bool mark = changed;
      if (!mark && is_hdr) {
        bool als = cached->als_recommendation ||
                   ((flags & kDerivedAmbient) != 0 &&
                    cached->derived.pending.als_transition == kRecomputeWord);
        if (als) {
          TDMX_LOGV(kClass, "cached layer als analysis recommendation:%d\n", 1);
        }
        // With no derived flags yet, any histogram or content change marks the layer. After that a
        // change counts only if the matching flag is set: with just kDerivedHistValid, a new
        // histogram marks the layer but new content alone does not.
        mark = als || ((hist || content) && flags == 0) ||
               (content && (flags & (kDerivedHdr10Plus | kDerivedHdrVivid)) != 0) ||
               (hist && (flags & kDerivedHistValid) != 0);
      }
      if (!mark && !is_hdr && sdr_dimming_ && layer->layer_brightness_changed) {
        mark = true;
      }
      // Only ever raised here, so a mark from an earlier staging survives a later one that brings
      // no change.
      if (mark) {
        cached->needs_recompute = true;
      }
    } else {
      TDMX_LOGV(kClass, "Cache new layer %d, name %s, is_hdr_layer %d\n",
                static_cast<int>(layer->layer_id), layer->name.c_str(), is_hdr);
      auto fresh = std::make_shared<CachedLayerData>();
      rc = CopyCachedLayerData(*fresh, *layer, is_hdr, &changed);
      if (rc != tdmx::kOk) {
        TDMX_LOGE(kClass, "Failed to copy cached layer data, rc %d\n", rc);
        return rc;
      }
      fresh->needs_recompute = true;
      // Done only after the copy succeeded, so a layer without metadata gets no entry.
      cache_->CacheLayer(layer->layer_id, std::move(fresh));
    }
  }
  if (any_hdr && !hdr_present_) {
    hdr_present_ = true;
    TDMX_LOGV(kClass, "HDR layer shows up\n");
  }
  return tdmx::kOk;
}

// Removes the listed ids, then checks whether the last HDR layer went with them. The first HDR
// layer still cached ends the call. If none is left, hdr_present_ falls and, with SDR dimming on,
// the remaining layers are marked for a new analysis.
int LumcalAlgorithmAdapter::DropLayers(const tdmx::GenericPayload& payload) {
  const uint32_t* ids = nullptr;
  uint32_t count = 0;
  int rc = payload.GetPayload(ids, &count);
  if (rc != tdmx::kOk || ids == nullptr || count == 0) {
    TDMX_LOGE(kClass, "Invalid param %p, array sz %d, exp sz %uz\n", static_cast<const void*>(ids),
              static_cast<int>(count), 1u);
    return rc != tdmx::kOk ? rc : tdmx::kInvalid;
  }
  for (uint32_t i = 0; i < count; ++i) {
    cache_->DropCachedLayer(ids[i]);
  }
  if (!hdr_present_) {
    return tdmx::kOk;
  }
  // Taken after the drops, so the removed layers no longer count as HDR presence.
  CachedLayerMap stack = cache_->GetLayerStack();
  for (const auto& [id, stats] : stack) {
    if (stats == nullptr || stats->layer == nullptr) {
      TDMX_LOGE(kClass, "Invalid layer stats %p for layer id %u\n", static_cast<void*>(stats.get()),
                id);
      continue;
    }
    const ColorMetaData* meta = stats->layer->Metadata();
    if (meta != nullptr && IsHdr(*meta)) {
      return tdmx::kOk;
    }
  }
  if (sdr_dimming_) {
    for (const auto& [id, stats] : stack) {
      if (stats != nullptr && stats->layer != nullptr) {
        stats->layer->needs_recompute = true;
      }
    }
  }
  hdr_present_ = false;
  TDMX_LOGV(kClass, "All the HDR layers are dropped, no HDR presence\n");
  return tdmx::kOk;
}

// The payload is not read, so an empty one will do. hdr_present_ has to fall with the layers, or
// the next HDR layer would not register as a new appearance.
int LumcalAlgorithmAdapter::ResetStack(const tdmx::GenericPayload&) {
  cache_->DropAllLayers();
  cache_->DropAllLuts();
  hdr_present_ = false;
  return tdmx::kOk;
}

// The verdict and the LUT drop belong together: UpdateStatus takes a LUT missing at its next call
// as a sign that none was cached since the recommendation.
void LumcalAlgorithmAdapter::MarkForUpdate(LumcalLayerAnalysis& analysis, uint32_t layer_id) {
  analysis.status = kLumcalRecompute;
  cache_->DropCachedLut(layer_id);
}

// Judges only the dynamic metadata, for a layer whose colour space already equals the blend space.
// A failed library call and a refusal end the same way, with verdict 0. status is null when the
// layer's dynamic metadata is not marked valid.
void LumcalAlgorithmAdapter::ValidateDynMetaData(LumcalLayerAnalysis& analysis,
                                                 LumcalMetadataStatus* status,
                                                 CachedLayerData& layer,
                                                 const ColorMetaData& meta) {
  DynMetaDataCheck check{};
  check.length = meta.dynamicMetaDataLen;
  check.bytes = meta.dynamicMetaDataPayload;
  int rc = HdrGet(HdrProperty_DynMetaDataValidation, &check, sizeof(check));
  if (rc != tdmx::kOk || check.valid == 0) {
    if (status != nullptr) {
      status->valid = 0;
      status->kind = 0;
    }
    analysis.status = kLumcalMetadataRefused;
    return;
  }
  if (status != nullptr) {
    status->valid = 1;
    status->kind = 1;
  }
  analysis.status = kLumcalRecompute;
  // Exempts the layer from the missing-LUT test in UpdateStatus, which could otherwise skip it on
  // the next call.
  layer.policy = kDynMetadataValidatedPolicy;
  layer.derived.pending.flags |= kDerivedHdr10Plus;
}

// Hands metadata, histogram, backlight and ambient reading to the HDR library, whose answer lands
// in derived.pending. The verdict stays at the caller's kLumcalNoRecompute unless the library asks
// for a LUT, a library configuration was just applied, or the data space changed.
void LumcalAlgorithmAdapter::CheckMetadata(LumcalLayerAnalysis& analysis,
                                           LumcalMetadataStatus* status, CachedLayerData& layer,
                                           uint32_t layer_id) {
  // Borrows the layer's bins, so the vector must not change before the library call returns. An
  // empty histogram goes out as null with count 0.
  HdrHistogram histogram{layer.histogram.empty() ? nullptr : layer.histogram.data(),
                         static_cast<uint32_t>(layer.histogram.size()), layer.frame_width,
                         layer.frame_height};
  TmMetaDataInput input{};
  input.buffered = &layer.derived;
  input.meta = layer.Metadata();
  input.histogram = &histogram;
  input.backlight = {backlight_level_, backlight_max_};
  float nits = backlight_nits_;
  // Carries the float's bits over unchanged; assigning to an integer word would convert the value
  // instead.
  memcpy(&input.unused, &nits, sizeof(nits));
  input.als_lux = static_cast<int32_t>(als_);
  // UINT32_MAX stands for no ambient reading; als_valid is then 0, so the cast value beside it
  // carries no meaning.
  input.als_valid = als_ != UINT32_MAX ? 1 : 0;
  int rc = HdrCallInto(HdrCall_CheckMetadata, HdrProperty_AnalyzeMetadata, &input, sizeof(input),
                       HdrProperty_ProcessedMetadata, &layer.derived.pending,
                       sizeof(DerivedContentParams));
  if (rc != tdmx::kOk) {
    TDMX_LOGV(kClass, "Failed calling HdrCall_CheckMetadata for layer %d. Zeroing derived data\n",
              static_cast<int>(layer_id));
    // Nothing from an earlier analysis may pass for a result of the failed call. With flags at 0,
    // the next histogram or content change marks an HDR layer again.
    memset(static_cast<void*>(&layer.derived.pending), 0, sizeof(DerivedContentParams));
    if (library_config_applied_) {
      MarkForUpdate(analysis, layer_id);
    }
  } else {
    if (layer.derived.pending.lut_update_needed == kRecomputeWord || library_config_applied_) {
      MarkForUpdate(analysis, layer_id);
    }
    if (status != nullptr) {
      uint32_t flags = layer.derived.pending.flags;
      if ((flags & kDerivedHdrVivid) != 0) {
        status->valid = 1;
        status->kind = 2;
      }
      // Tested last, so kind ends as 1 when both flags are set.
      if ((flags & kDerivedHdr10Plus) != 0) {
        status->valid = 1;
        status->kind = 1;
      }
    }
  }
  // Applies after a failed library call too, and clearing the flag makes the change count once.
  if (layer.data_space_changed) {
    MarkForUpdate(analysis, layer_id);
    layer.data_space_changed = false;
    TDMX_LOGV(kClass, "cached layer %d data space changed. marking for tonemap\n",
              static_cast<int>(layer_id));
  }
  layer.policy = 0;
}

// Turns needs_recompute into a verdict for one layer; without that mark the caller's
// kLumcalNoRecompute stands. An HDR layer goes through metadata validation or CheckMetadata, while
// any other layer is recomputed outright. An error return leaves the mark set, so the work is
// still pending at the next call.
int LumcalAlgorithmAdapter::UpdateStatusInternal(LumcalLayerAnalysis& analysis,
                                                 CachedLayerData& layer, uint32_t layer_id) {
  int rc = 0;
  ColorMetaData* meta = layer.Metadata(&rc);
  if (meta == nullptr) {
    TDMX_LOGE(kClass, "Invalid cached metadata for layer %u, rc %d", layer_id, rc);
    return rc;
  }
  if (layer.needs_recompute) {
    if (IsHdr(*meta)) {
      LumcalMetadataStatus* status = nullptr;
      if (meta->dynamicMetaDataValid != 0) {
        bool reused = false;
        rc = TakeBlock(analysis.blocks, kLumcalDataMetadataStatus, status, &reused);
        if (rc != tdmx::kOk) {
          TDMX_LOGE(kClass, "Failed to add kLumcalDataMetadataStatus, rc %d\n", rc);
          return rc;
        }
        status->valid = 0;
        status->kind = 0;
      }
      // On display type 2, a blend space of 9 and 16 with a layer of 9 and 16 takes this branch; a
      // layer of 9 and 18 goes to CheckMetadata.
      if (display_type_ == 2 && blend_cs_.primaries == meta->colorPrimaries &&
          blend_cs_.transfer == meta->transfer) {
        if (display_lists_id2_) {
          ValidateDynMetaData(analysis, status, layer, *meta);
        } else {
          analysis.status = kLumcalNoRecompute;
        }
      } else {
        CheckMetadata(analysis, status, layer, layer_id);
      }
    } else {
      analysis.status = kLumcalRecompute;
      cache_->DropCachedLut(layer_id);
      layer.policy = 0;
      // Flags left from a time when the layer was HDR would otherwise steer StageLayers and the
      // backlight test if it became HDR again.
      layer.derived.active.flags = 0;
      layer.derived.pending.flags = 0;
      layer.color_space[0] = kColorSpaceNotSet;
      layer.color_space[1] = kColorSpaceNotSet;
      // With dimming on, brightness 0.5 gets the dimming policy, and a later luminance change then
      // marks the layer; 1.0 keeps policy 0.
      if (sdr_dimming_ && layer.layer_brightness < 1.0f) {
        layer.policy = kSdrDimmingPolicy;
      }
    }
    layer.needs_recompute = false;
    layer.data_space_changed = false;
  }
  layer.update_recommendation = analysis.status;
  TDMX_LOGV(kClass, "layer %d needs update: %d\n", static_cast<int>(layer_id),
            analysis.status == kLumcalRecompute ? 1 : 0);
  return tdmx::kOk;
}

// Writes verdicts into a record the caller has created. A changed backlight luminance is first
// turned into marks, which join those left by StageLayers; then the cached layers are analysed one
// by one.
int LumcalAlgorithmAdapter::UpdateStatus(tdmx::GenericPayload* payload) {
  ScopedTrace trace(__func__);
  BacklightLuminanceQuery query{backlight_level_, backlight_max_, backlight_nits_};
  int rc = HdrGet(HdrProperty_BacklightLuminance, &query, sizeof(query));
  if (rc != tdmx::kOk) {
    TDMX_LOGV(kClass, "Backlight data provided is invalid\n");
  } else if (query.nits != backlight_nits_) {
    // Stored before the analysis, because CheckMetadata passes this member on to the library.
    backlight_nits_ = query.nits;
    for (const auto& [id, stats] : cache_->GetLayerStack()) {
      if (stats == nullptr || stats->layer == nullptr) {
        continue;
      }
      CachedLayerData& layer = *stats->layer;
      const ColorMetaData* meta = layer.Metadata();
      bool hdr = meta != nullptr && IsHdr(*meta);
      if ((!hdr && sdr_dimming_ && layer.policy == kSdrDimmingPolicy) ||
          (hdr && (layer.derived.active.flags & kDerivedPanelLuma) != 0)) {
        layer.needs_recompute = true;
      }
    }
  }
  LumcalUpdateStatus* record = nullptr;
  uint32_t count = 0;
  rc = payload->GetPayload(record, &count);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "GetPayload failed sz %d\n", static_cast<int>(count));
    return rc;
  }
  if (record == nullptr || count != 1) {
    TDMX_LOGE(kClass, "Invalid param info %p, array sz %d, exp sz %uz\n",
              static_cast<void*>(record), static_cast<int>(count), 1u);
    return tdmx::kInvalid;
  }
  // Leaves before the loop, so the marks and library_config_applied_ stay pending.
  if (blend_unsupported_) {
    TDMX_LOGI(kClass, "No update recommendation as gamut/gamma is un-supported\n");
    return tdmx::kOk;
  }
  // A copy of the map, because the analysis drops LUTs from the cache while this loop runs.
  CachedLayerMap stack = cache_->GetLayerStack();
  TDMX_LOGV(kClass, "Number of layers: %lu\n", static_cast<unsigned long>(stack.size()));
  for (const auto& [id, stats] : stack) {
    if (stats == nullptr || stats->layer == nullptr) {
      TDMX_LOGE(kClass, "Invalid CachedLayerStats %p or layer data %p, layer id %u\n",
                static_cast<void*>(stats.get()),
                static_cast<void*>(stats ? stats->layer.get() : nullptr), id);
      continue;
    }
    CachedLayerData& layer = *stats->layer;
    if ((layer.policy & kSkipAnalysisPolicy) != 0) {
      TDMX_LOGV(kClass, "Skip analyzing layer %d as it is marked as kSkipAnalysisPolicy\n",
                static_cast<int>(id));
      continue;
    }
    // The last verdict was a recompute, yet no LUT is cached. The layer is not analysed again, and
    // later calls stop at the test above while the bit is set.
    if (layer.update_recommendation == kLumcalRecompute &&
        layer.policy != kDynMetadataValidatedPolicy && stats->lut == nullptr) {
      layer.policy |= kSkipAnalysisPolicy;
      TDMX_LOGV(kClass, "Layer %d is marked as kSkipAnalysisPolicy\n", static_cast<int>(id));
      continue;
    }
    LumcalLayerAnalysis* analysis = nullptr;
    for (LumcalLayerAnalysis& element : record->layers) {
      if (element.layer_id == id) {
        analysis = &element;
        break;
      }
    }
    if (analysis == nullptr) {
      // Growing the vector may move its elements, so the pointer is looked up afresh for each
      // layer and must not be kept across turns.
      analysis = &record->layers.emplace_back();
      analysis->layer_id = id;
    }
    analysis->status = kLumcalNoRecompute;
    rc = UpdateStatusInternal(*analysis, layer, id);
    if (rc != tdmx::kOk) {
      TDMX_LOGE(kClass, "Failed to update status for layer %d", static_cast<int>(id));
      return rc;
    }
  }
  // Reached only when no layer failed; after an error return the flag still forces recomputes at
  // the next call.
  library_config_applied_ = false;
  return tdmx::kOk;
}

}  // namespace lumcal
