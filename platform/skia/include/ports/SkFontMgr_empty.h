#pragma once

#include "include/core/SkFontMgr.h"

// A font manager without system fonts: typefaces come from files and bytes.
sk_sp<SkFontMgr> SkFontMgr_New_Custom_Empty();
