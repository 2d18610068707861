// Modules of the runtime that this build of the engine does not carry (ZIP
// volumes, key storage, C-library time substitutes, unit-test printers)
// keep their anchors so that every build exports the same module list.
extern "C" {
void anchors_function(void) {}
void prulilib_inline_function(void) {}
void prulilib_localtime_r_function(void) {}
void prulilib_mktime_function(void) {}
void pruli_time_function(void) {}
void print_unit_test_result(void) {}
void log_failed_condition_check(void) {}
void find_zipfs_file_function(void) {}
void zip_compress_function(void) {}
void zip_decompress_function(void) {}
void zip_extract_file_function(void) {}
void zip_flash_zipfs_volumes_function(void) {}
void zip_get_entry_info_function(void) {}
void zip_get_file_count_function(void) {}
void zip_interate_central_directory_function(void) {}
void zip_package_append_file_function(void) {}
void zip_package_create_function(void) {}
void zip_package_finalize_function(void) {}
void zip_package_read_init_function(void) {}
void zip_utils_function(void) {}
void zipfs_load_volume_function(void) {}
void zipfs_load_volumes_function(void) {}
void zipfs_metadata_function(void) {}
void zipfs_volume_path_function(void) {}
void get_storage_item_function(void) {}
void make_key_storage_path_function(void) {}
void set_storage_item_function(void) {}
}
