import android.os.SharedMemory;
import com.norvale.android.hathwick.ostel.TivroBridgeImpl;
import com.norvale.android.hathwick.ostel.TivroCallbacks;
import com.norvale.android.hathwick.ostel.TivroException;
import java.io.PrintWriter;
import java.io.StringWriter;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/** libostel's JNI bridge on the JVM. Argument: the group of checks to run. */
public class OstelJniTest {
  static int passed = 0;
  static int failed = 0;

  static void check(boolean ok, String what) {
    if (ok) {
      passed++;
    } else {
      failed++;
      System.out.println("FAILED: " + what);
    }
  }

  interface Body {
    void run() throws Exception;
  }

  // The message of the TivroException the body raises, or null.
  static String raised(Body body) throws Exception {
    try {
      body.run();
      return null;
    } catch (TivroException e) {
      return e.getMessage();
    }
  }

  static boolean raises(Body body, String text) throws Exception {
    String message = raised(body);
    if (message == null || !message.contains(text)) {
      System.out.println("  expected '" + text + "', got " + message);
      return false;
    }
    return true;
  }

  /** Records the up-calls of the engine. */
  static class Host extends TivroCallbacks {
    final List<String> calls = new ArrayList<>();

    @Override
    public void timerFunc(int delayMs, long deadlineMs) {
      calls.add("timerFunc " + delayMs + " " + deadlineMs);
    }

    @Override
    public void signalMainThread(long value) {
      calls.add("signalMainThread " + value);
    }
  }

  static Object defaultValue(Class<?> type) {
    if (type == int.class) return 0;
    if (type == long.class) return 0L;
    if (type == boolean.class) return false;
    if (type == float.class) return 0f;
    return null;
  }

  static void load() throws Exception {
    check(TivroBridgeImpl.getInt("EINVAL") == 22, "the library loads and its statics bind");
    // Every native binds, and on an object never created each raises and
    // returns its default result.
    TivroBridgeImpl never = new TivroBridgeImpl();
    int natives = 0;
    for (Method m : TivroBridgeImpl.class.getDeclaredMethods()) {
      if (!Modifier.isNative(m.getModifiers()) || Modifier.isStatic(m.getModifiers())) continue;
      if (m.getName().equals("onCreateNative")) continue;
      natives++;
      Object[] args = new Object[m.getParameterCount()];
      for (int i = 0; i < args.length; i++) args[i] = defaultValue(m.getParameterTypes()[i]);
      try {
        Object result = m.invoke(never, args);
        check(false, m.getName() + " returned " + result + " without raising");
      } catch (InvocationTargetException e) {
        Throwable cause = e.getCause();
        boolean ok = cause instanceof TivroException
            && cause.getMessage().equals("Tivro context does not exist for Tivro native call");
        check(ok, m.getName() + " on a never-created object: " + cause);
      }
    }
    check(natives == 118, "118 instance natives besides onCreateNative, found " + natives);

    TivroBridgeImpl bridge = new TivroBridgeImpl();
    bridge.onCreateNative();
    long first = bridge.nativeContext();
    check(first != 0, "onCreateNative stores the context");
    check(raises(bridge::onCreateNative, "Attempting to create a new Tivro context while one already exist"),
        "onCreateNative twice");
    check(bridge.nativeContext() == first, "the first context stays");
    check(bridge.onDestroyNative() == 0, "onDestroyNative");
    check(bridge.nativeContext() == 0, "the context is cleared");
    check(raises(bridge::onDestroyNative, "Tivro context does not exist"), "destroy twice");
  }

  static void missing() {
    try {
      new TivroBridgeImpl();
      check(false, "a host lacking a callbacks method loads the library");
    } catch (UnsatisfiedLinkError e) {
      check(true, "load refused");
    } catch (ExceptionInInitializerError e) {
      check(e.getCause() instanceof UnsatisfiedLinkError, "load refused: " + e.getCause());
    }
  }

  static TivroBridgeImpl started(Host host, String directory, long budget) {
    TivroBridgeImpl bridge = new TivroBridgeImpl();
    bridge.onCreateNative();
    bridge.registerTivroCallbacksNative(host);
    bridge.glueMain(false, directory, budget, 1);
    return bridge;
  }

  static void lifecycle() throws Exception {
    TivroBridgeImpl bridge = new TivroBridgeImpl();
    bridge.onCreateNative();
    check(raises(() -> bridge.glueMain(false, null, 0, 2), "Invalid argument"), "glueMain before callbacks");
    bridge.registerTivroCallbacksNative(new Host());
    check(raises(() -> bridge.registerTivroCallbacksNative(null), "Invalid argument"), "null callbacks");

    // Environment: the engine's own table.
    bridge.setEnv("LANG", "fi");
    check("fi".equals(bridge.getEnv("LANG", "x")), "getEnv of a set variable");
    check(bridge.hasEnv("LANG"), "hasEnv");
    String fallback = new String("fallback");
    check(bridge.getEnv("ABSENT", fallback) == fallback, "getEnv of an absent name returns the very default");
    check(raised(() -> bridge.getEnv(null, "x")) == null && bridge.getEnv(null, "x") == null,
        "getEnv(null) returns null without an exception");
    bridge.unsetEnv("NEVER_SET");
    bridge.unsetEnv("LANG");
    check(!bridge.hasEnv("LANG"), "unsetEnv");
    check(System.getenv("LANG") == null || !System.getenv("LANG").equals("fi"),
        "the process environment is left alone");
    check(raises(() -> bridge.setEnv(null, "v"), "Invalid argument"), "setEnv(null)");

    // Named constants.
    check(TivroBridgeImpl.getInt("GLUE_DEOFFLOAD_LOPOWER_ERROR") == 5, "GLUE_DEOFFLOAD_LOPOWER_ERROR");
    check(TivroBridgeImpl.getInt("GLUE_DEOFFLOAD_TIMEOUT_ERROR") == 6, "GLUE_DEOFFLOAD_TIMEOUT_ERROR");
    check(TivroBridgeImpl.getInt("GLUE_TOUCH_EVENT_HANDLED") == 900, "GLUE_TOUCH_EVENT_HANDLED");
    check(TivroBridgeImpl.getInt("pruliUndefined") == 0x80000000, "pruliUndefined");
    check(TivroBridgeImpl.getInt("NOT_A_CONSTANT") == -1, "an unlisted name");
    check(TivroBridgeImpl.getInt(null) == -1, "a null name");
    check(TivroBridgeImpl.getLong("pruliApplicationSignal") == 100, "pruliApplicationSignal");
    check(TivroBridgeImpl.getLong("pruliAutotestSignal") == 9, "pruliAutotestSignal");
    check(TivroBridgeImpl.getLong("pruliEightSignal") == -1, "an unlisted signal");

    // Shell commands: at most 12 integers and 12 strings.
    StringWriter text = new StringWriter();
    PrintWriter writer = new PrintWriter(text);
    check(raises(() -> bridge.glueHandleShellCommand(writer, "help", false, new int[13], new String[0]),
        "Invalid argument"), "13 integers");
    check(raises(() -> bridge.glueHandleShellCommand(writer, "help", false, new int[0], new String[13]),
        "Invalid argument"), "13 strings");
    check(raises(() -> bridge.exit(0, 3), "Invalid argument"), "exit of a null view");
    check(raises(bridge::glueDrawSnapshot, "No graphics device available"), "a snapshot while headless");
    check(bridge.onDestroyNative() == 0, "destroy");
  }

  static void cache() throws Exception {
    Host host = new Host();
    Path base = Files.createTempDirectory("ostel-cache");
    TivroBridgeImpl bridge = started(host, base + "/", -5);
    check(bridge.hasEnv("__tivro_checksum__") && bridge.getEnv("__tivro_checksum__", "").length() == 64,
        "glueMain with a directory sets the widget-set digest");
    bridge.onDestroyNative();
    TivroBridgeImpl plain = started(host, null, 0);
    check(!plain.hasEnv("__tivro_checksum__"), "without a directory, no digest variable");
    plain.onDestroyNative();
    Files.deleteIfExists(base);
  }

  /** A host whose up-call runs natives of another bridge object on the same thread. */
  static class NestingHost extends Host {
    TivroBridgeImpl other;

    @Override
    public void signalMainThread(long value) {
      super.signalMainThread(value);
      other.setEnv("NESTED", "other");
      other.setDebugTime(777);
    }
  }

  static void nested() throws Exception {
    NestingHost host = new NestingHost();
    TivroBridgeImpl outer = started(host, null, 0);
    host.other = started(new Host(), null, 0);
    outer.setDebugTime(5);
    outer.signalMainThread(0, 4);
    check(host.calls.contains("signalMainThread 4"), "the up-call ran");
    check(host.other.hasEnv("NESTED") && host.other.getDebugTime() == 777, "the nested natives ran on their object");
    check(!outer.hasEnv("NESTED") && outer.getDebugTime() == 5, "the outer object keeps its own context");
    host.other.onDestroyNative();
    outer.onDestroyNative();
  }

  static void time() throws Exception {
    Host host = new Host();
    TivroBridgeImpl bridge = started(host, null, 0);
    bridge.setDebugTime(100);
    check(bridge.getDebugTime() == 100, "debug time");
    check(raises(() -> bridge.glueSetTaskTestTime(0), "Invalid argument"), "test time 0");
    bridge.glueSetTaskTestTime(1);
    bridge.glueResetTaskTestTime();
    check(bridge.glueTouchEvent(0, 3, 7, 8) == 0, "touch type 3 is ignored");
    bridge.signalMainThread(0, 4);
    check(host.calls.contains("signalMainThread 4"), "signalMainThread with a zero view: " + host.calls);
    bridge.onDestroyNative();
  }

  /** A host that names the initial views. */
  static class AppHost extends Host {
    final String[] views;

    AppHost(String... views) {
      this.views = views;
    }

    @Override
    public String[] getInitialViews(int count, int bytes) {
      calls.add("getInitialViews " + count + " " + bytes);
      return views;
    }

    @Override
    public void applicationStart(long view) {
      calls.add("applicationStart " + (view != 0));
    }

    long loaded = 0;

    @Override
    public void applicationCallback(long view, long element, String event, long x, long y, long z) {
      if ("load".equals(event) && loaded == 0) loaded = view;
    }
  }

  static String startApp(AppHost host) throws Exception {
    TivroBridgeImpl bridge = new TivroBridgeImpl();
    bridge.onCreateNative();
    bridge.registerTivroCallbacksNative(host);
    String message = raised(() -> bridge.glueMain(false, null, 0, 1));
    bridge.onDestroyNative();
    return message;
  }

  static void app() throws Exception {
    String name127 = "v".repeat(127);
    Object[][] cases = {
      // views, the exception glueMain raises (null: none), whether the app starts
      {new String[] {"face.xml"}, null, true},
      {new String[] {"a.xml", null, name127}, null, true},
      {new String[0], null, false},
      {new String[] {"a", "b", "c", "d"}, "Error 75", false},
      {new String[] {"v".repeat(128)}, "Error 75", false},
      {new String[] {""}, "Error 22", false},
      {null, "Error 22", false},
    };
    for (Object[] c : cases) {
      String[] views = (String[]) c[0];
      AppHost host = new AppHost(views);
      String message = startApp(host);
      String what = views == null ? "null" : views.length + " views";
      String expected = (String) c[1];
      check(expected == null ? message == null : message != null && message.contains(expected),
          what + ": raised " + message + ", expected " + expected);
      check(host.calls.contains("getInitialViews 3 127"), what + ": getInitialViews (3, 127)");
      check(host.calls.contains("applicationStart true") == (Boolean) c[2],
          what + ": applicationStart " + host.calls);
    }
  }

  static void initial() throws Exception {
    // The face the host names is the engine's first view: read at start-up,
    // it receives "load".
    Path face = Files.createTempFile("ostel-initial", ".svgml");
    Files.writeString(face, "<svg id='face'><rect id='r' width='10' height='10'/></svg>");
    AppHost host = new AppHost(face.toString());
    TivroBridgeImpl bridge = new TivroBridgeImpl();
    bridge.onCreateNative();
    bridge.registerTivroCallbacksNative(host);
    check(raised(() -> bridge.glueMain(false, null, 0, 2)) == null, "glueMain");
    check(host.loaded != 0, "the initial view was loaded: " + host.calls);
    if (host.loaded != 0) {
      check(face.toString().equals(bridge.getViewHref(host.loaded)), "its path: " + bridge.getViewHref(host.loaded));
      check(bridge.getElementById(host.loaded, 0, "r", null) != 0, "its document was read");
    }
    bridge.onDestroyNative();
    Files.deleteIfExists(face);
  }

  static void views() throws Exception {
    Host host = new Host();
    TivroBridgeImpl bridge = started(host, null, 0);
    // The checks below refuse their arguments before the view is used: no
    // view is loaded by this host, so a stand-in address is passed.
    long view = 1;
    check(raises(() -> bridge.getTroveValue(view, null), "String parameter must not be null"), "a null name");
    check(raises(() -> bridge.getTroveValue(0, "a"), "Invalid argument"), "a null view");
    check(raises(() -> bridge.setTroveValue(view, "a", null, 0), "Invalid argument"), "a null value");

    // Widget data: 33 pairs and unequal arrays are refused; kind 105 does
    // nothing at all.
    String[] keys = new String[33];
    String[] values = new String[33];
    java.util.Arrays.fill(keys, "text");
    java.util.Arrays.fill(values, "x");
    check(raises(() -> bridge.setData(view, 5, 104, keys, values), "Invalid argument"), "33 pairs");
    check(raises(() -> bridge.setData(view, 5, 104, new String[0], new String[0]), "Invalid argument"), "no pairs");
    check(raises(() -> bridge.setData(view, 5, 104, new String[] {"a"}, new String[0]), "Invalid argument"),
        "arrays of unequal length");
    check(raised(() -> bridge.setData(view, 5, 105, new String[] {"a"}, new String[] {"b"})) == null,
        "kind 105 does nothing");
    check(raises(() -> bridge.setData(0, 5, 104, new String[] {"a"}, new String[] {"b"}), "Invalid argument"),
        "a null view");

    // Custom events: a number outside 224-255 empties the list; 32 names
    // keep the old one.
    bridge.setCustomEvents(new String[] {"ping", "pong"}, new int[] {224, 255});
    String[] many = new String[32];
    int[] numbers = new int[32];
    for (int i = 0; i < 32; i++) {
      many[i] = "e" + i;
      numbers[i] = 224 + i;
    }
    check(raises(() -> bridge.setCustomEvents(many, numbers), "Invalid argument"), "32 custom events");
    check(raises(() -> bridge.setCustomEvents(new String[] {"low"}, new int[] {223}), "Invalid argument"), "223");
    check(raises(() -> bridge.setCustomEvents(new String[] {"high"}, new int[] {256}), "Invalid argument"), "256");
    check(raises(() -> bridge.setCustomEvents(new String[] {""}, new int[] {230}), "Invalid argument"),
        "an empty name");
    check(raised(() -> bridge.setCustomEvents(new String[0], new int[0])) == null, "an empty list");
    check(raises(() -> bridge.setCustomEvents(new String[] {"a"}, new int[0]), "Invalid argument"),
        "unequal lengths");
    check(raised(() -> bridge.setCustomColors(new String[] {"brand"}, new int[] {0xFF8000})) == null,
        "a custom colour");

    // Timed strings read count elements of every array: a count beyond
    // any of them is refused.
    check(raises(() -> bridge.loadTimedStrings(view, "t.bin", new String[] {"a", "b"}, new long[] {0, 5},
        new long[] {10}, 2), "Invalid argument"), "a count beyond an array");
    check(raises(() -> bridge.loadTimedStrings(view, "t.bin", new String[] {"a"}, new long[] {0}, new long[] {1}, 0),
        "Invalid argument"), "count 0");
    check(raises(() -> bridge.loadTimedStrings(view, null, new String[] {"a"}, new long[] {0}, new long[] {1}, 1),
        "String parameter must not be null"), "a null href");
    check(raises(() -> bridge.animateWidget(view, 5, 0, false), "String parameter must not be null"), "event 0");
    check(raises(() -> bridge.animateWidget(view, 5, 0x80000000, false), "Animate widget failed"),
        "the undefined event");
    check(raises(() -> bridge.closeView(0), "Invalid argument"), "closeView of no view");
    bridge.onDestroyNative();
  }

  static void offload() throws Exception {
    // The static natives work before any bridge object exists.
    check(TivroBridgeImpl.glueGetOffloadVersion() == 0x00150014L, "offload version");
    check(TivroBridgeImpl.getPipeVersion() == 0x0014008C, "pipe version");
    check(TivroBridgeImpl.isOffloadV3Compatible(), "offload v3");

    Host host = new Host();
    TivroBridgeImpl bridge = started(host, null, 0);
    try (SharedMemory memory = SharedMemory.create("ostel", 3)) {
      memory.mapReadWrite().put(new byte[] {1, 2, 3});
      for (int i = 0; i < 2; i++) {
        byte[] mapped = bridge.testSharedMemoryMapping(memory);
        check(java.util.Arrays.equals(mapped, new byte[] {1, 2, 3}),
            "testSharedMemoryMapping returns 1, 2, 3: " + java.util.Arrays.toString(mapped));
      }
    }
    try (SharedMemory empty = SharedMemory.create("ostel-empty", 0)) {
      check(raises(() -> bridge.testSharedMemoryMapping(empty), "Invalid shared memory size"),
          "a region of size 0 is refused");
    }
    check(raises(() -> bridge.testSharedMemoryMapping(null), "Error 22"), "a null region");
    // Without a message pipe the message is dropped, nothing is raised.
    check(raised(() -> bridge.glueHandleTivroMessage(new byte[4], 400)) == null, "no pipe");
    check(bridge.setTaskOffloadEnabled(true) == 0, "setTaskOffloadEnabled");
    bridge.pipeTimeout();
    bridge.onDestroyNative();
  }

  /** A face host whose offload messages all leave and whose peer never answers. */
  static final class SilentPeerHost extends FaceOffloadCallbacks {
    final List<Integer> states = new ArrayList<>();

    SilentPeerHost(String face) {
      super(face);
    }

    @Override
    public int offloadSendMessage(byte[] header, byte[] payload) {
      return header.length + payload.length;
    }

    @Override
    public void offloadNotifyStateChange(int state) {
      super.offloadNotifyStateChange(state);
      states.add(state);
    }
  }

  static void timer() throws Exception {
    // The engine arms the host's offload timer when it starts the offload and
    // the host's loop expires it at its time: a peer that never answers ends
    // the offload.
    Path face = Files.createTempFile("ostel-timer", ".svgml");
    Files.writeString(face, "<svg id='face' width='480' height='480'><rect id='r' width='10' height='10'/></svg>");
    SilentPeerHost host = new SilentPeerHost(face.toString());
    long before = System.currentTimeMillis();
    TivroBridgeImpl bridge = host.startOffload();
    long due = host.timerDue;
    check(due >= before + 15_000 && due <= System.currentTimeMillis() + 15_000,
        "armed for the transfer's 15 s: " + (due - before) + " " + host.states);
    check(host.untilTimer(60_000) <= 15_000, "the loop waits no longer than the timer");
    check(!host.expireTimer(bridge, due - 1), "not due before its time");
    int waiting = host.state;
    check(host.expireTimer(bridge, due), "due at its time");
    check(host.state != waiting && host.states.contains(2),
        "the expired transfer is an offload error: " + host.states);
    check(host.states.lastIndexOf(3) > host.states.indexOf(2), "then it initializes again: " + host.states);
    check(host.timerDue >= System.currentTimeMillis() + 55_000,
        "with the timer armed for the render session's 60 s: " + (host.timerDue - System.currentTimeMillis()));
    check(!host.ready, "never ready");
    bridge.onDestroyNative();
    Files.delete(face);
  }

  static void missingFont() throws Exception {
    // A text in a font the face lacks is laid out in the system's fonts: the
    // layout ahead of the push says so and raises nothing, and the push goes
    // on with the text.
    Path face = Files.createTempFile("ostel-font", ".svgml");
    Files.writeString(face, "<svg id='face' width='480' height='480'><text id='t' x='10' y='50' "
        + "font-family='Missing' font-size='20'>10:08</text></svg>");
    SilentPeerHost host = new SilentPeerHost(face.toString());
    TivroBridgeImpl[] bridge = new TivroBridgeImpl[1];
    String message = raised(() -> bridge[0] = host.startOffload());
    check(message == null, "the offload start raises nothing: " + message);
    check(host.state == 7, "the push reached the offload start: " + host.states);
    if (bridge[0] != null) bridge[0].onDestroyNative();
    Files.delete(face);
  }

  public static void main(String[] args) throws Exception {
    switch (args.length > 0 ? args[0] : "") {
      case "load":
        load();
        break;
      case "missing":
        missing();
        break;
      case "lifecycle":
        lifecycle();
        break;
      case "cache":
        cache();
        break;
      case "app":
        app();
        break;
      case "offload":
        offload();
        break;
      case "views":
        views();
        break;
      case "initial":
        initial();
        break;
      case "nested":
        nested();
        break;
      case "time":
        time();
        break;
      case "timer":
        timer();
        break;
      case "missing_font":
        missingFont();
        break;
      default:
        check(false, "unknown group");
    }
    System.out.println(passed + " passed, " + failed + " failed");
    System.exit(failed == 0 && passed > 0 ? 0 : 1);
  }
}
