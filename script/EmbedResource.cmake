# Writes OUTPUT, a C++ file defining FUNCTION() that returns the bytes of INPUT.
file(READ "${INPUT}" bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT} at build time. Do not edit.\n"
"#include <string_view>\n"
"namespace { const char Bytes[] = {${bytes} 0}; }\n"
"std::string_view ${FUNCTION}() { return {Bytes, sizeof(Bytes) - 1}; }\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
