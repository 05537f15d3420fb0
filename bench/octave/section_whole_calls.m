function section_whole_calls (out, r)
  % Every whole call of each plug-in beside its alternatives, in each form,
  % with the speed-up plot.
  fprintf (out, "## Whole calls in Octave\n\n");
  fprintf (out, "Each plug-in form beside the alternatives, all cores; speed-up: the faster alternative's\n");
  fprintf (out, "time ÷ the plug-in's. For large work the same call with one thread follows in brackets.\n\n");
  fprintf (out, "![Whole-call speed-ups in Octave against size](%s)\n\n", r.image);
  fprintf (out, "*The speed-up of each whole call in Octave over the faster alternative, against the\n");
  fprintf (out, "number of elements the call hands back, one line per plug-in and form, all %d cores;\n", r.cores);
  fprintf (out, "above the dotted line at 1 the plug-in is the faster. Each chainsweep point is labelled\n");
  fprintf (out, "with its number of states K.*\n\n");
  header = "| plug-in | case | alternatives |";
  rule = "|:---|:---|:---|";
  for f = r.forms
    header = [header sprintf(" `%s` | speed-up |", f{1})];
    rule = [rule "---:|---:|"];
  end
  fprintf (out, "%s\n%s\n", header, rule);
  for c = r.calls.cases(ismember ({r.calls.cases.group}, r.plugins))
    [names, times] = call_alternatives (c);
    others = strjoin (cellfun (@(n, t) sprintf ("%s: %s", n, time_text (t)), names, num2cell (times), ...
                               "UniformOutput", false), "; ");
    fprintf (out, "| %s | %s | %s |", c.group, c.name, others);
    for f = r.forms
      ours = call_time (r, c.group, c.name, "plug-in", f{1});
      single = call_time (r, c.group, c.name, "plug-in", f{1}, "1");
      text = time_text (ours);
      s = ratio_text (times(1) / ours);
      if (! isnan (single))
        text = sprintf ("%s (%s)", text, time_text (single));
        s = sprintf ("%s (%s)", s, ratio_text (times(1) / single));
      end
      fprintf (out, " %s | %s |", text, s);
    end
    fprintf (out, "\n");
  end
end
