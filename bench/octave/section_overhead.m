function section_overhead (out, r)
  % A 1x1 call of each plug-in against a call of a plug-in that does nothing,
  % in each form.
  fprintf (out, "\n### Per-call overhead\n\n");
  fprintf (out, "A call on a 1×1 input against a call of a plug-in that does nothing (`bench/donothing.c`),\n");
  fprintf (out, "each in the same form.\n\n");
  header = "| call |"; rule = "|:---|";
  for f = r.forms
    header = [header sprintf(" `%s` | do-nothing `%s` | difference |", f{1}, f{1})];
    rule = [rule "---:|---:|---:|"];
  end
  fprintf (out, "%s\n%s\n", header, rule);
  for c = r.calls.cases(strcmp ({r.calls.cases.group}, "overhead"))
    fprintf (out, "| %s |", c.name);
    for f = r.forms
      t = call_time (r, c.group, c.name, "plug-in", f{1});
      nothing = call_time (r, c.group, c.name, "donothing (1)", f{1});
      fprintf (out, " %s | %s | %s |", time_text (t), time_text (nothing), time_text (t - nothing));
    end
    fprintf (out, "\n");
  end
end
