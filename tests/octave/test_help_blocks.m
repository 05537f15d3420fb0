% The checks and demos in each function's own file, as a user runs them on an
% installed package: Octave's test and demo on the files the session finds,
% which must lie beside the plug-ins. Shared by every way of installing them.
check_reset ();
where = fileparts (which ("tilearray"));
for name = [plugin_names(), {"xtilearray", "tilesweep_info"}]
  name = name{1};
  check_true (strcmp (fileparts (which ([name ".m"])), where), [name ".m lies beside the plug-ins"]);
  [passed, total] = test (name, "quiet", stdout);
  check_true (total > 0 && passed == total, sprintf ("test %s: %d of %d pass", name, passed, total));
end
for name = plugin_names ()
  output = evalc (sprintf ("demo %s", name{1}));
  check_true (! isempty (strfind (output, [name{1} " example 1:"])) && isempty (strfind (output, "failed")), ...
              ["demo " name{1} " runs to its end"]);
end
check_finish ();
