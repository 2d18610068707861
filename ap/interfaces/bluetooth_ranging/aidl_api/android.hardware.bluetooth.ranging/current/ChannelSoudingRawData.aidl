// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.bluetooth.ranging;

@VintfStability
parcelable ChannelSoudingRawData {
    int procedureCounter;
    boolean aborted;
    android.hardware.bluetooth.ranging.ChannelSoundingSingleSideData initiatorData;
    android.hardware.bluetooth.ranging.ChannelSoundingSingleSideData reflectorData;
    byte[] stepChannels;
}
