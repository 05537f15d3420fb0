function s = call_speedup (r, group, name, form, threads = "")
  % The speed-up of a form's call over the faster alternative: the
  % alternative's time over the plug-in's; NaN when the case was not timed.
  c = find_case (r, group, name);
  s = NaN;
  if (! isempty (c))
    [~, times] = call_alternatives (c);
    s = times(1) / call_time (r, group, name, "plug-in", form, threads);
  end
end
