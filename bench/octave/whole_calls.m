function calls = whole_calls (forms)
  % Whole calls of the plug-ins in Octave, each timed beside what an Octave
  % user would write instead, in one run. forms is a struct array with the
  % fields name (".oct", ".mex") and dir, the directory that holds that form
  % of the plug-ins with their help files and xtilearray.m, and the
  % do-nothing plug-in of that form; a form that was not built is left out.
  % Each case of calls.cases holds the calls timed side by side (entries: the
  % alternatives, and each form with every core and, for large work, with one
  % thread), the fastest time of each over several rounds: on a shared
  % machine the fastest is the least disturbed.
  %
  % Each group of cases is timed by a function of its own (calls_*.m): first
  % each plug-in's, calls_<name>.m where it has one, in the order of
  % source/mex/plugins.txt (plugin_names, tests/octave), then those of every
  % plug-in together.
  groups = {};
  names = plugin_names ();
  for k = 1:numel (names)
    if (exist (fullfile (fileparts (mfilename ("fullpath")), ["calls_" names{k} ".m"]), "file"))
      groups{end + 1} = str2func (["calls_" names{k}]);
    end
  end
  groups = [groups, {@calls_overhead, @calls_large_results}];
  calls.forms = forms;
  calls.cases = struct ("group", {}, "name", {}, "elements", {}, "entries", {});
  for k = 1:numel (groups)
    calls.cases = [calls.cases, groups{k}(forms)];
  end
end
