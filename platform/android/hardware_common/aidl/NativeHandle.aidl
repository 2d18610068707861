package android.hardware.common;

/**
 * A native handle: its file descriptors and its integers.
 */
@VintfStability
parcelable NativeHandle {
    ParcelFileDescriptor[] fds;
    int[] ints;
}
