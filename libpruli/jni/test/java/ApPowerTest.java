import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.FileTime;

/**
 * The AP's sleep and wake decisions (ApPower) on a clock the test moves:
 * the idle time-out, a touch or the side button waking the AP, and the
 * control file's requests, one per write. Prints "N passed, N failed";
 * exit status 0 when nothing failed.
 */
public class ApPowerTest {
  // The JNI tests' count of checks.
  static void check(boolean ok, String what) {
    OstelJniTest.check(ok, what);
  }

  // Each write its own modification time, as a person's writes seconds apart.
  static long written = 1_000_000;

  static void write(Path control, String text) throws Exception {
    Files.write(control, text.getBytes(StandardCharsets.US_ASCII));
    written += 1000;
    Files.setLastModifiedTime(control, FileTime.fromMillis(written));
  }

  static void idleTimeOut(Path folder) throws Exception {
    ApPower power = new ApPower(folder.resolve("none"), 15_000, 0);
    check(power.next(14_999, false) == null, "awake before the idle time");
    // A touch at 10 s: the idle time counts from there.
    check(power.next(10_000, true) == null, "a touch while awake changes nothing");
    check(power.next(24_999, false) == null, "the idle time counts from the last touch");
    check(Boolean.TRUE.equals(power.next(25_000, false)) && power.reason().equals("idle"), "asleep after the idle time");
    power.changed(true, 25_000);
    check(power.asleep(), "asleep once done");
    check(power.next(100_000, false) == null, "asleep until an input");
    check(Boolean.FALSE.equals(power.next(100_001, true)) && power.reason().equals("input"), "a touch wakes it");
    power.changed(true, 100_001);
    check(!power.asleep(), "awake once done");
    check(power.next(115_000, false) == null, "the idle time counts from the wake");
    check(Boolean.TRUE.equals(power.next(115_001, false)), "asleep again after the idle time");
    // The MCU did not take the panel: tried again after another idle time.
    power.changed(false, 115_001);
    check(!power.asleep() && power.next(130_000, false) == null, "a failed sleep waits another idle time");
    check(Boolean.TRUE.equals(power.next(130_001, false)), "then tries again");
  }

  static void noTimeOut(Path folder) {
    ApPower power = new ApPower(folder.resolve("none"), 0, 0);
    check(power.next(Long.MAX_VALUE / 2, false) == null, "without an idle time the AP stays awake");
  }

  static void controlFile(Path folder) throws Exception {
    Path control = folder.resolve("ap_power");
    ApPower power = new ApPower(control, 0, 0);
    check(power.next(1, false) == null, "no control file: nothing asked");
    write(control, "sleep\n");
    check(Boolean.TRUE.equals(power.next(2, false)) && power.reason().equals("control"), "the file asks for sleep");
    // The MCU did not take the panel: asked again a second later.
    power.changed(false, 2);
    check(power.next(500, false) == null, "a failed request waits");
    check(Boolean.TRUE.equals(power.next(1002, false)), "and is asked again");
    power.changed(true, 1002);
    check(power.next(2000, false) == null, "the same write asks once");
    // A touch wakes it; the same word written again puts it back to sleep.
    check(Boolean.FALSE.equals(power.next(3000, true)), "a touch wakes it");
    power.changed(true, 3000);
    write(control, "sleep\n");
    check(Boolean.TRUE.equals(power.next(4000, false)), "the same word written again asks again");
    power.changed(true, 4000);
    write(control, "wake");
    check(Boolean.FALSE.equals(power.next(5000, false)) && power.reason().equals("control"), "the file asks for wake");
    power.changed(true, 5000);
    write(control, "nap\n");
    check(power.next(6000, false) == null && !power.asleep(), "neither sleep nor wake: nothing changes");
    check(power.takeWoken(), "the touch and the wake before woke the watch");
    write(control, "wake\n");
    check(power.next(7000, false) == null, "wake while awake changes nothing");
    check(power.takeWoken(), "but it is a wake of the watch");
    check(!power.takeWoken(), "said once");
    check(power.next(8000, true) == null && power.takeWoken(), "a touch while awake is one too");
    write(control, "sleep\n");
    check(Boolean.TRUE.equals(power.next(9000, false)) && !power.takeWoken(), "a sleep is none");
  }

  public static void main(String[] args) throws Exception {
    Path folder = Files.createTempDirectory("ap_power_test");
    try {
      idleTimeOut(folder);
      noTimeOut(folder);
      controlFile(folder);
    } finally {
      try (var files = Files.list(folder)) {
        for (Path file : (Iterable<Path>) files::iterator) Files.delete(file);
      }
      Files.delete(folder);
    }
    System.out.println(OstelJniTest.passed + " passed, " + OstelJniTest.failed + " failed");
    System.exit(OstelJniTest.failed == 0 ? 0 : 1);
  }
}
