// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale.diagnostic_display_offload;

@Backing(type="byte")
enum OffloadState {
}
