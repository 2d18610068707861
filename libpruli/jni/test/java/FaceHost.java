import android.hardware.HardwareBuffer;
import com.norvale.android.hathwick.ostel.TivroBridgeImpl;
import com.norvale.android.hathwick.ostel.TivroCallbacks;

/**
 * A Java host that shows a watch face: the engine starts on an empty
 * initial view, the face is loaded above it with {@code loadView3}, and the
 * host draws it at a fixed test time; then it sends a complication record
 * and moves the test time, and draws again. The caller owns the graphics
 * surface (as a host's window would be) and reads the two snapshots.
 */
public class FaceHost extends TivroCallbacks {
  TivroBridgeImpl bridge;
  long base = 0;  // the initial view
  long face = 0;
  String[] readInto = null;
  int readAt = 0;
  long signalled = 0;
  final StringBuilder log = new StringBuilder();

  @Override
  public String[] getInitialViews(int count, int bytes) {
    return new String[] {null};
  }

  @Override
  public void applicationCallback(long view, long element, String event, long x, long y, long z) {
    if ("load".equals(event) && base == 0) base = view;
    // Attributes are read from inside the engine's event processing, as a
    // host's handler reads them.
    if (view == face && readInto != null && "signal".equals(event)) {
      long hour = bridge.getElementById(view, 0, "hour", null);
      long minute = bridge.getElementById(view, 0, "minute", null);
      long complication = bridge.getElementById(view, 0, "ranged", null);
      readInto[readAt] = bridge.getElementAttributeValue(view, hour, "angle");
      readInto[readAt + 1] = bridge.getElementAttributeValue(view, minute, "angle");
      readInto[readAt + 2] = bridge.getElementAttributeValue(view, complication, "class");
      readInto = null;
    }
  }

  @Override
  public void signalMainThread(long value) {
    signalled = value;
  }

  // A signal to the face: the engine asks for it on the host's main thread
  // and delivers it to the face's callback.
  void readAngles(String[] into, int at) {
    readInto = into;
    readAt = at;
    signalled = 0;
    bridge.signalMainThread(face, 100);
    if (signalled != 0) bridge.glueSignalEvent(signalled);
    log.append("signalled ").append(signalled).append(';');
  }

  /** What {@link #show} saw besides the snapshots. */
  public static final class Frames {
    public HardwareBuffer before;
    public HardwareBuffer after;
    // The hour and minute hands' angles and the ranged complication's
    // classes, before and after.
    public String[] values = new String[6];
    public String log;
  }

  static final long START_MS = 100_000;

  /**
   * Shows {@code face} at {@code seconds} (Unix time), then after
   * {@code moveSeconds} more with a ranged-value complication of 75 of 100
   * on its element "ranged".
   */
  public static Frames show(String face, int size, long seconds, long moveSeconds) {
    FaceHost host = new FaceHost();
    Frames frames = new Frames();
    TivroBridgeImpl bridge = new TivroBridgeImpl();
    bridge.onCreateNative();
    host.bridge = bridge;
    bridge.registerTivroCallbacksNative(host);
    bridge.setDebugTime(START_MS);
    bridge.glueSetTaskTestTime(seconds);
    bridge.glueSizeChanged(size, size);
    bridge.glueMain(false, null, 0, 2);
    // The window's surface is there: the engine draws on the caller's GL
    // context.
    bridge.onSurfaceCreated();
    host.log.append("base ").append(host.base != 0).append(';');
    long view = bridge.loadView3(host.base, face);
    host.log.append("view ").append(view != 0).append(';');
    host.face = view;
    // The pending work reads the face.
    host.step(bridge, START_MS + 16);
    host.readAngles(frames.values, 0);
    bridge.glueDrawFrame();
    frames.before = bridge.glueDrawSnapshot();

    long element = bridge.getElementById(view, 0, "ranged", null);
    bridge.setData(view, element, 103,
        new String[] {"complication-type", "value", "value-min", "value-max"},
        new String[] {"ranged-value", "75", "0", "100"});
    bridge.glueSetTaskTestTime(seconds + moveSeconds);
    // The clock's minute timer: the engine clock moves past it.
    host.step(bridge, START_MS + 61_000);
    host.readAngles(frames.values, 3);
    bridge.glueDrawFrame();
    frames.after = bridge.glueDrawSnapshot();
    frames.log = host.log.toString();
    bridge.onDestroyNative();
    return frames;
  }

  /** Moves the engine clock to {@code ms} and runs what is due. */
  void step(TivroBridgeImpl bridge, long ms) {
    bridge.setDebugTime(ms);
    bridge.glueTimerEvent(ms);
  }
}
