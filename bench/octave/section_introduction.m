function section_introduction (out, r)
  % The page's title, how its times were taken, and the machine they were taken on.
  fprintf (out, "# Performance\n\n");
  fprintf (out, "Written by `tools/bench`; every ratio below was measured side by side in one run.\n");
  fprintf (out, "Kernel times are the fastest of five runs (Google Benchmark), whole calls the fastest of\n");
  fprintf (out, "seven rounds in Octave: on a shared machine the fastest run is the least disturbed.\n");
  fprintf (out, "*One thread* kernel rows ran on one thread, *all cores* rows on as many as the plug-ins take\n");
  fprintf (out, "with `TILESWEEP_THREADS` unset (one per core: %d here). Whole calls in Octave ran with it\n", r.cores);
  fprintf (out, "unset, and those in brackets with `TILESWEEP_THREADS=1`.\n\n");
  fprintf (out, "## Machine\n\n");
  for line = strsplit (strtrim (r.machine), "\n")
    fprintf (out, "- %s\n", strtrim (line{1}));
  end
  fprintf (out, "- Octave forms timed: %s\n\n", strjoin (cellfun (@(f) ["`" f "`"], r.forms, "UniformOutput", false), ", "));
end
