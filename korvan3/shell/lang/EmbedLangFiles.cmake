# Writes a C++ source that holds the shipped English language files as text,
# so that the program has English texts even when its language files are
# missing. Run as: cmake -DOUT=<file.cpp> -DFILES=<name>=<path>;... -P this
set(_body "// Generated from the shipped language files; do not edit.\n#include \"korvan3/shell/lang/LangBuiltIn.h\"\n\nnamespace k3::langbuiltin {\n\n")
string(REPLACE "|" ";" _files "${FILES}")
foreach(_pair IN LISTS _files)
  string(REGEX MATCH "^([^=]+)=(.*)$" _m "${_pair}")
  set(_name ${CMAKE_MATCH_1})
  file(READ ${CMAKE_MATCH_2} _text)
  string(FIND "${_text}" ")K3LANG\"" _clash)
  if(NOT _clash EQUAL -1)
    message(FATAL_ERROR "${CMAKE_MATCH_2} holds the text delimiter")
  endif()
  string(APPEND _body "const char* const ${_name} = R\"K3LANG(${_text})K3LANG\";\n\n")
endforeach()
string(APPEND _body "} // namespace k3::langbuiltin\n")
file(WRITE ${OUT}.tmp "${_body}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
