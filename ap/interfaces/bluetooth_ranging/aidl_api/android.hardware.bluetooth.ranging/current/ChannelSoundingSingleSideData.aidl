// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.bluetooth.ranging;

@VintfStability
parcelable ChannelSoundingSingleSideData {
    @nullable android.hardware.bluetooth.ranging.StepTonePct[] stepTonePcts;
    @nullable byte[] packetQuality;
}
