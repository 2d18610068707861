// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.radio.modem;

@VintfStability
oneway interface IRadioModemIndication {
    void hardwareConfigChanged(in android.hardware.radio.RadioIndicationType type, in android.hardware.radio.modem.HardwareConfig[] configs);
    void modemReset(in android.hardware.radio.RadioIndicationType type, in String reason);
    void radioCapabilityIndication(in android.hardware.radio.RadioIndicationType type, in android.hardware.radio.modem.RadioCapability rc);
    void radioStateChanged(in android.hardware.radio.RadioIndicationType type, in android.hardware.radio.modem.RadioState radioState);
    void rilConnected(in android.hardware.radio.RadioIndicationType type);
    void onImeiMappingChanged(in android.hardware.radio.RadioIndicationType type, in android.hardware.radio.modem.ImeiInfo imeiInfo);
}
