// The colour adapter's configuration retrieval: cached results, the HDR10+
// infoframe, or a tone-mapping run on the layer's pipe, packed into the
// composer's data blocks.
#include <cmath>
#include <cstring>

#include "lumcal/lumcal_algorithm_adapter.h"
#include "tdmx/debug_log.h"
#include "tdmx/log_level.h"

namespace lumcal {
namespace {

// Turns one layer id into the composer's data blocks for that layer. RetrieveConfig checks both
// payloads, then takes the first route that applies: leave the config alone, repack a lut held in
// cache_, build the HDR10+ infoframe, or run the routine that tone_map_table_ gives for the
// layer's pipe. A tone-mapping routine stores its library output in cache_ only after packing it,
// so while that entry stays, later retrievals repack it with no library call. Both lut routes
// share the same pack methods and finish by recording the input and blend colour spaces.
constexpr char kClass[] = "LumcalAlgorithmAdapter";

// Ties the end of a trace section to scope exit, so the many early returns in the methods below
// each close it. It has to be a named local: an unnamed temporary would end the trace on the same
// line.
class ScopedTrace {
 public:
  explicit ScopedTrace(const char* function) { tdmx::DebugBeginTrace(kClass, function, ""); }
  ~ScopedTrace() { tdmx::DebugEndTrace(); }
};

}  // namespace

// Records the colour space pair as two separate blocks. If the second block can't be taken, the
// input block stays in the config and the caller gets the error code. The input is written before
// the second TakeBlock, so its pointer isn't used once the block list may have changed.
int LumcalAlgorithmAdapter::PackColorSpaceToConfig(LumcalColorSpaceInfo input,
                                                   LumcalColorSpaceInfo output,
                                                   LumcalColorConfiguration& config) {
  LumcalColorSpaceInfo* in = nullptr;
  int rc = TakeBlock(config.blocks, kLumcalDataInputColorSpace, in);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to add data block kLumcalDataInputColorSpace, rc %d", rc);
    return rc;
  }
  *in = input;
  LumcalColorSpaceInfo* out = nullptr;
  rc = TakeBlock(config.blocks, kLumcalDataOutputColorSpace, out);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to add data block kLumcalDataOutputColorSpace, rc %d", rc);
    return rc;
  }
  *out = output;
  return tdmx::kOk;
}

// Packs the igc, csc and gc stages into one block, each with its own valid flag. When no stage is
// on, it returns kOk without taking a block or writing *checksum, so callers start their checksum
// at 0.
int LumcalAlgorithmAdapter::Pack1dLutToConfig(const Tm1DLutsPlusCSCOutput& lut,
                                              LumcalColorConfiguration& config,
                                              uint32_t* checksum) {
  if (lut.igc_valid == 0 && lut.csc_enable == 0 && lut.gc_valid == 0) {
    TDMX_LOGV(kClass, "No lut valid\n");
    return tdmx::kOk;
  }
  Lumcal1DCsc1DConfig* block = nullptr;
  bool reused = false;
  int rc = TakeBlock(config.blocks, kLumcalData1DCsc1DConfig, block, &reused);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to add data block kLumcalData1DCsc1DConfig, rc %d\n", rc);
    return rc;
  }
  if (reused) {
    TDMX_LOGV(kClass, "1d Lut config is already present, will be overrided\n");
  }
  block->igc_valid = lut.igc_valid != 0;
  block->csc_valid = lut.csc_enable != 0;
  block->gc_valid = lut.gc_valid != 0;
  block->valid = true;
  // A reused block still holds its earlier sum, so it restarts at 0 and each table that is present
  // adds its own checksum. With 10 for gc and 20 for igc the result is 30; with only the matrix
  // enabled it stays 0.
  block->checksum = 0;
  if (lut.csc_enable != 0) {
    uint32_t size = dma_csc_.width * dma_csc_.height;
    // The loop below writes exactly nine cells, so the composer's matrix has to have nine too. A 3
    // x 3 capability passes, while 3 x 4 gives 12 and is refused.
    if (size != 9) {
      TDMX_LOGE(kClass, "Invalid DMA CSC size %d, exp %d\n", 9, static_cast<int>(size));
      return tdmx::kInvalid;
    }
    block->csc.resize(9);
    for (int i = 0; i < 9; ++i) {
      // Index i walks the matrix row by row: i = 5 reads row 1, column 2. The cast to unsigned
      // comes before the shift so that negative coefficients shift their bits without signed
      // overflow: 3 becomes 196608, and -1 becomes 0xFFFF0000, which reads back as -65536.
      uint32_t shifted = static_cast<uint32_t>(lut.csc[i / 3][i % 3]) << 16;
      block->csc[static_cast<size_t>(i)] = static_cast<int32_t>(shifted);
    }
  } else {
    block->csc.clear();
  }
  if (lut.gc_valid != 0) {
    if (lut.gc_length != dma_gc_.entries) {
      TDMX_LOGE(kClass, "Invalid DMA GC dim %d, exp %d\n", lut.gc_length,
                static_cast<int>(dma_gc_.entries));
      return tdmx::kInvalid;
    }
    block->gc.assign(lut.gc, lut.gc + 256);
    block->gc_checksum = lut.gc_checksum;
    block->checksum += lut.gc_checksum;
  } else {
    // Clearing matters for a reused block, which would otherwise keep the table of an earlier pack
    // beside a false valid flag.
    block->gc.clear();
  }
  if (lut.igc_valid != 0) {
    if (lut.igc_length != dma_igc_.entries) {
      TDMX_LOGE(kClass, "Invalid DMA IGC dim %d, exp %d\n", lut.igc_length,
                static_cast<int>(dma_igc_.entries));
      return tdmx::kInvalid;
    }
    block->igc.assign(lut.igc, lut.igc + 256);
    block->igc_checksum = lut.igc_checksum;
    block->checksum += lut.igc_checksum;
  } else {
    block->igc.clear();
  }
  *checksum = block->checksum;
  return tdmx::kOk;
}

// Checks the library's cube against the composer's capability, then writes rows of six words: grid
// position in 0 to 2, colour in 3 to 5. A result with grid_enable 0 counts as success, takes no
// block and leaves *checksum as the caller set it.
int LumcalAlgorithmAdapter::Pack3dLutToConfig(const Tm3DLutsOutput& lut,
                                              LumcalColorConfiguration& config,
                                              uint32_t* checksum) {
  if (lut.grid_enable == 0) {
    TDMX_LOGV(kClass, "3d Lut is not valid");
    return tdmx::kOk;
  }
  Lumcal3DLutConfig* block = nullptr;
  bool reused = false;
  int rc = TakeBlock(config.blocks, kLumcalData3DLutConfig, block, &reused);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to add data block kLumcalData3DLutConfig, rc %d\n", rc);
    return rc;
  }
  if (reused) {
    TDMX_LOGV(kClass, "3d Lut config is already present, will be overrided\n");
  }
  // The composer's capability may ask for more entries than any word holds.
  double power =
      std::pow(static_cast<double>(vig_3dlut_.entries), static_cast<double>(vig_3dlut_.dimension));
  // The power is computed in double and capped before the cast, since converting an out-of-range
  // double to uint32_t is undefined. A capability of 17 entries in 3 dimensions gives 4913.
  uint32_t expected = power < 4294967295.0 ? static_cast<uint32_t>(power) : UINT32_MAX;
  uint32_t n = lut.lut_size & 0xFFFF;
  uint32_t entries = n * n * n;
  // Two separate limits: the cube must be the size the composer asked for, and it must not exceed
  // kLumcal3DLutEntries, which bounds the row loops below even when both sizes agree.
  if (entries != expected || entries > static_cast<uint32_t>(kLumcal3DLutEntries)) {
    TDMX_LOGE(kClass, "Invalid num_entries %u, exp %u\n", entries, expected);
    return tdmx::kInvalid;
  }
  block->checksum = lut.checksum;
  block->reserved[0] = 0;
  block->reserved[1] = 0;
  block->entry_count = entries;
  if (lut.custom_grid == 1) {
    block->no_grid = 0;
    for (uint32_t a = 0; a < n; ++a) {
      for (uint32_t b = 0; b < n; ++b) {
        for (uint32_t c = 0; c < n; ++c) {
          // The last index runs fastest and pairs with grid column 0, the slowest with column 2.
          // For n = 17 and a, b, c = 1, 2, 3 the row is (17 + 2) * 17 + 3 = 326. The colour loop
          // below copies rows in the library's order, so this formula must match that order.
          uint32_t* e = block->entries[(a * n + b) * n + c];
          e[0] = lut.grid[c][0];
          e[1] = lut.grid[b][1];
          e[2] = lut.grid[a][2];
        }
      }
    }
  } else {
    // Without a custom grid the positions are zeroed explicitly, because a reused block may still
    // carry those of an earlier lut.
    block->no_grid = 1;
    for (uint32_t k = 0; k < entries; ++k) {
      block->entries[k][0] = block->entries[k][1] = block->entries[k][2] = 0;
    }
  }
  for (uint32_t k = 0; k < entries; ++k) {
    block->entries[k][3] = lut.entries[k][0];
    block->entries[k][4] = lut.entries[k][1];
    block->entries[k][5] = lut.entries[k][2];
  }
  *checksum = lut.checksum;
  return tdmx::kOk;
}

// Fills the same block id as Pack1dLutToConfig but with different contents: igc and gc hold one
// element, the curve type, instead of a 256-entry table, and csc holds 24 values instead of 9. The
// last of the two to pack into a config therefore replaces the other's stages.
int LumcalAlgorithmAdapter::PackUcscToConfig(const FP16UCSCOutput& ucsc,
                                             LumcalColorConfiguration& config, uint32_t* checksum) {
  if (ucsc.degamma_enable == 0 && ucsc.csc_enable == 0 && ucsc.gamma_enable == 0) {
    TDMX_LOGV(kClass, "No UCSC config\n");
    return tdmx::kOk;
  }
  Lumcal1DCsc1DConfig* block = nullptr;
  bool reused = false;
  int rc = TakeBlock(config.blocks, kLumcalData1DCsc1DConfig, block, &reused);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to add data block kLumcalData1DCsc1DConfig, rc %d\n", rc);
    return rc;
  }
  if (reused) {
    TDMX_LOGV(kClass, "1d Lut config is already present, will be overrided\n");
  }
  block->valid = true;
  block->checksum = ucsc.checksum;
  // The per-table checksums are reset because a reused block may hold those of real tables; here a
  // single checksum covers the whole result.
  block->igc_checksum = 0;
  block->gc_checksum = 0;
  if (ucsc.csc_enable != 0) {
    block->csc.clear();
    block->csc.reserve(ucsc_csc_exp_.dimension * ucsc_csc_exp_.entries);
    for (int row = 0; row < 3; ++row) {
      for (int i = 0; i < 4; ++i) {
        block->csc.push_back(ucsc.csc.rows[row][i]);
      }
      // Each matrix row is followed by four clamp values, two from the first half of the array and
      // two from the second. Row 1 takes clamp 2, 3, 8 and 9, so the three rows come to 3 * (4 +
      // 4) = 24 values.
      block->csc.push_back(ucsc.clamp[row * 2]);
      block->csc.push_back(ucsc.clamp[row * 2 + 1]);
      block->csc.push_back(ucsc.clamp[6 + row * 2]);
      block->csc.push_back(ucsc.clamp[6 + row * 2 + 1]);
    }
  } else {
    block->csc.clear();
  }
  if (ucsc.gamma_enable != 0) {
    block->gc.assign(1, ucsc.gamma_type);
  } else {
    block->gc.clear();
  }
  if (ucsc.degamma_enable != 0) {
    block->igc.assign(1, ucsc.degamma_type);
  } else {
    block->igc.clear();
  }
  block->igc_valid = ucsc.degamma_enable != 0;
  block->csc_valid = ucsc.csc_enable != 0;
  block->gc_valid = ucsc.gamma_enable != 0;
  *checksum = ucsc.checksum;
  return tdmx::kOk;
}

// Common path for pipes whose three ucsc stages are all present, reached from both DmaToneMap and
// VigToneMap. The output sits in a shared_ptr so that the cache can take it over without a copy.
int LumcalAlgorithmAdapter::UcscToneMap(uint32_t layer_id, TmLutsInput& input,
                                        LumcalColorConfiguration& config) {
  ScopedTrace trace(__func__);
  TDMX_LOGV(kClass, "UCSC tone mapping\n");
  auto output = std::make_shared<FP16UCSCOutput>();
  int rc = HdrCallInto(HdrCall_TmFP16UCSC, HdrProperty_TmLutsInput, &input, sizeof(input),
                       HdrProperty_TmLutsOutput, output.get(), sizeof(FP16UCSCOutput));
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to call HdrCall_TmFP16UCSC to HDR lib, rc %d\n", rc);
    return rc;
  }
  uint32_t checksum = 0;
  rc = PackUcscToConfig(*output, config, &checksum);
  if (rc != tdmx::kOk) {
    return rc;
  }
  auto lut = std::make_shared<CachedLutData>();
  lut->ucsc = std::move(output);
  // Caching comes last: a library or packing error returns earlier, so a failed result is never
  // stored here and the next retrieval can try again. An output with no stage enabled still packs
  // as kOk and is cached.
  cache_->CacheLut(layer_id, std::move(lut));
  TDMX_LOGI(kClass, "Checksum for layer %d is: %u\n", static_cast<int>(layer_id), checksum);
  return tdmx::kOk;
}

int LumcalAlgorithmAdapter::DmaToneMap(uint32_t layer_id, TmLutsInput& input,
                                       LumcalColorConfiguration& config) {
  ScopedTrace trace(__func__);
  // All three ucsc stages are needed for the shortcut; if even one is missing, the layer goes
  // through the 1D tables and matrix.
  if (dma_ucsc_igc_ && dma_ucsc_csc_ && dma_ucsc_gc_) {
    return UcscToneMap(layer_id, input, config);
  }
  TDMX_LOGV(kClass, "DMA tone mapping\n");
  auto output = std::make_shared<Tm1DLutsPlusCSCOutput>();
  int rc = HdrCallInto(HdrCall_Tm1DLutsPlusCSC, HdrProperty_TmLutsInput, &input, sizeof(input),
                       HdrProperty_TmLutsOutput, output.get(), sizeof(Tm1DLutsPlusCSCOutput));
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to call HdrCall_Tm1DLutsPlusCSC to HDR lib, rc %d\n", rc);
    return rc;
  }
  uint32_t checksum = 0;
  rc = Pack1dLutToConfig(*output, config, &checksum);
  if (rc != tdmx::kOk) {
    return rc;
  }
  auto lut = std::make_shared<CachedLutData>();
  lut->lut_1d = std::move(output);
  cache_->CacheLut(layer_id, std::move(lut));
  TDMX_LOGI(kClass, "Checksum for layer %d is: %u\n", static_cast<int>(layer_id), checksum);
  return tdmx::kOk;
}

int LumcalAlgorithmAdapter::VigToneMap(uint32_t layer_id, TmLutsInput& input,
                                       LumcalColorConfiguration& config) {
  ScopedTrace trace(__func__);
  // HDR input goes on to the 3D lut even when the pipe has all three ucsc stages.
  if (vig_ucsc_igc_ && vig_ucsc_csc_ && vig_ucsc_gc_ && !IsHdr(input.meta)) {
    return UcscToneMap(layer_id, input, config);
  }
  TDMX_LOGV(kClass, "Vig tone mapping\n");
  // A game layer returns kOk with nothing packed and nothing cached.
  if (input.is_game_layer == 1) {
    TDMX_LOGV(kClass, "Skip game layer %u in algorithm adapter\n", layer_id);
    return tdmx::kOk;
  }
  auto output = std::make_shared<Tm3DLutsOutput>();
  int rc = HdrCallInto(HdrCall_Tm3DLuts, HdrProperty_TmLutsInput, &input, sizeof(input),
                       HdrProperty_TmLutsOutput, output.get(), sizeof(Tm3DLutsOutput));
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to call HdrCall_Tm3DLuts to HDR lib, rc %d\n", rc);
    return rc;
  }
  uint32_t checksum = 0;
  rc = Pack3dLutToConfig(*output, config, &checksum);
  if (rc != tdmx::kOk) {
    return rc;
  }
  auto lut = std::make_shared<CachedLutData>();
  lut->lut_3d = std::move(output);
  cache_->CacheLut(layer_id, std::move(lut));
  TDMX_LOGI(kClass, "Checksum for layer %d is: %u\n", static_cast<int>(layer_id), checksum);
  return tdmx::kOk;
}

// Repacks whichever results the cache entry holds. The ucsc and 1D forms share a block id, so if
// both were present the 1D one, packed last, would win. A packing error stops at once and leaves
// the blocks already written in the config.
int LumcalAlgorithmAdapter::GetConfigFromCachedLut(const CachedLutData& lut,
                                                   const ColorMetaData& meta, uint32_t layer_id,
                                                   LumcalColorConfiguration& config) {
  uint32_t checksum = 0;
  bool any = false;
  if (lut.lut_3d != nullptr) {
    int rc = Pack3dLutToConfig(*lut.lut_3d, config, &checksum);
    if (rc != tdmx::kOk) {
      TDMX_LOGE(kClass, "Failed to pack cached 3d Lut to output config, layer %u, rc %d\n",
                layer_id, rc);
      return rc;
    }
    TDMX_LOGV(kClass, "Use cached lut_3d for layer %d, checksum %u\n", static_cast<int>(layer_id),
              checksum);
    any = true;
  }
  if (lut.ucsc != nullptr) {
    int rc = PackUcscToConfig(*lut.ucsc, config, &checksum);
    if (rc != tdmx::kOk) {
      TDMX_LOGE(kClass, "Failed to pack cached UCSC config to output config, layer %u, rc %d\n",
                layer_id, rc);
      return rc;
    }
    TDMX_LOGV(kClass, "Use cached ucsc config for layer %u, checksum %u\n", layer_id, checksum);
    any = true;
  }
  if (lut.lut_1d != nullptr) {
    int rc = Pack1dLutToConfig(*lut.lut_1d, config, &checksum);
    if (rc != tdmx::kOk) {
      TDMX_LOGE(kClass, "Failed to pack cached 1d Lut to output config, layer %u, rc %d\n",
                layer_id, rc);
      return rc;
    }
    TDMX_LOGV(kClass, "Use cached igc_csc_gc for layer %u, checksum %u\n", layer_id, checksum);
    any = true;
  }
  // An entry with no lut adds no colour space blocks either, so the config is left as it came.
  if (!any) {
    return tdmx::kOk;
  }
  int rc = PackColorSpaceToConfig({meta.colorPrimaries, meta.transfer}, blend_cs_, config);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to pack color space to output config, rc %d\n", rc);
  }
  return rc;
}

int LumcalAlgorithmAdapter::GetVsifHdrDynExtn(CachedLayerData& layer, const ColorMetaData& meta,
                                              LumcalColorConfiguration& config) {
  (void)layer;
  if (meta.dynamicMetaDataValid == 0) {
    TDMX_LOGE(kClass, "No Dynamic Metadata to parse\n");
    return tdmx::kInvalid;
  }
  LumcalVsifConfig* vsif = nullptr;
  // A block that is already there ends the work with kOk, so the infoframe isn't computed twice
  // for one config.
  if (FindBlock(config.blocks, kLumcalDataHdr10pVsifConfig, vsif) == tdmx::kOk) {
    TDMX_LOGI(kClass, "VSIF configuration already present. No calculation to be done\n");
    return tdmx::kOk;
  }
  LumcalDataBlock& block = config.blocks.emplace_back();
  block.id = kLumcalDataHdr10pVsifConfig;
  int rc = block.payload.CreatePayload(vsif);
  if (rc != tdmx::kOk) {
    // The block was appended before its payload existed, so it is removed again on failure;
    // otherwise the list would keep an id with no payload.
    config.blocks.pop_back();
    TDMX_LOGE(kClass, "Failed to add data block kLumcalDataHdr10pVsifConfig, rc %d\n", rc);
    return rc;
  }
  // The block counts as invalid until the packet has been produced, so a failed request can't be
  // read as a finished infoframe.
  vsif->valid = false;
  HdrVsifRequest request{};
  request.length = meta.dynamicMetaDataLen;
  // The request points at the metadata bytes instead of copying them, and its payload member
  // carries the packet back, which is why the same object serves as input and result. Any stack
  // size other than 1, including 0, sets multi_layer.
  request.bytes = meta.dynamicMetaDataPayload;
  request.multi_layer = cache_->GetLayerStack().size() != 1 ? 1 : 0;
  rc = HdrGet(HdrProperty_VsifPacket, &request, sizeof(request));
  if (rc != tdmx::kOk) {
    return rc;
  }
  vsif->valid = true;
  vsif->payload = std::move(request.payload);
  TDMX_LOGV(kClass, "Valid VSIF DATA produced. payload size is %zu\n", vsif->payload.size());
  return tdmx::kOk;
}

int LumcalAlgorithmAdapter::GetConfigFromHdrAlgo(uint32_t layer_id, CachedLayerData& layer,
                                                 const ColorMetaData& meta,
                                                 LumcalColorConfiguration& config) {
  // make_unique value-initialises the input, so fields not assigned below don't hold leftover
  // memory.
  auto input = std::make_unique<TmLutsInput>();
  memcpy(&input->meta, &meta, sizeof(ColorMetaData));
  // Before a supported blend space arrives the layer blends in BT.709 with
  // the sRGB-like 2.2 gamma, the composer's default output.
  auto gamut = color_space_table_.find(blend_cs_.primaries);
  auto gamma = blend_gamma_table_.find(blend_cs_.transfer);
  input->blend_gamut = gamut != color_space_table_.end() ? gamut->second : HDR_COLOR_SPACE_BT709;
  input->blend_gamma = gamma != blend_gamma_table_.end() ? gamma->second : 2;
  input->tm_direction = 0;
  input->apply_pcc = 0;
  input->lut_bit_depth = 10;
  // A custom grid is allowed only for PQ or HLG input on a Vig pipe; the same content on another
  // pipe gets 0.
  input->custom_grid_allowed =
      layer.pipe_type == kLumcalPipeVig &&
              (meta.transfer == kTransferSmpte2084 || meta.transfer == kTransferHlg)
          ? 1
          : 0;
  input->is_game_layer = 0;
  input->backlight = {backlight_level_, backlight_max_};
  float nits = backlight_nits_;
  // The float travels as raw bits: 600.0f is stored as 0x44160000, not as the integer 600. Whoever
  // reads this field has to copy it back into a float in the same way.
  memcpy(&input->reserved, &nits, sizeof(nits));
  input->hdr_presence = hdr_present_ ? 1 : 0;
  input->sdr_brightness_ratio = layer.layer_brightness;
  // This is the layer's own derived state, not a copy, so the layer must outlive the call;
  // RetrieveConfig holds a shared_ptr to it throughout.
  input->derived = &layer.derived;
  TDMX_LOGV(kClass, "blend gamut %d blend gamma %d input gamut %d input gamma %d\n",
            input->blend_gamut, input->blend_gamma, meta.colorPrimaries, meta.transfer);
  TDMX_LOGV(kClass, "Using buffered metadata route. Layer: %d\tValidData: %d\n",
            static_cast<int>(layer_id), layer.derived.pending.flags);
  TDMX_LOGV(kClass, "hdrPresence %d\n", input->hdr_presence);
  auto routine = tone_map_table_.find(layer.pipe_type);
  if (routine == tone_map_table_.end()) {
    TDMX_LOGE(kClass, "Failed to find tone mapping func for hw block %d\n", layer.pipe_type);
    return tdmx::kInvalid;
  }
  // The table holds pointers to member functions, hence the ->* call on this object. The routine
  // packs and caches its own lut, and the colour spaces follow only if it succeeded.
  int rc = (this->*(routine->second))(layer_id, *input, config);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to run tonemapping func for type %d, rc %d\n", layer.pipe_type, rc);
    return rc;
  }
  rc = PackColorSpaceToConfig({meta.colorPrimaries, meta.transfer}, blend_cs_, config);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "Failed to pack color space to output config, rc %d\n", rc);
  }
  return rc;
}

// Expects exactly one layer id in and one configuration out. An unsupported blend space or a
// locked config returns kOk with the config untouched, so kOk alone doesn't mean that blocks were
// written.
int LumcalAlgorithmAdapter::RetrieveConfig(const tdmx::GenericPayload& input,
                                           tdmx::GenericPayload* output) {
  ScopedTrace trace(__func__);
  if (blend_unsupported_) {
    TDMX_LOGI(kClass, "No config generated as gamut/gamma is un-supported\n");
    return tdmx::kOk;
  }
  const uint32_t* id = nullptr;
  uint32_t count = 0;
  int rc = input.GetPayload(id, &count);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "GetPayload for input failed rc %d\n", rc);
    return rc;
  }
  if (id == nullptr || count != 1) {
    TDMX_LOGE(kClass, "Invalid input %p, sz %d, exp sz %lu\n", static_cast<const void*>(id),
              static_cast<int>(count), 1ul);
    return tdmx::kInvalid;
  }
  LumcalColorConfiguration* config = nullptr;
  rc = output->GetPayload(config, &count);
  if (rc != tdmx::kOk) {
    TDMX_LOGE(kClass, "GetPayload for output failed rc %d\n", rc);
    return rc;
  }
  if (config == nullptr || count != 1) {
    TDMX_LOGE(kClass, "Invalid output %p, array sz %d, exp sz %u\n", static_cast<void*>(config),
              static_cast<int>(count), 1u);
    return tdmx::kInvalid;
  }
  uint32_t layer_id = *id;
  if (config->locked) {
    TDMX_LOGV(kClass, "Layer %d config is locked\n", static_cast<int>(layer_id));
    return tdmx::kOk;
  }
  std::shared_ptr<CachedLayerData> layer = cache_->GetLayer(layer_id);
  if (layer == nullptr) {
    TDMX_LOGE(kClass, "Layer %d is not present in data cache\n", static_cast<int>(layer_id));
    return tdmx::kInvalid;
  }
  const ColorMetaData* meta = layer->Metadata(&rc);
  if (meta == nullptr) {
    TDMX_LOGE(kClass, "Failed to retrive layer meta data, rc %d\n", rc);
    return rc;
  }
  // Only SDR game layers are turned away, and with kUnsupported instead of kOk, so the caller can
  // tell this from a layer that needs no change.
  if (!IsHdr(*meta) && layer->layer_type == kGameLayerType) {
    TDMX_LOGV(kClass, "Skip SDR game layer\n");
    return tdmx::kUnsupported;
  }
  if ((layer->policy & kSkipAnalysisPolicy) != 0) {
    // The bit is cleared before the update, so one request leads to one update even if that update
    // fails. Clearing it also lets the equality test on policy further down match, since that test
    // compares the whole value and not a single bit.
    layer->policy &= ~kSkipAnalysisPolicy;
    LumcalLayerAnalysis analysis{};
    analysis.layer_id = layer_id;
    rc = UpdateStatusInternal(analysis, *layer, layer_id);
    if (rc != tdmx::kOk) {
      TDMX_LOGE(kClass, "Failed to update status for layer %d", static_cast<int>(layer_id));
      return rc;
    }
  }
  std::shared_ptr<CachedLutData> lut = cache_->GetLut(layer_id);
  // A cached lut takes priority over the infoframe route. The shared_ptr keeps the lut alive while
  // it is packed, even if the cache drops its entry meanwhile.
  if (lut != nullptr) {
    return GetConfigFromCachedLut(*lut, *meta, layer_id, *config);
  }
  if (layer->policy == kDynMetadataValidatedPolicy) {
    rc = GetVsifHdrDynExtn(*layer, *meta, *config);
    if (rc == tdmx::kOk) {
      // Pending derived values become active only once the infoframe is in the config; on an error
      // the previous active set stays.
      layer->derived.active = layer->derived.pending;
    }
    return rc;
  }
  return GetConfigFromHdrAlgo(layer_id, *layer, *meta, *config);
}

}  // namespace lumcal
