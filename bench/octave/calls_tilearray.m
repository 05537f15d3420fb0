function cases = calls_tilearray (forms)
  % tilearray against indexing with repeated subscripts computed in the call,
  % and against Octave's own tiling.
  rand ("state", 7);
  cases = struct ("group", {}, "name", {}, "elements", {}, "entries", {});
  for n = [2 10 100 300 1000]
    source = rand (n);
    expected = tile_by_indexing (source, [3 3]);
    entries = [call_entry("A(i, j) with repeated subscripts", "", "", @() tile_by_indexing (source, [3 3]), 1), ...
               call_entry("repmat (A, 3, 3)", "", "", @() repmat (source, 3, 3), 1)];
    for form = forms
      use_form (forms, form.name, "");
      check_agrees (isequal (tilearray (source, [3 3]), expected), ["tilearray" form.name " agrees"]);
      entries = [entries, plugin_entries(form.name, @() tilearray (source, [3 3]), 1, n >= 1000)];
    end
    cases(end + 1) = timed_case ("tilearray", sprintf ("%dx%d by [3 3]", n, n), 9 * n * n, entries, forms);
  end
end
