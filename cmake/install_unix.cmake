# The install layout on Linux and other Unix systems: the program in bin/ with the
# recipes for a recording and for a folder beside it, under names of their own, the
# manual pages in share/man/man1/, and in share/doc/vindrel/ the copyright file and the
# changelog in the shape a Debian package needs. Manual pages and changelog are
# gzip-compressed, as Debian policy wants them.
install(TARGETS vindrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/clean_recording.sh DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME vindrel-aufnahme)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/clean_folder.sh DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME vindrel-ordner)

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

set(manual_pages)
foreach(page vindrel vindrel-aufnahme vindrel-ordner)
  vindrel_compress(${PROJECT_SOURCE_DIR}/docs/${page}.1)
  list(APPEND manual_pages ${VINDREL_COMPRESSED_DOCS_DIR}/${page}.1.gz)
endforeach()
vindrel_compress(${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
add_custom_target(compressed_docs ALL DEPENDS ${manual_pages} ${VINDREL_COMPRESSED_DOCS_DIR}/changelog.gz)
install(FILES ${manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

include(${CMAKE_CURRENT_LIST_DIR}/debian_copyright.cmake)
install(FILES ${VINDREL_DEBIAN_COPYRIGHT_FILE} ${VINDREL_COMPRESSED_DOCS_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
