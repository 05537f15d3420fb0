function section_large_results (out, r)
  % Calls that hand back 9×10^6 doubles against zeros of that size, in each form.
  fprintf (out, "\n### Large results\n\n");
  fprintf (out, "A call that returns 9×10^6 doubles against `zeros (3000)`, which makes as many; the ratio\n");
  fprintf (out, "is the call's time ÷ that of `zeros`.\n\n");
  header = "| call | zeros (3000) |"; rule = "|:---|---:|";
  for f = r.forms
    header = [header sprintf(" `%s` | ratio |", f{1})];
    rule = [rule "---:|---:|"];
  end
  fprintf (out, "%s\n%s\n", header, rule);
  for c = r.calls.cases(strcmp ({r.calls.cases.group}, "large result"))
    zero = call_time (r, c.group, c.name, "zeros (3000)", "");
    fprintf (out, "| %s | %s |", c.name, time_text (zero));
    for f = r.forms
      t = call_time (r, c.group, c.name, "plug-in", f{1});
      fprintf (out, " %s | %.2f |", time_text (t), t / zero);
    end
    fprintf (out, "\n");
  end
end
