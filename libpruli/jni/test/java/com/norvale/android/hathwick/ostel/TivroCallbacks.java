package com.norvale.android.hathwick.ostel;

/**
 * The host's side of libostel: the engine calls these on the object given to
 * {@code registerTivroCallbacksNative}, on the thread it runs on.
 *
 * <p>{@code offloadSendMessage}: returns 0, or the exact number of bytes of
 * header and payload together, when the message was sent; any other value
 * (a negative one, or a partial count) means it was not.
 */
public class TivroCallbacks {
  public void timerFunc(int delayMs, long deadlineMs) {}
  public void signalMainThread(long value) {}
  public void postRedisplay() {}
  public String[] getInitialViews(int width, int height) { return new String[0]; }
  public void postExit() {}
  public void reshapeWindow(int width, int height) {}
  public TivroResource getTivroResource(String name) { return null; }
  public void playSound(String name) {}
  public boolean isClock24HourFormat() { return false; }
  public int sendTivroMessage(byte[] message, int length) { return 0; }
  public int startMessageReceiverThread() { return 0; }
  public int getPipeMaxPacketSize() { return 0; }
  public boolean isPipeSuspended() { return false; }
  public void applicationCallback(long view, long element, String event, long x, long y, long z) {}
  public void applicationStart(long view) {}
  public boolean acquireDisplayControlLock() { return false; }
  public void releaseDisplayControlLock() {}
  public boolean acquireWakeLock() { return false; }
  public void releaseWakeLock() {}
  public void onHiPowerReady(int value) {}
  public void onPreHiPowerReady(int value) {}
  public void onLoPowerReady() {}
  public void finishAmbientTransition() {}
  public int[] getCodepointsForFontSubset() { return null; }
  public String formatInt(int value, boolean grouping, int minimumDigits) { return null; }
  public String formatFloat(float value, boolean grouping, int minimumDigits, int minimumFraction, int maximumFraction) { return null; }
  public void offloadFailure(int reason) {}
  public void setPipeTimeout(int ms) {}
  public long offloadGetVersion() { return 0; }
  public boolean offloadCheckCapability() { return false; }
  public void offloadInitialize() {}
  public void offloadShutdown() {}
  public void offloadSetTimeout(int ms) {}
  public void offloadNotifyStateChange(int state) {}
  public int offloadSendMessage(byte[] header, byte[] payload) { return 0; }
  public void offloadTransitionComplete() {}
  public void offloadTransitionAbort(int reason) {}
  public void offloadRequestTransmission() {}
}
