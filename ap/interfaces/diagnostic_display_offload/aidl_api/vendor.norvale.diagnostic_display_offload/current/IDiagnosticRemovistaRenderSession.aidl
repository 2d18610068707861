// An interface definition in normal form, written by aidl_generate.py: never edit it.
package vendor.norvale.diagnostic_display_offload;

interface IDiagnosticRemovistaRenderSession {
    String getNamedString(in String name);
    void setNamedString(in String name, in String value);
    float getNamedFloat(in String name);
    void setNamedFloat(in String name, in float value);
    int getNamedInt(in String name);
    void setNamedInt(in String name, in int value);
    long getNamedLong(in String name);
    void setNamedLong(in String name, in long value);
    vendor.norvale.diagnostic_display_offload.IDiagnosticRemovistaRenderSession.Visibility getComponentVisibility(in int componentId);
    String getTextLayoutText(in int componentId);
    @Backing(type="byte")
    enum Visibility {
    }
}
