# tilesweep_add_plugin(NAME ENTRY file... KERNELS library...)
#
# Builds the plug-in NAME from its entry-point sources, its pure kernel
# libraries and what all plug-ins share (plugin_common) twice: for the
# standalone host (bin/NAME.so, or NAME.mexw32 on 32-bit Windows, linked
# against our libmx and libmex) and, when Octave is on, as
# build/octave/NAME.mex through the Octave bridge, with its help text NAME.m.
function(tilesweep_add_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ENTRY;KERNELS")

  add_library(${name} MODULE ${arg_ENTRY})
  target_link_libraries(${name} PRIVATE ${arg_KERNELS} plugin_common mex_api mx mex)
  set_target_properties(${name} PROPERTIES PREFIX "")
  if(WIN32)
    set_target_properties(${name} PROPERTIES SUFFIX ".mexw32")
    # The C runtime and libgcc go inside the DLL: it needs nothing beside it but the host.
    target_link_options(${name} PRIVATE -static -static-libgcc)
  else()
    set_target_properties(${name} PROPERTIES SUFFIX ".so")
    # clang keeps its sanitizer runtimes in the executable, where a plug-in
    # finds them when it is loaded.
    if(NOT (TILESWEEP_SANITIZE AND CMAKE_C_COMPILER_ID MATCHES "Clang"))
      target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
  endif()

  if(TILESWEEP_OCTAVE)
    add_library(${name}_octave MODULE ${arg_ENTRY})
    target_link_libraries(${name}_octave PRIVATE ${arg_KERNELS} plugin_common mex_api octave_bridge)
    # Octave's mexErrMsgTxt throws a C++ exception through the entry point's frames.
    target_compile_options(${name}_octave PRIVATE -fexceptions)
    set_target_properties(${name}_octave PROPERTIES
      PREFIX "" OUTPUT_NAME ${name} SUFFIX ".mex"
      LIBRARY_OUTPUT_DIRECTORY ${TILESWEEP_OCTAVE_DIR})
    # The help text: a comment-only NAME.m beside the plug-in, which Octave's
    # help reads while calls still go to the .mex.
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}.m)
      configure_file(${name}.m ${TILESWEEP_OCTAVE_DIR}/${name}.m COPYONLY)
    endif()
  endif()
endfunction()
