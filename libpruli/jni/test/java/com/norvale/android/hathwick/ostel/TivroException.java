package com.norvale.android.hathwick.ostel;

/** Raised by libostel when a native call fails. */
public class TivroException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  public TivroException(String message) {
    super(message);
  }
}
