package vendor.norvale.diagnostic_display_offload;

/**
 * Diagnostics of a render session that runs the remote renderer: its values,
 * each addressed by name.
 */
interface IDiagnosticRemovistaRenderSession {
    @Backing(type="byte")
    enum Visibility {
    }

    String getNamedString(String name);
    void setNamedString(String name, String value);
    float getNamedFloat(String name);
    void setNamedFloat(String name, float value);
    int getNamedInt(String name);
    void setNamedInt(String name, int value);
    long getNamedLong(String name);
    void setNamedLong(String name, long value);
    Visibility getComponentVisibility(int componentId);
    String getTextLayoutText(int componentId);
}
