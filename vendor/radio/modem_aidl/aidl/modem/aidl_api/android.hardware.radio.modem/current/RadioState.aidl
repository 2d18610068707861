// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.radio.modem;

@Backing(type="int")
@VintfStability
enum RadioState {
    OFF = 0,
    UNAVAILABLE = 1,
    ON = 10,
}
