// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.ListenSoundModelAidl;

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
