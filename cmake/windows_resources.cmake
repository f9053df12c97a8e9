# Builds the application manifest and the version information into vindrel.exe through
# one resource script, configured so that the version is the project's own.
# Explorer shows the maker and the copyright as the program's banner states them, in
# German like everything else the user sees; the banner's copyright is read from the
# source so that the two cannot drift apart (its version is the project's).
set(banner_source ${PROJECT_SOURCE_DIR}/src/cli/main.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${banner_source})
file(STRINGS ${banner_source} banner REGEX "\" - \\(c\\) [0-9]+ [^\"]+\"")
if(NOT banner MATCHES "\" - (\\(c\\) [0-9]+ ([^\"]+))\"")
  message(FATAL_ERROR "${banner_source} holds no banner \"vindrel v\" VINDREL_VERSION \" - (c) YEAR MAKER\"")
endif()
set(VINDREL_BANNER_COPYRIGHT "${CMAKE_MATCH_1}")
set(VINDREL_BANNER_MAKER "${CMAKE_MATCH_2}")

set(VINDREL_MANIFEST ${PROJECT_SOURCE_DIR}/packaging/windows/vindrel.exe.manifest)
set(resource_script ${PROJECT_BINARY_DIR}/vindrel.rc)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/vindrel.rc.in ${resource_script} @ONLY)
# The script names the manifest only as a resource, which CMake does not scan for.
set_source_files_properties(${resource_script} PROPERTIES OBJECT_DEPENDS ${VINDREL_MANIFEST})
target_sources(vindrel PRIVATE ${resource_script})
