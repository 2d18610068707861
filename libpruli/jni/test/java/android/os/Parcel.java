package android.os;

/**
 * A container of flattened data, the Java face of a native parcel: the data
 * lives in the native parcel this object owns until it is recycled.
 */
public final class Parcel {
    private long mNativePtr;

    private Parcel(long nativePtr) {
        mNativePtr = nativePtr;
    }

    public static Parcel obtain() {
        return new Parcel(nativeCreate());
    }

    public void recycle() {
        if (mNativePtr != 0) {
            nativeDestroy(mNativePtr);
            mNativePtr = 0;
        }
    }

    public int dataSize() { return nativeDataSize(mNativePtr); }
    public int dataPosition() { return nativeDataPosition(mNativePtr); }
    public void setDataPosition(int pos) { nativeSetDataPosition(mNativePtr, pos); }

    public int readInt() { return nativeReadInt(mNativePtr); }
    public long readLong() { return nativeReadLong(mNativePtr); }
    public byte readByte() { return nativeReadByte(mNativePtr); }
    public boolean readBoolean() { return nativeReadBoolean(mNativePtr); }
    public String readString() { return nativeReadString(mNativePtr); }

    public void writeInt(int value) { nativeWriteInt(mNativePtr, value); }
    public void writeLong(long value) { nativeWriteLong(mNativePtr, value); }
    public void writeByte(byte value) { nativeWriteByte(mNativePtr, value); }
    public void writeBoolean(boolean value) { nativeWriteBoolean(mNativePtr, value); }
    public void writeString(String value) { nativeWriteString(mNativePtr, value); }

    private static native long nativeCreate();
    private static native void nativeDestroy(long ptr);
    private static native int nativeDataSize(long ptr);
    private static native int nativeDataPosition(long ptr);
    private static native void nativeSetDataPosition(long ptr, int pos);
    private static native int nativeReadInt(long ptr);
    private static native long nativeReadLong(long ptr);
    private static native byte nativeReadByte(long ptr);
    private static native boolean nativeReadBoolean(long ptr);
    private static native String nativeReadString(long ptr);
    private static native void nativeWriteInt(long ptr, int value);
    private static native void nativeWriteLong(long ptr, long value);
    private static native void nativeWriteByte(long ptr, byte value);
    private static native void nativeWriteBoolean(long ptr, boolean value);
    private static native void nativeWriteString(long ptr, String value);
}
