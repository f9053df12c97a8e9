# Writes a text file for the Windows package with CRLF line ends, as Windows' editors and
# cmd expect them; run as
#   cmake -DTEXT_SOURCE=docs/LIESMICH.txt -DTEXT=LIESMICH.txt [-DBYTE_ORDER_MARK=ON] -P windows_text.cmake
# With BYTE_ORDER_MARK the text starts with the UTF-8 byte order mark: Notepad then shows
# it as UTF-8, umlauts included, and Windows PowerShell reads a script as UTF-8 only so.
file(READ ${TEXT_SOURCE} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
set(start "")
if(BYTE_ORDER_MARK)
  string(ASCII 239 187 191 start)
endif()
file(WRITE ${TEXT} "${start}${text}")
