package com.norvale.android.hathwick.ostel;

/** One resource handed to the engine: a single object or an array of timed items. */
public class TivroResource {
  private final int type;
  private final Object resource;

  public TivroResource(int type, Object resource) {
    this.type = type;
    this.resource = resource;
  }

  public int getType() { return type; }
  public Object getResource() { return resource; }
  public Object[] getResourceAsArray() { return resource instanceof Object[] ? (Object[]) resource : null; }
}
