package com.norvale.android.wearable.zandrel.vek.aidl;
@VintfStability
parcelable DynamicConfiguration {
  String packageName;
  android.os.PersistableBundle flags;
}
@VintfStability
parcelable VekFeatureGate {
  boolean enabled;
}
@VintfStability
parcelable VekSkorvelEventPii {
  byte[] payload;
}
