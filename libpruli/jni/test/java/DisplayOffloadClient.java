/**
 * The watch-face service's way to display_offload_service: the
 * IDisplayOffload calls a face host makes, through natives of the face host's
 * client library (sim/face_host) that reach the service over the simulated
 * watch's binder.
 */
public final class DisplayOffloadClient {
  static final int RENDERER_OSTEL = 1;

  static {
    System.loadLibrary("face_host_client");
  }

  private DisplayOffloadClient() {}

  /** Asks the service for a render session; true once it is opened. */
  static native boolean open(int sessionId, int rendererType, int zOrder, int size);

  /** Has the MCU render this session. */
  static native boolean select(int sessionId);

  /** One session message; the bytes sent, or -1. */
  static native int send(byte[] header, byte[] payload);

  /** The next message of the session from the MCU ({header, payload}), or null after the time-out. */
  static native byte[][] receive(long timeoutMs);

  /** Gives the panel to the MCU (a brightness curve, low-power display control); true when it took it. */
  static native boolean lowPower();

  /** Starts (the MCU draws the selected sessions) or ends low-power display updates. */
  static native boolean updates(boolean on);

  /** Gives the panel back to the application processor. */
  static native boolean interactive();

  /** Reads the panel's framebuffer back through the service as a PNG file. */
  static native boolean framebuffer(String pngPath);

  /** Closes the session. */
  static native void close();
}
