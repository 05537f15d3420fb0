function names = plugin_names ()
  % The plug-ins, in the order of source/mex/plugins.txt, as its one reader
  % (tools/support/plugins) prints them.
  root = fileparts (fileparts (fileparts (mfilename ("fullpath"))));
  [status, output] = system (sprintf ("sh '%s'", fullfile (root, "tools", "support", "plugins")));
  if (status != 0)
    error ("plugin_names: tools/support/plugins failed: %s", output);
  end
  names = strsplit (strtrim (output), "\n");
end
