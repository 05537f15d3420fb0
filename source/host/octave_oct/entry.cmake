# Writes the DEFUN_DLD stub of one plug-in (entry.cpp.in) and its export map
# (exports.map.in), with the help text of the plug-in's NAME.m as the doc
# string: Octave's help reads a compiled function's own doc string.
#
# From CMake: include() this file and call tilesweep_write_oct_entry(). As a
# script (tools/package):
#   cmake -DPLUGIN=name -DHELP_FILE=name.m -DOUT_DIR=dir -P entry.cmake
set(tilesweep_native_dir ${CMAKE_CURRENT_LIST_DIR})

function(tilesweep_write_oct_entry plugin help_file out_dir)
  set(PLUGIN ${plugin})
  set(PLUGIN_HELP "")
  if(EXISTS ${help_file})
    file(READ ${help_file} help_text)
    # The leading block of comment lines, test blocks (%!) excluded, without the comment sign.
    string(REGEX MATCH "^(%([^!\n][^\n]*)?\n)*" help_block "${help_text}")
    string(REGEX REPLACE "(^|\n)%" "\\1" PLUGIN_HELP "${help_block}")
  endif()
  configure_file(${tilesweep_native_dir}/entry.cpp.in ${out_dir}/${plugin}_oct_entry.cpp @ONLY)
  configure_file(${tilesweep_native_dir}/exports.map.in ${out_dir}/${plugin}_oct.map @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND PLUGIN)
  tilesweep_write_oct_entry(${PLUGIN} ${HELP_FILE} ${OUT_DIR})
endif()
