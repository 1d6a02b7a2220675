# Writes a C++ source holding the netlist texts as raw string literals.
# Run as: cmake -DINPUT_DIR=<folder> -DNAMES=<a,b,...> -DOUTPUT=<file.cpp> -P EmbedNetlists.cmake
# Each <name>.cir of INPUT_DIR is embedded byte for byte under its name, in the
# order of NAMES; embeddedNetlistTexts() (engine/voices/EmbeddedNetlists.h) lists them.

if(NOT INPUT_DIR OR NOT NAMES OR NOT OUTPUT)
  message(FATAL_ERROR "EmbedNetlists.cmake needs INPUT_DIR, NAMES and OUTPUT")
endif()

string(REPLACE "," ";" NAMES "${NAMES}")
set(delimiter "kestrum_cir")
set(body "")
foreach(name IN LISTS NAMES)
  set(path "${INPUT_DIR}/${name}.cir")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "missing netlist ${path}")
  endif()
  file(READ "${path}" text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${path} contains the raw-string delimiter )${delimiter}\"")
  endif()
  string(APPEND body "    {\"${name}\", R\"${delimiter}(${text})${delimiter}\"},\n")
endforeach()

set(source "// Generated at build time from resources/netlists by cmake/EmbedNetlists.cmake; do not edit.
#include \"engine/voices/EmbeddedNetlists.h\"

namespace vo808 {

namespace {

constexpr EmbeddedText texts[] = {
${body}};

} // namespace

std::span<const EmbeddedText> embeddedNetlistTexts()
{
    return texts;
}

} // namespace vo808
")

file(WRITE "${OUTPUT}" "${source}")
