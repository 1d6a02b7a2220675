# Writes one embedded resource as a C++ source (run by kestrum_add_resources):
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAME=<C++ name> -DNAMESPACE=<namespace> -P KestrumResourceFile.cmake
# The bytes become an array of hexadecimal numbers, 32 to a line, with a zero byte after
# the last one that <NAME>Size does not count.

if(NOT INPUT OR NOT OUTPUT OR NOT NAME OR NOT NAMESPACE)
  message(FATAL_ERROR "KestrumResourceFile.cmake needs INPUT, OUTPUT, NAME and NAMESPACE")
endif()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")

file(WRITE "${OUTPUT}.new" "// Generated from ${INPUT} by cmake/KestrumResourceFile.cmake; do not edit.
namespace ${NAMESPACE}
{

namespace
{
const unsigned char bytes[] = {
${bytes}0x00};
} // namespace

extern const char* const ${NAME};
extern const int ${NAME}Size;
const char* const ${NAME} = reinterpret_cast<const char*> (bytes);
const int ${NAME}Size = ${size};

} // namespace ${NAMESPACE}
")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
