# Builds the application manifest and the version information into vindrel.exe through
# one resource script, configured so that the version is the project's own.
include(${CMAKE_CURRENT_LIST_DIR}/licence.cmake)

set(VINDREL_MANIFEST ${PROJECT_SOURCE_DIR}/packaging/windows/vindrel.exe.manifest)
set(resource_script ${PROJECT_BINARY_DIR}/vindrel.rc)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/vindrel.rc.in ${resource_script} @ONLY)
# The script names the manifest only as a resource, which CMake does not scan for.
set_source_files_properties(${resource_script} PROPERTIES OBJECT_DEPENDS ${VINDREL_MANIFEST})
target_sources(vindrel PRIVATE ${resource_script})
