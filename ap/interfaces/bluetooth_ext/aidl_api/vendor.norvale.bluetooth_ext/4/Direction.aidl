// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale.bluetooth_ext;

@Backing(type="byte")
@VintfStability
enum Direction {
    TX = 0,
    RX = 1,
}
