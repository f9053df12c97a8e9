# The Windows layout is one folder, the way the ZIP package unpacks: vindrel.exe with the
# user's guide, the licence and the folder recipes for cmd and PowerShell beside it.
# Windows has no man: the guide is a German text of its own for Windows users. All are
# text files with CRLF line ends, as Windows' own editors and cmd expect.
set(windows_texts)
# Writes SOURCE into the build folder as NAME, for the package.
function(vindrel_windows_text source name byte_order_mark)
  set(text ${PROJECT_BINARY_DIR}/${name})
  add_custom_command(
    OUTPUT ${text}
    COMMAND ${CMAKE_COMMAND} -DTEXT_SOURCE=${source} -DTEXT=${text} -DBYTE_ORDER_MARK=${byte_order_mark}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/windows_text.cmake
    DEPENDS ${source} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/windows_text.cmake
    COMMENT "Writing ${name}"
    VERBATIM)
  set(windows_texts ${windows_texts} ${text} PARENT_SCOPE)
endfunction()
vindrel_windows_text(${PROJECT_SOURCE_DIR}/docs/LIESMICH.txt LIESMICH.txt ON)
vindrel_windows_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt OFF)
# cmd would take a byte order mark for part of the first command.
vindrel_windows_text(${PROJECT_SOURCE_DIR}/tools/clean_folder.cmd clean_folder.cmd OFF)
vindrel_windows_text(${PROJECT_SOURCE_DIR}/tools/clean_folder.ps1 clean_folder.ps1 ON)
add_custom_target(windows_texts ALL DEPENDS ${windows_texts})

install(TARGETS vindrel RUNTIME DESTINATION .)
install(FILES ${windows_texts} DESTINATION .)
