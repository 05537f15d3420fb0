function section_only_asked (out, r)
  % chainsweep asked for six results against the same asked for two, in each form.
  fprintf (out, "\n### Only what is asked for\n\n");
  fprintf (out, "chainsweep at K = 64, T = 5000 asked for all six results and for the forward messages\n");
  fprintf (out, "and their scales alone (`[alpha, c] = chainsweep (...)`), all cores.\n\n");
  fprintf (out, "| form | six outputs | two outputs | six ÷ two |\n|:---|---:|---:|---:|\n");
  for f = r.forms
    six = call_time (r, "chainsweep", "K = 64, T = 5000", "plug-in", f{1});
    two = call_time (r, "chainsweep", "K = 64, T = 5000", "nlhs = 2", f{1});
    fprintf (out, "| `%s` | %s | %s | %.2f |\n", f{1}, time_text (six), time_text (two), six / two);
  end
end
