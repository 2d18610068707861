package com.norvale.android.hathwick.ostel;

/** One trove value and its timestamp. Types: 0 int, 1 long, 2 float. */
public final class TroveValue {
  private final int type;
  private final long timestamp;
  private final long bits;

  private TroveValue(int type, long bits, long timestamp) {
    this.type = type;
    this.bits = bits;
    this.timestamp = timestamp;
  }

  public static TroveValue ofInt(int value, long timestamp) { return new TroveValue(0, value, timestamp); }
  public static TroveValue ofLong(long value, long timestamp) { return new TroveValue(1, value, timestamp); }
  public static TroveValue ofFloat(float value, long timestamp) {
    return new TroveValue(2, Float.floatToIntBits(value), timestamp);
  }

  public int getType() { return type; }
  public long getTimestampMillis() { return timestamp; }
  public int getInt() { return (int) bits; }
  public float getFloat() { return Float.intBitsToFloat((int) bits); }
  public long getLong() { return bits; }
}
