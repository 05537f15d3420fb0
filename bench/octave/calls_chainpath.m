function cases = calls_chainpath (forms)
  % chainpath against the m-file Viterbi (examples/reference/viterbi_plain.m:
  % log space, one step at a time), one matrix for every move.
  rand ("state", 32);
  cases = struct ("group", {}, "name", {}, "elements", {}, "entries", {});
  for model = [8 10000; 64 5000; 256 500]'
    K = model(1); T = model(2);
    prior = rand (1, K); prior /= sum (prior);
    A = rand (K); A ./= sum (A, 2);
    e = rand (K, T);
    [want_path, want_lp] = viterbi_plain (prior, A, e);
    entries = call_entry ("m-file Viterbi", "", "", @() viterbi_plain (prior, A, e), 2);
    for form = forms
      use_form (forms, form.name, "");
      [path, lp] = chainpath (prior, A, e, K, T);
      check_agrees (isequal (path, want_path) && abs (lp - want_lp) <= 1e-9 * abs (want_lp), ...
                    ["chainpath" form.name " agrees with the m-file Viterbi"]);
      entries = [entries, plugin_entries(form.name, @() chainpath (prior, A, e, K, T), 2, false)];
    end
    cases(end + 1) = timed_case ("chainpath", sprintf ("K = %d, T = %d", K, T), T, entries, forms);
  end
end
