// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.ovt.hardware.ListenSoundModelAidl;

@VintfStability
parcelable ListenEpdModule {
    int type;
    android.hardware.common.Ashmem model;
    int size;
    long handle;
}
