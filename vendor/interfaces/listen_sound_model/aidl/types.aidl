package vendor.ovt.hardware.ListenSoundModelAidl;

import android.hardware.common.Ashmem;

@VintfStability
parcelable ByteValue {
    byte value;
}

@VintfStability
parcelable FloatValue {
    float value;
}

@VintfStability
parcelable IntegerValue {
    int value;
}

@VintfStability
parcelable StringValue {
    String value;
}

@VintfStability
parcelable ListenConfidenceLevels {
    byte size;
    byte[] levels;
}

@VintfStability
parcelable ListenDetectionEventV1 {
    String keyword;
    char keywordConfidenceLevel;
    char userConfidenceLevel;
}

@VintfStability
parcelable ListenDetectionEventV2 {
    String keywordPhrase;
    String userName;
    byte highestKeywordConfidence;
    byte highestUserConfidence;
    ListenConfidenceLevels pairConfidenceLevels;
}

@VintfStability
parcelable ListenDetectionEventType {
    @VintfStability
    union Event {
        ListenDetectionEventV1 eventV1;
        ListenDetectionEventV2 eventV2;
    }
    int status;
    Event event;
}

@VintfStability
parcelable ListenEpdModule {
    int type;
    Ashmem model;
    int size;
    long handle;
}

@VintfStability
parcelable ListenModelType {
    Ashmem model;
}

@VintfStability
parcelable ListenRemoteHandleType {
    int handle;
    int size;
}

@VintfStability
union ListenSmlModel {
    ListenEpdModule epdModule;
    ListenModelType model;
    ListenRemoteHandleType remoteHandle;
}

@VintfStability
parcelable ListenEventPayload {
    int status;
    byte[] data;
    int size;
}

@VintfStability
parcelable ListenSoundModelInfo {
    int type;
    int version;
    int size;
}

@VintfStability
parcelable ListenSoundModelHeader {
    char numKeywords;
    char numUsers;
    char numActiveUserKeywordPairs;
    boolean isStripped;
    char[] langPerKeyword;
    char[] numUsersSetPerKeyword;
    boolean[] isUserDefinedKeyword;
    String[] keywordPhrases;
    char model_indicator;
}

@VintfStability
parcelable ListenEpdParams {
    float minSnrOnset;
    float minSnrLeave;
    float snrFloor;
    float snrThresholds;
    float forgettingFactorNoise;
    int numFrameTransientFrame;
    float minEnergyFrameRatio;
    float minNoiseEnergy;
    int numMinFramesInPhrase;
    int numMaxFramesInPhrase;
    int numMinFramesInSpeech;
    int numMaxFramesInSpeech;
    int numMinFramesInLeadingSilence;
    int numMaxFramesInLeadingSilence;
    int numMinFramesInTrailingSilence;
    int numMaxFramesInTrailingSilence;
    int[4] reserved;
}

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
