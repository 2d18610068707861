// File systems that this build of the engine does not carry (FAT, RAM, ZIP,
// flash) keep their anchors.
extern "C" {
void fatfs_function(void) {}
void vfs_flashfs_function(void) {}
void ramfs_function(void) {}
void vfs_path_function(void) {}
void zipfs_function(void) {}
}
