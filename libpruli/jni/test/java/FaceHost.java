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
  long base = 0;
  long timerDeadline = 0;
  final StringBuilder log = new StringBuilder();

  @Override
  public String[] getInitialViews(int count, int bytes) {
    return new String[] {null};
  }

  @Override
  public void applicationCallback(long view, long element, String event, long x, long y, long z) {
    if ("load".equals(event) && base == 0) base = view;
  }

  @Override
  public void timerFunc(int delayMs, long deadlineMs) {
    timerDeadline = deadlineMs;
  }

  /** What {@link #show} saw besides the snapshots. */
  public static final class Frames {
    public HardwareBuffer before;
    public HardwareBuffer after;
    public String[] angles = new String[4];  // hour and minute hands, before and after
    public String classes;
    public String log;
  }

  static final long START_MS = 100_000;

  /**
   * Shows {@code face} at {@code seconds} (Unix time), then after
   * {@code moveSeconds} more with a ranged-value complication of 75 of 100
   * on the element {@code complication}.
   */
  public static Frames show(String face, int size, long seconds, long moveSeconds, String complication) {
    FaceHost host = new FaceHost();
    Frames frames = new Frames();
    TivroBridgeImpl bridge = new TivroBridgeImpl();
    bridge.onCreateNative();
    bridge.registerTivroCallbacksNative(host);
    bridge.onSurfaceCreated();
    bridge.setDebugTime(START_MS);
    bridge.glueSetTaskTestTime(seconds);
    bridge.glueMain(false, null, 0, 2);
    bridge.glueSizeChanged(size, size);
    host.log.append("base ").append(host.base != 0).append(';');
    long view = bridge.loadView3(host.base, face);
    host.log.append("view ").append(view != 0).append(';');
    // The pending work reads the face.
    host.step(bridge, START_MS + 16);
    long hour = bridge.getElementById(view, 0, "hour", null);
    long minute = bridge.getElementById(view, 0, "minute", null);
    frames.angles[0] = bridge.getElementAttributeValue(view, hour, "angle");
    frames.angles[1] = bridge.getElementAttributeValue(view, minute, "angle");
    bridge.glueDrawFrame();
    frames.before = bridge.glueDrawSnapshot();

    long element = bridge.getElementById(view, 0, complication, null);
    bridge.setData(view, element, 103,
        new String[] {"complication-type", "value", "value-min", "value-max"},
        new String[] {"ranged-value", "75", "0", "100"});
    frames.classes = bridge.getElementAttributeValue(view, element, "class");
    bridge.glueSetTaskTestTime(seconds + moveSeconds);
    // The clock's minute timer: the engine clock moves past it.
    host.step(bridge, START_MS + 61_000);
    frames.angles[2] = bridge.getElementAttributeValue(view, hour, "angle");
    frames.angles[3] = bridge.getElementAttributeValue(view, minute, "angle");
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
