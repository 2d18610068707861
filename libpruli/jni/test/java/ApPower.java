import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * When the simulated watch's application processor sleeps and wakes, as the
 * face host follows it: the control file "run/ap_power" under the
 * simulation root (VEK_SIM_ROOT) asks for "sleep" or "wake" (a newline
 * allowed) each time it is written; the AP also goes to sleep once it has
 * been idle (no touch, no turn of the side button) for the idle time, and a
 * touch or the side button wakes it. Sleep hands the face and the panel to
 * the MCU, wake takes them back (WatchFaceHost does both).
 *
 * <p>The decisions take the time from their caller, so that a test drives
 * the clock; the face host gives them System.currentTimeMillis().
 */
final class ApPower {
  static final String CONTROL = "run/ap_power";
  /** After a failed change the control file's word is tried again this much later. */
  static final long RETRY_MS = 1000;

  private final Path control;
  private final long idleMs;
  private boolean asleep = false;
  private long lastActivity;
  // The control file as last acted on (its word and when it was written),
  // so that each write is one request, also the same word again.
  private String lastWrite = null;
  private long retryAt = 0;
  private String pendingWord = null;
  private boolean requested = false;
  private String reason = "";
  // A touch, the side button or a "wake" written since takeWoken last
  // looked, also while the AP was awake.
  private boolean woken = false;

  /** Follows `control`; `idleMs` 0: no idle time-out. */
  ApPower(Path control, long idleMs, long now) {
    this.control = control;
    this.idleMs = idleMs;
    this.lastActivity = now;
  }

  /** The watch's control file under VEK_SIM_ROOT. */
  static ApPower forTheWatch(long idleMs, long now) {
    String root = System.getenv("VEK_SIM_ROOT");
    return new ApPower(Paths.get(root != null ? root : "/", CONTROL), idleMs, now);
  }

  boolean asleep() {
    return asleep;
  }

  /** The control file's new request, if it was written since the last look: "sleep", "wake", or null. */
  private String newRequest() {
    String text;
    String write;
    try {
      text = new String(Files.readAllBytes(control), StandardCharsets.US_ASCII).trim();
      write = text + "@" + Files.getLastModifiedTime(control).toMillis() + "/" + Files.size(control);
    } catch (IOException e) {
      return null;  // no control file: nothing asked
    }
    if (write.equals(lastWrite)) return null;
    lastWrite = write;
    if (text.equals("sleep") || text.equals("wake")) return text;
    if (!text.isEmpty()) System.out.println("ap power: \"" + text + "\" is neither sleep nor wake");
    return null;
  }

  /** Why the last change {@link #next} asked for was asked: "control", "idle" or "input". */
  String reason() {
    return reason;
  }

  /**
   * What the AP does at `now`: TRUE to go to sleep, FALSE to wake, null to
   * stay as it is. `input`: a touch or the side button came since the last
   * call. The caller reports whether it made the change with {@link #changed}.
   */
  Boolean next(long now, boolean input) {
    if (input) {
      lastActivity = now;
      woken = true;
    }
    String word = newRequest();
    if (word != null) pendingWord = word;
    if ("wake".equals(word)) woken = true;
    if (pendingWord != null && now >= retryAt) {
      String asked = pendingWord;
      pendingWord = null;
      if (asked.equals("wake")) lastActivity = now;
      if (asked.equals("sleep") != asleep) return ask(asked.equals("sleep"), "control");
    }
    if (asleep && input) return ask(false, "input");
    if (!asleep && idleMs > 0 && now - lastActivity >= idleMs) return ask(true, "idle");
    return null;
  }

  /**
   * Whether someone woke the watch since the last call: a touch, the side
   * button or a "wake" written to the control file, also while the AP was
   * awake already (then {@link #next} changes nothing).
   */
  boolean takeWoken() {
    boolean was = woken;
    woken = false;
    return was;
  }

  private Boolean ask(boolean sleep, String why) {
    requested = sleep;
    reason = why;
    return sleep;
  }

  /**
   * Whether the change {@link #next} asked for was made at `now`. A failed
   * change the control file asked for is tried again after
   * {@link #RETRY_MS}; one of the idle time-out after another idle time.
   */
  void changed(boolean done, long now) {
    lastActivity = now;
    if (done) {
      asleep = requested;
    } else if (reason.equals("control")) {
      pendingWord = requested ? "sleep" : "wake";
      retryAt = now + RETRY_MS;
    }
  }
}
