package com.norvale.android.hathwick.ostel;

/** One element of a resource array, valid between two times in seconds. */
public class TimedItem {
  private final long start;
  private final long end;
  private final Object data;

  public TimedItem(long start, long end, Object data) {
    this.start = start;
    this.end = end;
    this.data = data;
  }

  public long getStartTimeSec() { return start; }
  public long getEndTimeSec() { return end; }
  public Object getData() { return data; }
}
