import android.hardware.HardwareBuffer;
import com.norvale.android.hathwick.ostel.TivroBridgeImpl;
import java.nio.file.Paths;

/**
 * The application processor's screen as its composer shows the face while
 * the AP drives the panel: the face host draws the face on a GL surface of
 * its own (natives of the face host's client library, sim/face_host) and
 * writes each frame to "run/ap_frame.rgb" under the simulation root
 * (VEK_SIM_ROOT), 3 bytes (red, green, blue) a pixel, row by row, as
 * sim/screen reads it. Prints "ap frame not written" the first time a
 * frame could not be written.
 */
final class ApScreen {
  static final String FRAME = "run/ap_frame.rgb";

  static {
    System.loadLibrary("face_host_client");
  }

  /** A GL context of size x size made current on the calling thread; true when it is. */
  static native boolean open(int size);

  /**
   * Writes the frame (a square RGBA snapshot) to `path` whole (a new file
   * renamed over the old one) and releases the frame's buffer: the frame
   * is not used again. False when it could not be written.
   */
  static native boolean write(HardwareBuffer frame, String path);

  private final TivroBridgeImpl bridge;
  private final String path;
  private boolean failed = false;

  /** The face's engine, drawing on the surface {@link #open} made, `size` x `size`. */
  ApScreen(TivroBridgeImpl bridge, int size) {
    this.bridge = bridge;
    String root = System.getenv("VEK_SIM_ROOT");
    path = Paths.get(root != null ? root : "/", FRAME).toString();
    bridge.glueSizeChanged(size, size);
    bridge.onSurfaceCreated();
  }

  /** Runs the face's due timers, draws it as the AP shows it and writes the frame. */
  void draw() {
    bridge.glueTimerEvent(0);
    bridge.glueDrawFrame();
    HardwareBuffer frame = bridge.glueDrawSnapshot();
    if (!write(frame, path) && !failed) {
      failed = true;
      System.out.println("ap frame not written");
    }
  }
}
