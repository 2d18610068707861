// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.radio.modem;

@Backing(type="int")
@VintfStability
enum DeviceStateType {
    POWER_SAVE_MODE = 0,
    CHARGING_STATE = 1,
    LOW_DATA_EXPECTED = 2,
}
