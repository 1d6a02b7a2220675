# The project's own warnings, beyond the -Wall -Wextra every file compiles with:
# -Wold-style-cast, so that a cast says which conversion it makes (static_cast,
# reinterpret_cast, ...). JUCE's sources, which the plug-in's shared code and the
# two wrappers compile, keep to -Wall -Wextra, and JUCE's headers are read as system
# headers where our files include them: they are not the project's to mend.
#
# KESTRUM_WERROR (off by default; CI turns it on through scripts/test): the
# project's own code builds with warnings as errors, so that no warning creeps in.
# JUCE's sources keep theirs as warnings, and another JUCE or compiler release may
# bring new ones.
#
#   kestrum_warnings(<target of JUCE's sources>... SOURCES <own sources>...)
#
# Called once at the end of the top-level CMakeLists.txt, when every target exists:
# every library and program of the tree's folders gets the warnings, except the
# targets named, of which only the SOURCES given (the project's own files among
# JUCE's) do.

function(kestrum_warnings)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "SOURCES")
  # -isystem wins over the -I that names the same folder (written joined, as one
  # option each, which CMake does not fold together).
  set(flags $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast> -isystem${KESTRUM_JUCE_MODULES_DIR}
            -isystem${CMAKE_BINARY_DIR}/juce-patched/modules)
  # The warnings are kept at none for g++, the compiler CI builds with. clang's set
  # differs (the fuzz build's clang says it cannot unroll the LU kernels' loops as
  # asked): with it KESTRUM_WERROR changes nothing.
  if(KESTRUM_WERROR AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(STATUS "KESTRUM_WERROR: warnings stay warnings with ${CMAKE_CXX_COMPILER_ID} (only g++ makes them errors)")
  elseif(KESTRUM_WERROR)
    list(APPEND flags -Werror)
    # GCC's maybe-uninitialized analysis, run on the sanitizers' instrumented code at
    # -O1, flags values inside libstdc++'s own std::function (as std::regex uses it)
    # that the Release build does not: in that build it stays a warning.
    if(KESTRUM_SANITIZE OR KESTRUM_SANITIZE_THREAD)
      list(APPEND flags -Wno-error=maybe-uninitialized)
    endif()
  endif()
  set(folders ${PROJECT_SOURCE_DIR})
  set(targets "")
  while(folders)
    list(POP_FRONT folders folder)
    get_property(here DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND targets ${here})
    get_property(below DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${below})
  endwhile()
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       AND NOT target IN_LIST arg_UNPARSED_ARGUMENTS)
      target_compile_options(${target} PRIVATE ${flags})
    endif()
  endforeach()
  foreach(source IN LISTS arg_SOURCES)
    set_property(SOURCE ${source} DIRECTORY ${PROJECT_SOURCE_DIR}/apps APPEND PROPERTY COMPILE_OPTIONS ${flags})
  endforeach()
endfunction()
