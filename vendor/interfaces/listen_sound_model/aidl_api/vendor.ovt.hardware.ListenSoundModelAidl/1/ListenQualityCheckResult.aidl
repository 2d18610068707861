// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.ListenSoundModelAidl;

@VintfStability
parcelable ListenQualityCheckResult {
    boolean isGoodRecording;
    boolean isSnrGood;
    float snr;
    int keywordStart;
    int keywordEnd;
    int speechStart;
    int speechEnd;
    char score;
    float levelDb;
    float noiseLevel;
    int numClippedSamples;
    float clippingRatio;
    int reserved1;
    int reserved2;
}
