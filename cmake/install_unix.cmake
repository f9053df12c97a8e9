# The install layout on Linux and other Unix systems: the program in bin/ and the manual
# page, gzip-compressed as Debian policy and man-db expect it, in share/man/man1/.
install(TARGETS vindrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(VINDREL_COMPRESSED_DOCS_DIR ${PROJECT_BINARY_DIR}/compressed-docs)

# Adds a build step that writes VINDREL_COMPRESSED_DOCS_DIR/<name of SOURCE>.gz with
# gzip -9n: the best compression, and no file name or time stamp that would make two
# builds of the same source differ.
function(vindrel_compress source)
  get_filename_component(name ${source} NAME)
  set(copy ${VINDREL_COMPRESSED_DOCS_DIR}/${name})
  add_custom_command(
    OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${GZIP_EXECUTABLE} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
endfunction()

vindrel_compress(${PROJECT_SOURCE_DIR}/docs/vindrel.1)
add_custom_target(compressed_docs ALL DEPENDS ${VINDREL_COMPRESSED_DOCS_DIR}/vindrel.1.gz)
install(FILES ${VINDREL_COMPRESSED_DOCS_DIR}/vindrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
