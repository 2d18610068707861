/*
 * Names the tile modes; kLastTileMode shares its value with kDecal.
 */
#pragma once

enum class SkTileMode { kClamp, kRepeat, kMirror, kDecal, kLastTileMode = kDecal };
