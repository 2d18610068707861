// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.bluetooth.lmp_event;

@Backing(type="byte")
@VintfStability
enum AddressType {
    PUBLIC = 0,
    RANDOM = 1,
}
