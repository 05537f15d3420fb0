function cases = calls_large_results (forms)
  % A large result: what the call costs against zeros of the same size; and
  % what Octave's MEX interface costs to hand one back, for a result made as
  % the plug-ins make theirs and one made as an Octave value.
  rand ("state", 7);
  column = rand (3000, 1); square = rand (3000);
  large = {"tilearray 3000x1 by [1 3000]", @() tilearray (column, [1 3000]); ...
           "unitsum 3000x3000", @() unitsum (square)};
  cases = struct ("group", {}, "name", {}, "elements", {}, "entries", {});
  for k = 1:rows (large)
    entries = call_entry ("zeros (3000)", "", "", @() zeros (3000), 1);
    for form = forms
      entries(end + 1) = call_entry ("plug-in", form.name, "", large{k, 2}, 1);
    end
    cases(end + 1) = timed_case ("large result", large{k, 1}, 9e6, entries, forms);
  end
  entries = [call_entry("zeros (3000)", "", "", @() zeros (3000), 1), ...
             call_entry("mxCreateDoubleMatrix, filled", "", "", @() result_adoption (1, 3000), 1), ...
             call_entry("an Octave value, filled", "", "", @() result_adoption (2, 3000), 1)];
  cases(end + 1) = timed_case ("adoption", "result_adoption", 9e6, entries, forms);
end
