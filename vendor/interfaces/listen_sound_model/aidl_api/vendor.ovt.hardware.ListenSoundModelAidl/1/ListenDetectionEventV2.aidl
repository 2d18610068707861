// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.ListenSoundModelAidl;

@VintfStability
parcelable ListenDetectionEventV2 {
    String keywordPhrase;
    String userName;
    byte highestKeywordConfidence;
    byte highestUserConfidence;
    vendor.ovt.hardware.ListenSoundModelAidl.ListenConfidenceLevels pairConfidenceLevels;
}
