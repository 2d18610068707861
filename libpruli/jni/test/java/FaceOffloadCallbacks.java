import com.norvale.android.hathwick.ostel.TivroBridgeImpl;
import com.norvale.android.hathwick.ostel.TivroCallbacks;

/**
 * The up-calls a Java host that offloads one face shares: the face as the
 * initial view, the offload capability and version, the digits and
 * separators its font subsets keep, and the states the
 * engine reports ("state N" lines; `ready` at state 9, OffloadReady), and
 * the engine's start on them up to the offload start; and the offload timer
 * the engine arms and cancels ({@code offloadSetTimeout}), which the host's
 * message loop expires ({@link #expireTimer}).
 */
class FaceOffloadCallbacks extends TivroCallbacks {
  static final int OFFLOAD_ERROR = 2;
  static final int INITIALIZE = 3;
  static final int DEOFFLOADED = 5;
  static final int OFFLOADED = 6;
  static final int OFFLOAD_READY = 9;
  static final int OFFLOAD_FINALIZE_READY = 10;
  static final int DEOFFLOAD_PREPARE = 11;
  static final int DEOFFLOAD_READY = 13;
  static final int EVENT_RENDER_SESSION_SUCCESS = 1;
  static final int EVENT_DEOFFLOADED = 4;
  static final int EVENT_OFFLOADED = 5;
  static final int EVENT_OFFLOAD_START = 6;
  static final int EVENT_OFFLOAD_FINALIZE = 7;
  static final int EVENT_DEOFFLOAD_FINALIZE = 8;

  final String face;
  volatile int state = -1;
  volatile boolean ready = false;
  /** The engine asked for a render session (offloadInitialize) since the host last answered. */
  volatile boolean sessionAsked = false;
  /** When the armed offload timer expires (System.currentTimeMillis()); 0 while none is armed. */
  volatile long timerDue = 0;

  FaceOffloadCallbacks(String face) {
    this.face = face;
  }

  @Override
  public String[] getInitialViews(int count, int bytes) {
    return new String[] {face};
  }

  /** The locale's digits and separators that a changing time or date needs in a font subset. */
  @Override
  public int[] getCodepointsForFontSubset() {
    String kept = "0123456789:.,-/ %+";
    int[] points = new int[kept.length()];
    for (int i = 0; i < kept.length(); i++) points[i] = kept.charAt(i);
    return points;
  }

  @Override
  public boolean offloadCheckCapability() {
    return true;
  }

  @Override
  public long offloadGetVersion() {
    return TivroBridgeImpl.glueGetOffloadVersion();
  }

  @Override
  public void offloadNotifyStateChange(int state) {
    this.state = state;
    System.out.println("state " + state);
    if (state == OFFLOAD_READY) ready = true;
  }

  @Override
  public void offloadInitialize() {
    sessionAsked = true;
  }

  /** Arms the offload timer for `ms`, or cancels it with 0. */
  @Override
  public void offloadSetTimeout(int ms) {
    timerDue = ms > 0 ? System.currentTimeMillis() + ms : 0;
  }

  /** How long a loop may wait for messages, at most `limit` ms: until the armed timer is due. */
  long untilTimer(long limit) {
    long due = timerDue;
    return due == 0 ? limit : Math.max(0, Math.min(limit, due - System.currentTimeMillis()));
  }

  /**
   * When the armed timer is due at `now`, disarms it and tells the engine
   * its offload timer expired ("offload timer expired"); whether it was due.
   */
  boolean expireTimer(TivroBridgeImpl bridge, long now) {
    long due = timerDue;
    if (due == 0 || now < due) return false;
    timerDue = 0;
    System.out.println("offload timer expired");
    bridge.glueOffloadTimeout();
    return true;
  }

  /** Starts libostel on these callbacks, reports the render session and starts the offload. */
  TivroBridgeImpl startOffload() {
    TivroBridgeImpl bridge = new TivroBridgeImpl();
    bridge.onCreateNative();
    bridge.registerTivroCallbacksNative(this);
    bridge.glueMain(true, null, 0, 2);
    sessionAsked = false;
    bridge.glueOffloadEvent(EVENT_RENDER_SESSION_SUCCESS);
    bridge.glueOffloadEvent(EVENT_OFFLOAD_START);
    return bridge;
  }
}
