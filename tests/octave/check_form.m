function check_form (where, ext)
  % Stops the run unless each plug-in a session calls is where/NAME.ext, the
  % form of the plug-ins that the run is meant to test.
  for name = plugin_names ()
    found = which (name{1});
    if (! strcmp (canonicalize_file_name (found), canonicalize_file_name (fullfile (where, [name{1} ext]))))
      error ("check_form: %s is %s, not the %s form in %s", name{1}, found, ext, where);
    end
  end
end
