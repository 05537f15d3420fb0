function t = call_time (r, group, name, label, form, threads = "")
  % The fastest time of the entry of a whole-call case with that label, form
  % ("" for an alternative) and thread setting ("" for every core), NaN when
  % there is none.
  t = NaN;
  c = find_case (r, group, name);
  if (isempty (c))
    return;
  end
  for e = c.entries
    if (strcmp (e.label, label) && strcmp (e.form, form) && strcmp (e.threads, threads))
      t = e.time;
    end
  end
end
