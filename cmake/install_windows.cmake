# The Windows layout is one folder, the way the ZIP package unpacks: vindrel.exe with the
# user's guide and the licence beside it. Windows has no man: the guide is the German
# manual page, rendered at build time. Both are text files with CRLF line ends, as
# Windows' own editors expect.
find_program(MANDOC mandoc REQUIRED)
find_program(PERL perl REQUIRED)
set(guide ${PROJECT_BINARY_DIR}/LIESMICH.txt)
add_custom_command(
  OUTPUT ${guide}
  COMMAND ${CMAKE_COMMAND} -DMANDOC=${MANDOC} -DPERL=${PERL} -DMANUAL=${PROJECT_SOURCE_DIR}/docs/vindrel.1
          -DGUIDE=${guide} -P ${CMAKE_CURRENT_LIST_DIR}/render_guide.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/vindrel.1 ${CMAKE_CURRENT_LIST_DIR}/render_guide.cmake
  COMMENT "Rendering the manual page as LIESMICH.txt"
  VERBATIM)
add_custom_target(user_guide ALL DEPENDS ${guide})
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)

install(TARGETS vindrel RUNTIME DESTINATION .)
install(FILES ${guide} ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)
