# Renders the manual page as the plain-text guide of the Windows package; run as
#   cmake -DMANDOC=... -DPERL=... -DMANUAL=docs/vindrel.1 -DGUIDE=LIESMICH.txt -P render_guide.cmake
# mandoc marks bold and underlined letters by overstriking them with backspaces, which
# only a terminal understands; they are taken out. The text gets a byte order mark and
# CRLF line ends, so that Notepad shows it as UTF-8, umlauts included, line by line.
execute_process(
  COMMAND ${MANDOC} -T utf8 ${MANUAL}
  COMMAND ${PERL} -CSD -pe "s/.\\x08//g; s/\\n/\\r\\n/; $_ = \"\\x{feff}$_\" if $. == 1"
  OUTPUT_FILE ${GUIDE}
  RESULTS_VARIABLE results)
if(NOT results MATCHES "^0;0$")
  file(REMOVE ${GUIDE})
  message(FATAL_ERROR "rendering ${MANUAL} failed: ${results}")
endif()
