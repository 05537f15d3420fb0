function cases = calls_unitsum (forms)
  % unitsum against A ./ sum (A(:)).
  rand ("state", 7);
  cases = struct ("group", {}, "name", {}, "elements", {}, "entries", {});
  for n = [3 10 100 300 1000]
    source = rand (n);
    expected = source ./ sum (source(:));
    entries = call_entry ("A ./ sum (A(:))", "", "", @() source ./ sum (source(:)), 1);
    for form = forms
      use_form (forms, form.name, "");
      check_agrees (max (abs (unitsum (source)(:) - expected(:))) < 1e-15, ["unitsum" form.name " agrees"]);
      entries = [entries, plugin_entries(form.name, @() unitsum (source), 1, n >= 1000)];
    end
    cases(end + 1) = timed_case ("unitsum", sprintf ("%dx%d", n, n), n * n, entries, forms);
  end
end
