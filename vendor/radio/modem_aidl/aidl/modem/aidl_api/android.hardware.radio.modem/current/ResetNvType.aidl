// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.radio.modem;

@Backing(type="int")
@VintfStability
enum ResetNvType {
    RELOAD = 0,
    ERASE = 1,
    FACTORY_RESET = 2,
}
