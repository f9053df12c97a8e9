# The Windows layout is one folder, the way the ZIP package unpacks: vindrel.exe with the
# user's guide and the licence beside it. Windows has no man: the guide is a German text
# of its own for Windows users. Both are text files with CRLF line ends, as Windows' own
# editors expect.
set(guide ${PROJECT_BINARY_DIR}/LIESMICH.txt)
add_custom_command(
  OUTPUT ${guide}
  COMMAND ${CMAKE_COMMAND} -DGUIDE_SOURCE=${PROJECT_SOURCE_DIR}/docs/LIESMICH.txt -DGUIDE=${guide}
          -P ${CMAKE_CURRENT_LIST_DIR}/windows_guide.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/LIESMICH.txt ${CMAKE_CURRENT_LIST_DIR}/windows_guide.cmake
  COMMENT "Writing LIESMICH.txt"
  VERBATIM)
add_custom_target(user_guide ALL DEPENDS ${guide})
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)

install(TARGETS vindrel RUNTIME DESTINATION .)
install(FILES ${guide} ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)
