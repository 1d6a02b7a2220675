# The plug-in wrappers are built from a copy of JUCE's juce_audio_plugin_client
# module with the patches in cmake/patches applied (each says why). The copy is
# made at configure time in the build tree from the installed module: the files
# a patch changes and the module's compiled units are real files, every other
# file is a symbolic link to the installed one. So a header reached through the
# copy and through the installed module is one file to the compiler (its
# "#pragma once" holds), and a new configure leaves unchanged files alone and
# rebuilds nothing.
# Include after find_package(JUCE) and before juce_add_plugin.

find_program(KESTRUM_PATCH_PROGRAM patch REQUIRED)

set(_kestrum_client_module "${JUCE_MODULES_DIR}/juce_audio_plugin_client")
set(_kestrum_staging "${CMAKE_BINARY_DIR}/juce-patched/staging")
set(_kestrum_copy "${CMAKE_BINARY_DIR}/juce-patched/modules/juce_audio_plugin_client")
file(GLOB _kestrum_patches "${PROJECT_SOURCE_DIR}/cmake/patches/*.patch")
list(SORT _kestrum_patches)
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_kestrum_patches})

# The patches are applied to a scratch copy of the whole module.
file(REMOVE_RECURSE "${_kestrum_staging}")
file(COPY "${_kestrum_client_module}" DESTINATION "${_kestrum_staging}")
foreach(_kestrum_patch IN LISTS _kestrum_patches)
  execute_process(
    COMMAND "${KESTRUM_PATCH_PROGRAM}" -p1 --forward --batch --no-backup-if-mismatch -i "${_kestrum_patch}"
    WORKING_DIRECTORY "${_kestrum_staging}"
    RESULT_VARIABLE _kestrum_patch_result
    OUTPUT_VARIABLE _kestrum_patch_output
    ERROR_VARIABLE _kestrum_patch_output)
  if(NOT _kestrum_patch_result EQUAL 0)
    message(FATAL_ERROR "The JUCE patch ${_kestrum_patch} does not apply to ${_kestrum_client_module} "
                        "(JUCE 7.0.5 from Debian's juce-modules-source is expected):\n${_kestrum_patch_output}")
  endif()
endforeach()

# What the copy was made with. The wrapper units compiled from the copy carry it
# in a comment: a link's time is its target's, so without it a patch taken away
# would leave the patched objects in place.
set(_kestrum_stamp "")
foreach(_kestrum_patch IN LISTS _kestrum_patches)
  get_filename_component(_kestrum_name "${_kestrum_patch}" NAME)
  file(SHA256 "${_kestrum_patch}" _kestrum_hash)
  string(APPEND _kestrum_stamp " ${_kestrum_name}:${_kestrum_hash}")
endforeach()

file(GLOB_RECURSE _kestrum_module_files RELATIVE "${_kestrum_client_module}" "${_kestrum_client_module}/*")
foreach(_kestrum_file IN LISTS _kestrum_module_files)
  set(_kestrum_original "${_kestrum_client_module}/${_kestrum_file}")
  set(_kestrum_staged "${_kestrum_staging}/juce_audio_plugin_client/${_kestrum_file}")
  set(_kestrum_target "${_kestrum_copy}/${_kestrum_file}")
  get_filename_component(_kestrum_folder "${_kestrum_target}" DIRECTORY)
  file(MAKE_DIRECTORY "${_kestrum_folder}")
  file(SHA256 "${_kestrum_original}" _kestrum_original_hash)
  file(SHA256 "${_kestrum_staged}" _kestrum_staged_hash)
  if(_kestrum_file MATCHES "^juce_audio_plugin_client_[^/]*\\.cpp$")
    file(READ "${_kestrum_staged}" _kestrum_text)
    string(APPEND _kestrum_text "\n// Built from a copy of the module with these patches:${_kestrum_stamp}\n")
    set(_kestrum_old_text "")
    if(IS_SYMLINK "${_kestrum_target}")
      file(REMOVE "${_kestrum_target}")
    elseif(EXISTS "${_kestrum_target}")
      file(READ "${_kestrum_target}" _kestrum_old_text)
    endif()
    if(NOT _kestrum_old_text STREQUAL _kestrum_text)
      file(WRITE "${_kestrum_target}" "${_kestrum_text}")
    endif()
  elseif(_kestrum_original_hash STREQUAL _kestrum_staged_hash)
    file(CREATE_LINK "${_kestrum_original}" "${_kestrum_target}" SYMBOLIC)
  else()
    # Never copy through a link left by an earlier configure: it points into
    # the installed module.
    if(IS_SYMLINK "${_kestrum_target}")
      file(REMOVE "${_kestrum_target}")
    endif()
    file(COPY_FILE "${_kestrum_staged}" "${_kestrum_target}" ONLY_IF_DIFFERENT)
  endif()
endforeach()
file(REMOVE_RECURSE "${_kestrum_staging}")

# The wrapper targets (VST3, Standalone) take their sources from the copy.
foreach(_kestrum_target IN ITEMS juce_audio_plugin_client_VST3 juce_audio_plugin_client_Standalone)
  get_target_property(_kestrum_sources ${_kestrum_target} INTERFACE_SOURCES)
  list(TRANSFORM _kestrum_sources REPLACE "^${_kestrum_client_module}/" "${_kestrum_copy}/")
  set_target_properties(${_kestrum_target} PROPERTIES INTERFACE_SOURCES "${_kestrum_sources}")
endforeach()
