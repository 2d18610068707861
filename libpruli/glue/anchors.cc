// Modules of the glue layer that this build does not carry keep their
// anchors.
extern "C" {
void glue_debug_memory_function(void) {}
void glue_osxlinux_function(void) {}
void glue_linux_function(void) {}
void glue_lopower_function(void) {}
void glue_resource_example_function(void) {}
void glue_telemetry_function(void) {}
}
