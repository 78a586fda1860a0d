# The shipped program's version information and application manifest, as
# Windows resources; the version is the project's (top CMakeLists.txt).
enable_language(RC)

function(velmora_add_resources target)
  set(resource_dir ${CMAKE_CURRENT_BINARY_DIR}/resources)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/VelmoraHost.manifest.in ${resource_dir}/VelmoraHost.manifest @ONLY)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.rc.in ${resource_dir}/version.rc @ONLY)
  target_sources(${target} PRIVATE ${resource_dir}/version.rc)
  # windres reads the Korean texts as UTF-8
  set_source_files_properties(${resource_dir}/version.rc PROPERTIES COMPILE_OPTIONS "-c;65001")
endfunction()
