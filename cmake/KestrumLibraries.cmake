# The product's libraries, one per layer, and the include roots through which the
# build keeps each layer to the layers it stands on.
#
#   kestrum_library(<target> [JUCE] SOURCES <file>... HEADERS <folder>...)
#
# Makes the static library <target> from SOURCES (relative to the calling folder).
# Its headers, those of the HEADERS folders (from the project root; not their
# subfolders: each library is one folder, a subfolder another library; the one
# library of two folders is the engine's circuit layer, engine/circuit with its
# solver in engine/solver, see engine/CMakeLists.txt), are
# reached through an include root of the target's own in the build tree: a folder
# of links to them at their paths from the project root, so that the sources keep
# writing "engine/voices/VoiceEngine.h". The root is PUBLIC, so a target compiles
# against the headers of its own layer and of the layers it links, and no others:
# an include against the dependency direction (the engine including the machine,
# the host including a machine, the machine processor including a view) stops
# the build with "No such file or directory". Tests, benchmarks, tools and fuzz
# targets include from the project root and may reach every layer.
#
# JUCE: the library compiles against JUCE's headers with the configuration of the
# plug-in's shared code (kestrum_juce) and takes the compiled modules from that
# shared code, the target kestrum in apps/, which in turn links every JUCE library
# (CMake orders the cycle between the static libraries). Only the shared code
# compiles the JUCE modules.
#
# The VST3 module is a shared object: every library is position-independent and
# exports nothing of its own.

# A file that includes JUCE's headers spends most of its compile time parsing them.
# With KESTRUM_UNITY_BUILD (on by default), the JUCE-facing libraries and the test
# programs compile their files in batches of eight, one parse of the headers per
# batch; a change to one file then recompiles its batch. The engine is not batched:
# its files are few and their time goes into optimising, not parsing.
function(kestrum_unity_build target)
  if(KESTRUM_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # g++ takes every file of a batch for a header, and warns of a test class derived
    # from a fixture in the file's anonymous namespace as if a header defined it.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

function(kestrum_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "JUCE" "" "SOURCES;HEADERS")
  add_library(${target} STATIC ${arg_SOURCES})
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  file(REMOVE_RECURSE ${root})
  set(headers "")
  foreach(folder IN LISTS arg_HEADERS)
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    list(APPEND headers ${found})
  endforeach()
  foreach(header IN LISTS headers)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${header})
    get_filename_component(folder ${root}/${relative} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${header} ${root}/${relative} SYMBOLIC)
  endforeach()
  file(MAKE_DIRECTORY ${root})
  target_include_directories(${target} PUBLIC ${root})

  if(arg_JUCE)
    target_link_libraries(${target} PUBLIC kestrum_juce INTERFACE $<LINK_ONLY:kestrum>)
    kestrum_unity_build(${target})
  endif()
endfunction()

# JUCE's headers with the configuration the shared code compiles the modules with
# (its definitions are PUBLIC on the target kestrum), for libraries that use JUCE
# but compile none of it.
add_library(kestrum_juce INTERFACE)
get_target_property(KESTRUM_JUCE_MODULES_DIR juce::juce_core INTERFACE_INCLUDE_DIRECTORIES)
target_include_directories(kestrum_juce INTERFACE ${KESTRUM_JUCE_MODULES_DIR})
target_compile_definitions(kestrum_juce INTERFACE $<TARGET_PROPERTY:kestrum,INTERFACE_COMPILE_DEFINITIONS>)
target_compile_options(kestrum_juce INTERFACE $<TARGET_PROPERTY:kestrum,INTERFACE_COMPILE_OPTIONS>)
target_compile_features(kestrum_juce INTERFACE cxx_std_20)
