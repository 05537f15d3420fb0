function use_build (builds, b)
  % Puts build b of builds (a struct array with the fields name and dirs,
  % a cell of the folders that hold that build) alone on the path, none for
  % b = 0, and clears the plug-ins, so that the next call loads that build's:
  % two functions of one name cannot be loaded at once. The plug-ins'
  % names (tests/octave: plugin_names) are read once a session.
  persistent names;
  if (isempty (names))
    names = [plugin_names(), {"tilesweep_info", "xtilearray"}];
  end
  on_path = strsplit (path (), pathsep ());
  for dir_ = [builds.dirs]
    if (any (strcmp (on_path, dir_{1})))
      rmpath (dir_{1});
    end
  end
  clear (names{:});
  if (b > 0)
    addpath (builds(b).dirs{:});
    found = which ("chainsweep");
    if (! any (strncmp (found, builds(b).dirs, cellfun (@numel, builds(b).dirs))))
      error ("use_build: chainsweep is not %s's but %s", builds(b).name, found);
    end
  end
end
