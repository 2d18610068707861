import com.norvale.android.hathwick.ostel.TivroBridgeImpl;
import com.norvale.android.hathwick.ostel.TivroResource;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * The watch-face service's part on the JVM: libostel runs the face its
 * initial views name, and the face host asks display_offload_service for an
 * Ostel render session and offloads the face through it to the MCU's
 * engine, as a watch face does when the watch goes to low power.
 *
 * <p>{@code WatchFaceHost <face> [--size <px>] [--hold [--sleep-after <s>]] [--framebuffer <png> [--at <ms>]]}: opens
 * session 11 (z-order 1, the watch's screen: 480 x 480, or --size's side on
 * a board with another screen; asked again each second while the MCU
 * has none to give, for 60 s, with --hold 10 minutes) and selects it, starts the engine and
 * its offload, and carries the engine's messages to the session and the
 * session's back until the engine reports state 9 (OffloadReady). With
 * --framebuffer it then gives the panel to the MCU (low-power display
 * control), lets it draw low-power updates and reads the panel back through
 * the service into the PNG file between updates, until the MCU has drawn on
 * it (at most 30 s; with --at the first updates last until that many ms
 * after the offload got ready, so that the face's animations have run at
 * least that long on the MCU), and gives the panel back; with --hold it keeps carrying messages until it is stopped (the
 * simulated watch's face), also when the offload failed: the face stays on
 * the AP, and the offload is tried again at the first sleep after the watch
 * was woken (a touch, the side button, "wake"). Prints "session 11 opened", one "state
 * N" line per state the engine reports, "offload ready", "low power",
 * "framebuffer written" and "session closed" ("offload timer expired" when the
 * engine's offload timer runs out, "offload failed (reason N): ..." once
 * when an offload fails); exit status 0 when the offload got ready
 * within 60 s (and the framebuffer was written).
 *
 * <p>The face's own resources (its fonts among them) come from the
 * "Resources" folder beside the face, under the simulated watch's root
 * (VEK_SIM_ROOT), as a watch face's package carries them; the engine loads
 * the face's fonts from "./Resources/fonts", so the host runs in the face's
 * folder.
 */
public class WatchFaceHost {
  static final int SESSION = 11;
  // The first board's screen; --size gives another board's.
  static final int DEFAULT_SIZE = 480;
  static final int MAX_SIZE = 1024;
  static final long LIMIT_MS = 60_000;
  static final long OPEN_LIMIT_HOLD_MS = 600_000;
  // One offload step (a push and its answer) on the way to sleep or back.
  static final long STEP_LIMIT_MS = 15_000;
  // How long a wake waits for the MCU's engine to hand the face back by
  // itself before it asks for it.
  static final long HAND_BACK_WAIT_MS = 3_000;
  // How often the face is drawn on the AP's screen (and the input looked at).
  static final long FRAME_MS = 100;

  /** The engine's up-calls: the initial view, the offload link to the session. */
  static final class Host extends FaceOffloadCallbacks {
    int sent = 0;
    /** The face's view, once it loaded. */
    long view = 0;
    TivroBridgeImpl bridge = null;
    ApHealth health = null;
    // The signals the engine asked to have delivered on the host's main
    // thread (this loop's, while the AP is awake), at most a few between
    // two passes of the loop.
    final java.util.ArrayDeque<Long> signals = new java.util.ArrayDeque<>();
    static final int MAX_SIGNALS = 64;
    boolean dropped = false;
    /**
     * The offload failed (the engine went to OffloadError, after a push
     * that failed or a peer that did not answer in time): the face stays on
     * the AP, said once, and the offload is tried again only at a sleep
     * after the watch was woken.
     */
    boolean offloadFailed = false;
    /** Why the engine last aborted an offload transition (its abort reason). */
    int abortReason = 0;
    /** A sleep refused for the failed offload was said (once per failure). */
    boolean refusalSaid = false;

    Host(String face) {
      super(face);
    }

    @Override
    public void offloadTransitionAbort(int reason) {
      if (abortReason == 0) abortReason = reason;
    }

    @Override
    public void offloadNotifyStateChange(int state) {
      super.offloadNotifyStateChange(state);
      if (state == OFFLOAD_ERROR && !offloadFailed) {
        offloadFailed = true;
        refusalSaid = false;
        System.out.println("offload failed (reason " + abortReason
            + "): the face stays on the AP; the offload is tried again at a sleep after a wake");
        abortReason = 0;
      }
    }

    /** Someone woke the watch: a failed offload may be tried again. */
    void woken() {
      if (offloadFailed) System.out.println("offload: tried again at the next sleep");
      offloadFailed = false;
    }

    /** A file of the face's package resources ("fonts/Sans.ttf" for "./Resources/fonts/Sans.ttf"): its bytes, or null. */
    @Override
    public TivroResource getTivroResource(String name) {
      final String prefix = "./Resources/";
      if (name == null) return null;
      String relative = name.startsWith(prefix) ? name.substring(prefix.length()) : name;
      for (String segment : relative.split("[/\\\\]")) {
        if (segment.equals("..") || segment.isEmpty()) return null;
      }
      String root = System.getenv("VEK_SIM_ROOT");
      Path folder = Paths.get(face).getParent();
      if (folder == null) return null;
      Path file = Paths.get(root != null ? root : "/", folder.toString(), "Resources", relative);
      try {
        return new TivroResource(0, Files.readAllBytes(file));
      } catch (IOException e) {
        return null;
      }
    }

    @Override
    public void applicationCallback(long view, long element, String event, long x, long y, long z) {
      if ("load".equals(event) && this.view == 0) this.view = view;
      if ("signal".equals(event) && view == this.view && health != null) health.write(bridge, view);
    }

    @Override
    public void signalMainThread(long value) {
      if (signals.size() < MAX_SIGNALS) {
        signals.add(value);
      } else if (!dropped) {
        dropped = true;
        System.out.println("signal queue full: signals dropped");
      }
    }

    /** Delivers the signals the engine asked for (those it asks for meanwhile too). */
    void deliverSignals() {
      for (int i = 0; i < MAX_SIGNALS && !signals.isEmpty(); i++) bridge.glueSignalEvent(signals.poll());
    }

    /**
     * The live data the face does not show yet, written through the
     * engine's event loop (the face's signal callback), and the trove's
     * change signal that follows.
     */
    void showLiveData() {
      if (view != 0 && health != null && health.changed()) bridge.signalMainThread(view, ApHealth.SIGNAL);
      deliverSignals();
    }

    @Override
    public int offloadSendMessage(byte[] header, byte[] payload) {
      int result = DisplayOffloadClient.send(header, payload);
      if (result < 0) {
        System.out.println("session send failed");
        return -32;
      }
      sent++;
      return result;
    }
  }

  /** Hands the session's messages to the engine for at most `ms`; false when the time ran out. */
  static boolean carry(TivroBridgeImpl bridge, Host host, long ms, boolean untilReady) {
    long deadline = System.currentTimeMillis() + ms;
    while (!untilReady || (!host.ready && !host.offloadFailed)) {
      long left = deadline - System.currentTimeMillis();
      if (left <= 0) return false;
      byte[][] message = DisplayOffloadClient.receive(Math.max(1, host.untilTimer(Math.min(left, 200))));
      if (message != null) bridge.glueOffloadReceiveMessage(message[0], message[1]);
      host.expireTimer(bridge, System.currentTimeMillis());
    }
    return true;
  }

  /** Carries messages until the engine is in `state`, at most `ms`; whether it got there. */
  static boolean carryUntilState(TivroBridgeImpl bridge, Host host, int state, long ms) {
    long deadline = System.currentTimeMillis() + ms;
    while (host.state != state) {
      long left = deadline - System.currentTimeMillis();
      if (left <= 0) return false;
      carry(bridge, host, Math.min(left, 50), false);
    }
    return true;
  }

  /**
   * The AP goes to sleep: the face's offload is finalized (started anew
   * first after a wake), the MCU takes the panel and draws the face, and
   * the engine is told the face is offloaded. False, with the reason
   * printed, when a step failed (the AP stays awake).
   */
  static boolean sleep(TivroBridgeImpl bridge, Host host) {
    if (host.offloadFailed) {
      if (!host.refusalSaid) System.out.println("ap sleep: the offload failed; the AP stays awake until it is woken");
      host.refusalSaid = true;
      return false;
    }
    if (host.state == Host.DEOFFLOADED) {
      bridge.glueOffloadEvent(Host.EVENT_OFFLOAD_START);
      carryUntilState(bridge, host, Host.OFFLOAD_READY, STEP_LIMIT_MS);
    }
    if (host.state == Host.OFFLOAD_READY) {
      bridge.glueOffloadEvent(Host.EVENT_OFFLOAD_FINALIZE);
      carryUntilState(bridge, host, Host.OFFLOAD_FINALIZE_READY, STEP_LIMIT_MS);
    }
    // Offloaded already (a sleep whose panel hand-over failed after the
    // engine was told): the panel is all that is left to hand over.
    if (host.state != Host.OFFLOAD_FINALIZE_READY && host.state != Host.OFFLOADED) {
      System.out.println("ap sleep: the offload is not finalized (state " + host.state + ")");
      return false;
    }
    if (!DisplayOffloadClient.lowPower() || !DisplayOffloadClient.updates(true)) {
      System.out.println("ap sleep: the MCU did not take the panel");
      return false;
    }
    if (host.state == Host.OFFLOAD_FINALIZE_READY) bridge.glueOffloadEvent(Host.EVENT_OFFLOADED);
    return true;
  }

  /**
   * The AP wakes: the MCU's updates end and its engine hands the face back
   * (ready to interactive; asked for with a de-offload request when it
   * does not come), the de-offload is finalized, the panel comes
   * back and the engine is told the face is de-offloaded.
   */
  static boolean wake(TivroBridgeImpl bridge, Host host) {
    boolean ended = DisplayOffloadClient.updates(false);
    if (!ended) System.out.println("ap wake: updates did not end");
    if (host.state == Host.OFFLOADED) carryUntilState(bridge, host, Host.DEOFFLOAD_PREPARE, HAND_BACK_WAIT_MS);
    if (host.state == Host.DEOFFLOAD_PREPARE) {
      bridge.glueOffloadEvent(Host.EVENT_DEOFFLOAD_FINALIZE);
    } else if (host.state == Host.OFFLOADED) {
      // The MCU's engine did not hand the face back by itself: it is asked
      // for it (de-offload request), and hands it back in answer.
      bridge.glueOffloadEvent(Host.EVENT_DEOFFLOAD_FINALIZE);
      carryUntilState(bridge, host, Host.DEOFFLOAD_READY, STEP_LIMIT_MS);
    }
    boolean back = DisplayOffloadClient.interactive();
    if (!back) System.out.println("ap wake: the panel was not given back");
    if (host.state == Host.DEOFFLOAD_READY) {
      bridge.glueOffloadEvent(Host.EVENT_DEOFFLOADED);
    } else {
      System.out.println("ap wake: the face did not come back (state " + host.state + ")");
    }
    return back;
  }

  /**
   * The simulated watch's face until the process is stopped: follows the
   * AP's sleep and wake and draws the face while the AP is awake.
   */
  static void hold(TivroBridgeImpl bridge, Host host, ApScreen screen, long idleMs) {
    boolean input = ApInput.open();
    if (!input) System.out.println("no input: the side button and touches do not wake the AP");
    ApPower power = ApPower.forTheWatch(idleMs, System.currentTimeMillis());
    host.bridge = bridge;
    host.health = new ApHealth();
    ApHealth.start();
    for (;;) {
      carry(bridge, host, FRAME_MS, false);
      // After an offload error the engine starts again and asks for a
      // render session: the host's session is still open.
      if (host.sessionAsked && host.state == Host.INITIALIZE) {
        host.sessionAsked = false;
        System.out.println("offload started again");
        bridge.glueOffloadEvent(Host.EVENT_RENDER_SESSION_SUCCESS);
      }
      boolean touched = input && ApInput.poll() > 0;
      long now = System.currentTimeMillis();
      Boolean change = power.next(now, touched);
      if (power.takeWoken()) host.woken();
      if (change != null) {
        boolean done = change ? sleep(bridge, host) : wake(bridge, host);
        power.changed(done, System.currentTimeMillis());
        if (done) System.out.println((change ? "ap sleep (" : "ap wake (") + power.reason() + ")");
        System.out.flush();
      }
      if (!power.asleep()) {
        host.showLiveData();
        if (screen != null) screen.draw();
      }
    }
  }

  /** Whether the PNG file shows anything but black. */
  static boolean drawn(String png) {
    try {
      java.awt.image.BufferedImage image = javax.imageio.ImageIO.read(new java.io.File(png));
      if (image == null) return false;
      for (int y = 0; y < image.getHeight(); y++) {
        for (int x = 0; x < image.getWidth(); x++) {
          if ((image.getRGB(x, y) & 0xFFFFFF) != 0) return true;
        }
      }
    } catch (java.io.IOException e) {
      System.out.println("framebuffer unreadable: " + e.getMessage());
    }
    return false;
  }

  /**
   * Gives the panel to the MCU, lets it draw low-power updates, and reads its
   * framebuffer back between updates until the MCU has drawn the face (at
   * most 30 s); then gives the panel back. The first updates last until
   * `atMs` after `readyAt` at least, so that the face's animations have run
   * that long on the MCU when its frame is read.
   */
  static boolean showOnThePanel(TivroBridgeImpl bridge, Host host, String png, long readyAt, long atMs) {
    if (!DisplayOffloadClient.lowPower()) return false;
    System.out.println("low power");
    boolean shown = false;
    long deadline = System.currentTimeMillis() + 30_000;
    while (!shown && System.currentTimeMillis() < deadline && DisplayOffloadClient.updates(true)) {
      // A few frames at 60 Hz, and on until the face's time.
      carry(bridge, host, Math.max(300, readyAt + atMs - System.currentTimeMillis()), false);
      if (!DisplayOffloadClient.updates(false)) break;
      shown = DisplayOffloadClient.framebuffer(png) && drawn(png);
    }
    if (!DisplayOffloadClient.interactive()) System.out.println("panel not given back");
    return shown;
  }

  static int run(String face, int size, boolean hold, long idleMs, String framebuffer, long atMs)
      throws Exception {
    // The MCU's renderer may not be up yet (the watch is booting): ask again
    // until the session opens.
    long openDeadline = System.currentTimeMillis() + (hold ? OPEN_LIMIT_HOLD_MS : LIMIT_MS);
    boolean opened = DisplayOffloadClient.open(SESSION, DisplayOffloadClient.RENDERER_OSTEL, 1, size);
    while (!opened && System.currentTimeMillis() < openDeadline) {
      Thread.sleep(1000);
      opened = DisplayOffloadClient.open(SESSION, DisplayOffloadClient.RENDERER_OSTEL, 1, size);
    }
    if (!opened) {
      System.out.println("no render session");
      return 1;
    }
    System.out.println("session " + SESSION + " opened");
    if (!DisplayOffloadClient.select(SESSION)) System.out.println("session not selected");
    Host host = new Host(face);
    // The AP's screen: the engine draws on a surface of the host's.
    boolean surface = hold && ApScreen.open(size);
    if (hold && !surface) System.out.println("no GL surface: the AP's screen is not drawn");
    TivroBridgeImpl bridge = host.startOffload();
    ApScreen screen = surface ? new ApScreen(bridge, size) : null;
    carry(bridge, host, LIMIT_MS, true);
    long readyAt = System.currentTimeMillis();
    System.out.println(host.ready ? "offload ready" : "no offload: state " + host.state);
    System.out.flush();
    boolean written = true;
    if (host.ready && framebuffer != null) {
      written = showOnThePanel(bridge, host, framebuffer, readyAt, atMs);
      System.out.println(written ? "framebuffer written" : "no framebuffer");
    }
    // The watch's face host stays up when the offload failed: the face is
    // drawn on the AP, and a sleep after a wake tries the offload again.
    if (hold) hold(bridge, host, screen, idleMs);
    bridge.onDestroyNative();
    DisplayOffloadClient.close();
    System.out.println("session closed");
    System.out.flush();
    return host.ready && written ? 0 : 1;
  }

  public static void main(String[] args) throws Exception {
    String face = null;
    String framebuffer = null;
    boolean hold = false;
    long atMs = 0;
    long idleMs = 0;
    int size = DEFAULT_SIZE;
    for (int i = 0; i < args.length; i++) {
      if (args[i].equals("--hold")) {
        hold = true;
      } else if (args[i].equals("--framebuffer") && i + 1 < args.length) {
        framebuffer = args[++i];
      } else if (args[i].equals("--sleep-after") && i + 1 < args.length && args[i + 1].matches("[0-9]{1,6}")) {
        idleMs = Long.parseLong(args[++i]) * 1000;
      } else if (args[i].equals("--size") && i + 1 < args.length && args[i + 1].matches("[1-9][0-9]{0,3}")
          && Integer.parseInt(args[i + 1]) <= MAX_SIZE) {
        size = Integer.parseInt(args[++i]);
      } else if (args[i].equals("--at") && i + 1 < args.length && args[i + 1].matches("[0-9]{1,9}")) {
        atMs = Long.parseLong(args[++i]);
      } else if (face == null && !args[i].startsWith("--")) {
        face = args[i];
      } else {
        face = null;
        break;
      }
    }
    if (face == null) {
      System.out.println("usage: WatchFaceHost <face> [--size <px>] [--hold [--sleep-after <s>]] [--framebuffer <png> [--at <ms>]]");
      System.exit(2);
    }
    System.exit(run(face, size, hold, idleMs, framebuffer, atMs));
  }
}
