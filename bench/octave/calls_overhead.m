function cases = calls_overhead (forms)
  % Per-call overhead: a 1x1 call of each plug-in against a call of the same
  % form of a plug-in that does nothing.
  one_by_one = {"chainsweep", @() chainsweep (1, [], 1, 1, 1); ...
                "tilearray", @() tilearray (1, [1 1]); ...
                "unitsum", @() unitsum (1)};
  cases = struct ("group", {}, "name", {}, "elements", {}, "entries", {});
  for k = 1:rows (one_by_one)
    entries = call_entry ("donothing (1)", "", "", @() donothing (1), 0)([]);
    for form = forms
      entries(end + 1) = call_entry ("donothing (1)", form.name, "", @() donothing (1), 0);
      entries(end + 1) = call_entry ("plug-in", form.name, "", one_by_one{k, 2}, 1);
    end
    cases(end + 1) = timed_case ("overhead", sprintf ("%s on 1x1", one_by_one{k, 1}), 1, entries, forms);
  end
end
