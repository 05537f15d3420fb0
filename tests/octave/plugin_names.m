function names = plugin_names ()
  % The plug-ins, as source/mex/plugins.txt lists them: its lines that are
  % neither blank nor comments, in order.
  root = fileparts (fileparts (fileparts (mfilename ("fullpath"))));
  lines = strtrim (strsplit (fileread (fullfile (root, "source", "mex", "plugins.txt")), "\n"));
  names = lines(! cellfun (@isempty, lines) & ! strncmp (lines, "#", 1));
end
