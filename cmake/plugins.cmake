# How the plug-ins are built: their names and the arithmetic flags, each read
# from the one file that holds it, and the functions that build a plug-in for
# the standalone host and in its two Octave forms.

# tilesweep_plugin_names(VARIABLE)
#
# The plug-ins of source/mex/plugins.txt, in its order, as its one reader
# (tools/support/plugins) prints them.
function(tilesweep_plugin_names variable)
  set(list_file ${PROJECT_SOURCE_DIR}/source/mex/plugins.txt)
  set(reader ${PROJECT_SOURCE_DIR}/tools/support/plugins)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file} ${reader})
  execute_process(COMMAND sh ${reader} OUTPUT_VARIABLE names RESULT_VARIABLE status
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR names STREQUAL "")
    message(FATAL_ERROR "tools/support/plugins listed no plug-ins (${status})")
  endif()
  string(REPLACE "\n" ";" names "${names}")
  set(${variable} ${names} PARENT_SCOPE)
endfunction()

# tilesweep_listed_flags(FILE TARGET VARIABLE)
#
# The flags that source/FILE (arithmetic_flags.txt, build_flags.txt) gives
# for TARGET ("every", "x86-32", "optimise", ...), as a list.
function(tilesweep_listed_flags file target variable)
  set(flags_file ${PROJECT_SOURCE_DIR}/source/${file})
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${flags_file})
  file(STRINGS ${flags_file} lines REGEX "^${target}:")
  list(LENGTH lines found)
  if(NOT found EQUAL 1)
    message(FATAL_ERROR "source/${file}: expected one line for ${target}, found ${found}")
  endif()
  string(REGEX REPLACE "^${target}:[ \t]*" "" flags "${lines}")
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${variable} ${flags} PARENT_SCOPE)
endfunction()

# tilesweep_variant_files(PREFIX VARIABLE)
#
# PREFIX_<name>.c for each instruction set of the list in
# source/mex/common/vector_variants.h, in its order: a plug-in's kernels
# compiled once per variant. Each file sets its own compiler target
# (vector_target.h), so none takes flags of its own, and every other way of
# building, which compiles every file of a folder alike, makes them too.
function(tilesweep_variant_files prefix variable)
  set(list_file ${PROJECT_SOURCE_DIR}/source/mex/common/vector_variants.h)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  file(READ ${list_file} variant_list)
  string(REGEX MATCHALL "VECTOR_VARIANT\\([A-Z0-9]+, [A-Za-z0-9]+, \"[a-z0-9]+\"" rows "${variant_list}")
  set(files)
  foreach(row ${rows})
    string(REGEX REPLACE ".*\"([a-z0-9]+)\"" "${prefix}_\\1.c" file_name "${row}")
    list(APPEND files ${file_name})
  endforeach()
  if(NOT files)
    message(FATAL_ERROR "source/mex/common/vector_variants.h lists no variants")
  endif()
  set(${variable} ${files} PARENT_SCOPE)
endfunction()

include(${PROJECT_SOURCE_DIR}/source/host/octave_oct/entry.cmake)

# The file name a MATLAB host looks for on each platform: .mexw32 and .mexw64
# on 32- and 64-bit x86 Windows, .mexa64 on x86-64 Linux (plain .so elsewhere).
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(TILESWEEP_PLUGIN_SUFFIX .mexw64)
elseif(WIN32)
  set(TILESWEEP_PLUGIN_SUFFIX .mexw32)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(TILESWEEP_PLUGIN_SUFFIX .mexa64)
else()
  set(TILESWEEP_PLUGIN_SUFFIX .so)
endif()

# tilesweep_add_plugin(NAME ENTRY file... KERNELS library...)
#
# Builds the plug-in NAME from its entry-point sources, its pure kernel
# libraries and what all plug-ins share (plugin_common): for the standalone
# host (bin/NAME with the platform's plug-in suffix, linked against our libmx
# and libmex) and, when Octave is on, in two forms: build/octave/NAME.mex
# through the Octave bridge (target NAME_octave), and build/octave-native/NAME.oct,
# an Octave compiled function that runs the same mexFunction through the native
# Octave host (target NAME_oct). Each directory holds the plug-in's .m files
# (help text, xtilearray) beside it.
function(tilesweep_add_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ENTRY;KERNELS")

  add_library(${name} MODULE ${arg_ENTRY})
  target_link_libraries(${name} PRIVATE ${arg_KERNELS} plugin_common mex_api mx mex)
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ${TILESWEEP_PLUGIN_SUFFIX})
  if(WIN32)
    # The C runtime and libgcc go inside the DLL: it needs nothing beside it but the host.
    target_link_options(${name} PRIVATE -static -static-libgcc)
  else()
    # The file as a host receives it: it finds libmx and libmex already loaded
    # in the host's process, so it names no directory of this build.
    set_target_properties(${name} PROPERTIES SKIP_BUILD_RPATH ON)
    # clang keeps its sanitizer runtimes in the executable, where a plug-in
    # finds them when it is loaded.
    if(NOT (TILESWEEP_SANITIZE AND CMAKE_C_COMPILER_ID MATCHES "Clang"))
      target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
  endif()

  if(TILESWEEP_OCTAVE)
    tilesweep_add_octave_forms(${name} ENTRY ${arg_ENTRY} KERNELS ${arg_KERNELS} plugin_common
                               MEX_DIR ${TILESWEEP_OCTAVE_DIR} OCT_DIR ${TILESWEEP_OCTAVE_NATIVE_DIR})
    # Every .m file of the folder goes beside both forms: the help text, a
    # comment-only NAME.m that Octave's help reads while calls still go to
    # the .mex (the .oct carries it too), and the m-functions that come with
    # the plug-in (xtilearray, tilesweep_info).
    file(GLOB m_files ${CMAKE_CURRENT_SOURCE_DIR}/*.m)
    foreach(m_file ${m_files})
      get_filename_component(m_name ${m_file} NAME)
      configure_file(${m_file} ${TILESWEEP_OCTAVE_DIR}/${m_name} COPYONLY)
      configure_file(${m_file} ${TILESWEEP_OCTAVE_NATIVE_DIR}/${m_name} COPYONLY)
    endforeach()
  endif()
endfunction()

# tilesweep_add_octave_forms(NAME ENTRY file... KERNELS library... MEX_DIR dir OCT_DIR dir)
#
# The two Octave forms of a plug-in: MEX_DIR/NAME.mex through the Octave
# bridge (target NAME_octave) and OCT_DIR/NAME.oct through the native Octave
# host (target NAME_oct), whose DEFUN_DLD doc string is the help text of the
# NAME.m beside the sources, if there is one.
function(tilesweep_add_octave_forms name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MEX_DIR;OCT_DIR" "ENTRY;KERNELS")
  add_library(${name}_octave MODULE ${arg_ENTRY})
  target_link_libraries(${name}_octave PRIVATE ${arg_KERNELS} mex_api octave_mex_bridge)
  # Octave's mexErrMsgTxt throws a C++ exception through the entry point's frames.
  target_compile_options(${name}_octave PRIVATE -fexceptions)
  # The bridge's mexFunction runs the plug-in's, renamed, and hands its results over.
  target_compile_definitions(${name}_octave PRIVATE mexFunction=tilesweepPluginEntry)
  set_target_properties(${name}_octave PROPERTIES
    PREFIX "" OUTPUT_NAME ${name} SUFFIX ".mex"
    LIBRARY_OUTPUT_DIRECTORY ${arg_MEX_DIR})

  tilesweep_write_oct_entry(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.m ${CMAKE_CURRENT_BINARY_DIR})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}.m)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${name}.m)
  endif()
  add_library(${name}_oct MODULE ${arg_ENTRY} ${CMAKE_CURRENT_BINARY_DIR}/${name}_oct_entry.cpp)
  target_link_libraries(${name}_oct PRIVATE ${arg_KERNELS} octave_oct_host)
  # Octave's errors are C++ exceptions that unwind through the entry point's C frames.
  target_compile_options(${name}_oct PRIVATE $<$<COMPILE_LANGUAGE:C>:-fexceptions>)
  # Only the installer is exported, and every reference binds inside the file.
  target_link_options(${name}_oct PRIVATE -Wl,-Bsymbolic -Wl,--version-script=${CMAKE_CURRENT_BINARY_DIR}/${name}_oct.map)
  if(NOT (TILESWEEP_SANITIZE AND CMAKE_C_COMPILER_ID MATCHES "Clang"))
    target_link_options(${name}_oct PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${name}_oct PROPERTIES
    PREFIX "" OUTPUT_NAME ${name} SUFFIX ".oct"
    LIBRARY_OUTPUT_DIRECTORY ${arg_OCT_DIR}
    # The installer must be visible to the version script, which keeps it alone.
    CXX_VISIBILITY_PRESET default
    LINK_DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${name}_oct.map)
endfunction()
