# Writes a text file with DOS line ends, as the Windows zip carries every
# text a sysop reads or the programs take:
#   cmake -DSOURCE=<file> -DOUTPUT=<file> -P CrLfText.cmake
# Lines already ended with CR LF keep them; the last line is ended too.
file(READ "${SOURCE}" text)
string(REPLACE "\r\n" "\n" text "${text}")
if(NOT text STREQUAL "" AND NOT text MATCHES "\n$")
  string(APPEND text "\n")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
