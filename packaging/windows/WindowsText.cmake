# cmake -DIN=README.md -DOUT=README.txt -P WindowsText.cmake
# The README as Windows' own editors read it right: CR LF line ends, and a
# UTF-8 byte order mark, without which Notepad before Windows 10 (1903)
# takes the bytes for the local code page.
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
string(ASCII 239 187 191 bom)
file(WRITE "${OUT}" "${bom}${text}")
