// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale.bluetooth_ext;

@Backing(type="byte")
@VintfStability
enum PresenceReport {
    UNSPECIFIED = 0,
    ABSENCE = 1,
    PRESENCE = 2,
}
