# The install layout on Linux and other Unix systems: the program in bin/, the manual
# page in share/man/man1/, and in share/doc/vindrel/ the copyright file and the
# changelog in the shape a Debian package needs. Manual page and changelog are
# gzip-compressed, as Debian policy wants them.
install(TARGETS vindrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# A stripped install (cpack strips) also drops the compiler's .comment and the .note
# section: they carry nothing a user needs, and Debian's own stripping removes them too.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(
      COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:vindrel>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")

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
vindrel_compress(${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
add_custom_target(compressed_docs ALL DEPENDS ${VINDREL_COMPRESSED_DOCS_DIR}/vindrel.1.gz
                                              ${VINDREL_COMPRESSED_DOCS_DIR}/changelog.gz)
install(FILES ${VINDREL_COMPRESSED_DOCS_DIR}/vindrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

include(${CMAKE_CURRENT_LIST_DIR}/debian_copyright.cmake)
install(FILES ${VINDREL_DEBIAN_COPYRIGHT_FILE} ${VINDREL_COMPRESSED_DOCS_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
