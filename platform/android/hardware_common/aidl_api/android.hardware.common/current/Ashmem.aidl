// An interface definition in normal form, written by aidl_generate.py: never edit it.
package android.hardware.common;

@VintfStability
parcelable Ashmem {
    ParcelFileDescriptor fd;
    long size;
}
