function write_plot (script, image, r)
  % A gnuplot script, with the data inline, that draws into image the speed-up
  % of each whole call over the faster alternative against the elements the
  % call hands back: one line per plug-in and form.
  out = fopen (script, "w");
  if (out < 0)
    error ("write_performance: cannot write %s", script);
  end
  unwind_protect
    groups = r.plugins;
    colors = {"#1f77b4", "#d62728", "#2ca02c"};
    dashes = {"solid", "'-'", "'.'"};
    series = {};
    for g = 1:numel (groups)
      for f = 1:numel (r.forms)
        name = sprintf ("$%s%d", groups{g}, f);
        fprintf (out, "%s << EOD\n", name);
        cases = r.calls.cases(strcmp ({r.calls.cases.group}, groups{g}));
        [~, order] = sort ([cases.elements]);
        for c = cases(order)
          s = call_speedup (r, groups{g}, c.name, r.forms{f});
          if (! isnan (s))
            fprintf (out, "%.6g %.6g \"%s\"\n", c.elements, s, strrep (strtok (c.name, ","), " ", ""));
          end
        end
        fprintf (out, "EOD\n");
        series{end + 1} = sprintf ("%s using 1:2 with linespoints lw 2 pt 7 dt %s lc rgb '%s' title '%s %s'", ...
                                   name, dashes{min (f, 3)}, colors{1 + mod (g - 1, numel (colors))}, groups{g}, r.forms{f});
        % chainsweep's cases differ in K as much as in size: each point says its K.
        if (strcmp (groups{g}, "chainsweep") && f == 1)
          series{end + 1} = sprintf ("%s using 1:2:3 with labels left offset char 0.7,0.6 tc rgb '%s' notitle", ...
                                     name, colors{1 + mod (g - 1, numel (colors))});
        end
      end
    end
    fprintf (out, "set terminal pngcairo size 900,560 font 'DejaVu Sans,11'\n");
    fprintf (out, "set output '%s'\n", image);
    fprintf (out, "set title 'Whole calls in Octave: plug-in speed-up over the faster alternative (%d cores)'\n", r.cores);
    fprintf (out, "set logscale xy\nset grid\nset key outside right top\n");
    fprintf (out, "set xlabel 'elements handed back by the call'\nset ylabel 'speed-up (alternative time / plug-in time)'\n");
    fprintf (out, "set format x '10^{%%L}'\n");
    fprintf (out, "plot 1 with lines dt 3 lc rgb 'black' notitle");
    fprintf (out, ", \\\n  %s", series{:});
    fprintf (out, "\n");
  unwind_protect_cleanup
    fclose (out);
  end_unwind_protect
end

% ---- notes ----------------------------------------------------------------
