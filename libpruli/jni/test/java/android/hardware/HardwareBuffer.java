package android.hardware;

/** A hardware buffer for the tests: it holds one reference to the native buffer. */
public final class HardwareBuffer {
  private final long mNativeObject;

  private HardwareBuffer(long nativeObject) {
    mNativeObject = nativeObject;
  }

  public long nativeObject() {
    return mNativeObject;
  }
}
