# Writes the machine-readable Debian copyright file (copyright-format 1.0) to
# VINDREL_DEBIAN_COPYRIGHT_FILE, with the terms from LICENSE as the field's continuation
# lines: each one indented by a space, an empty line written as " .". Debian's name for
# the MIT licence is Expat.
include(${CMAKE_CURRENT_LIST_DIR}/licence.cmake)

string(REPLACE "\n\n" "\n.\n" terms "${VINDREL_LICENCE_TERMS}")
string(REPLACE "\n" "\n " VINDREL_DEBIAN_LICENCE_TEXT " ${terms}")
set(VINDREL_DEBIAN_COPYRIGHT_FILE ${PROJECT_BINARY_DIR}/copyright)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${VINDREL_DEBIAN_COPYRIGHT_FILE} @ONLY)
