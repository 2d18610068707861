package android.hardware.bluetooth.ranging;

import android.hardware.bluetooth.ranging.StepTonePct;

/**
 * What one side of a procedure measured: one phase-correction list per
 * antenna path (the initiator adds one more), and the packet quality of the
 * mode-1 steps.
 */
@VintfStability
parcelable ChannelSoundingSingleSideData {
    @nullable StepTonePct[] stepTonePcts;
    @nullable byte[] packetQuality;
}
