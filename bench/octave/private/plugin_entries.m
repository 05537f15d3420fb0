function e = plugin_entries (form, f, outputs, large)
  % The plug-in's call in a form with every core and, for work large enough
  % to be split, with one thread.
  e = call_entry ("plug-in", form, "", f, outputs);
  if (large)
    e(end + 1) = call_entry ("plug-in", form, "1", f, outputs);
  end
end
