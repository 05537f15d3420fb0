function section_result_adoption (out, r)
  % What Octave's own MEX interface costs to hand back a large result.
  zero = call_time (r, "adoption", "result_adoption", "zeros (3000)", "");
  fprintf (out, "\nHow Octave's own MEX interface hands back a result (`bench/result_adoption.c`, a `.mex`):\n\n");
  fprintf (out, "| result made | time | zeros (3000) | ratio |\n|:---|---:|---:|---:|\n");
  for label = {"mxCreateDoubleMatrix, filled", "an Octave value, filled"}
    t = call_time (r, "adoption", "result_adoption", label{1}, "");
    fprintf (out, "| %s | %s | %s | %.2f |\n", label{1}, time_text (t), time_text (zero), t / zero);
  end
  fprintf (out, "\n");
end
