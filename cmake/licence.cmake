# Reads LICENSE, the one place that states the copyright and the terms, for the files
# that repeat them in other shapes:
#   VINDREL_COPYRIGHT_NOTICE   "Copyright (c) 2026 the vindrel developers"
#   VINDREL_COPYRIGHT_YEARS    "2026"
#   VINDREL_COPYRIGHT_HOLDER   "the vindrel developers"
#   VINDREL_LICENCE_TERMS      the terms, from "Permission is hereby granted" to the end
include_guard(GLOBAL)

set(licence_file ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${licence_file})
file(READ ${licence_file} licence)

string(REGEX MATCH "Copyright \\(c\\) ([0-9, -]+) ([^\n]+)" VINDREL_COPYRIGHT_NOTICE "${licence}")
set(VINDREL_COPYRIGHT_YEARS "${CMAKE_MATCH_1}")
set(VINDREL_COPYRIGHT_HOLDER "${CMAKE_MATCH_2}")
string(FIND "${licence}" "Permission is hereby granted" terms_start)
if(NOT VINDREL_COPYRIGHT_NOTICE OR terms_start EQUAL -1)
  message(FATAL_ERROR "${licence_file} lacks the line 'Copyright (c) ...' or the MIT terms")
endif()
string(SUBSTRING "${licence}" ${terms_start} -1 VINDREL_LICENCE_TERMS)
string(STRIP "${VINDREL_LICENCE_TERMS}" VINDREL_LICENCE_TERMS)
