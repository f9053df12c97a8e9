# Writes the Windows user's guide for the package; run as
#   cmake -DGUIDE_SOURCE=docs/LIESMICH.txt -DGUIDE=LIESMICH.txt -P windows_guide.cmake
# The text gets a byte order mark and CRLF line ends, so that Notepad shows it as UTF-8,
# umlauts included, line by line.
file(READ ${GUIDE_SOURCE} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 byte_order_mark)
file(WRITE ${GUIDE} "${byte_order_mark}${text}")
