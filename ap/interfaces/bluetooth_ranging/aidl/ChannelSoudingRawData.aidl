package android.hardware.bluetooth.ranging;

import android.hardware.bluetooth.ranging.ChannelSoundingSingleSideData;

/**
 * The raw data of one channel-sounding procedure: its counter, the channel
 * index of every step, and what the initiator and the reflector measured.
 */
@VintfStability
parcelable ChannelSoudingRawData {
    int procedureCounter;
    boolean aborted;
    ChannelSoundingSingleSideData initiatorData;
    ChannelSoundingSingleSideData reflectorData;
    byte[] stepChannels;
}
