function use_form (forms, name, threads)
  % Puts one form of the plug-ins on the path (none for "") and sets the
  % thread count the plug-ins read on every call ("" leaves it unset: every
  % core). Octave looks a function up again once the path changes, so each
  % form, once loaded, stays loaded and warm.
  for form = forms
    if (! strcmp (form.name, name) && any (strcmp (strsplit (path (), pathsep ()), form.dir)))
      rmpath (form.dir);
    end
  end
  for form = forms
    if (strcmp (form.name, name))
      addpath (form.dir);
    end
  end
  if (isempty (threads))
    unsetenv ("TILESWEEP_THREADS");
  else
    setenv ("TILESWEEP_THREADS", threads);
  end
end
