function section_tilearray_kernels (out, r)
  % tilearray's kernels against one memcpy of their output, one thread and
  % every core, for each class and shape.
  fprintf (out, "## tilearray kernels: tileBlock + replicateInPlace\n\n");
  fprintf (out, "Ratio: kernel time ÷ one single-threaded memcpy of the output's bytes into memory already\n");
  fprintf (out, "touched. Goals: ≤ 1.15 for large outputs (1 MiB and 64 MiB) with one thread, ≤ 0.6 for the\n");
  fprintf (out, "64 MiB outputs with all cores (on 4 cores or more), ≤ 2 for the thin shape (a million\n");
  fprintf (out, "columns of three elements); none is set for the 1 KiB outputs.\n\n");
  fprintf (out, "| class | source by counts | output bytes | one thread µs | memcpy µs | ratio | all cores µs | ratio |\n");
  fprintf (out, "|:---|:---|---:|---:|---:|:---|---:|:---|\n");
  shapes = {"square-3x3/1KiB", "square by [3 3]", NaN; "square-3x3/1MiB", "square by [3 3]", 1.15; ...
            "square-3x3/64MiB", "square by [3 3]", 1.15; "row-1e6-3x1", "1×10^6 row by [3 1]", 2; ...
            "column-1x1x500/1MiB", "column by [1 1 500]", 1.15; "column-1x1x500/64MiB", "column by [1 1 500]", 1.15};
  for class = {"int8", "double"}
    for s = 1:rows (shapes)
      row = sprintf ("tilearray/%s/%s", class{1}, shapes{s, 1});
      kernel = kernel_time (r.kernels, [row "/kernel"]);
      memcpyTime = kernel_time (r.kernels, [row "/memcpy"]);
      all = all_cores_time (r.kernels, row);
      allGoal = NaN;
      if (r.cores >= 4 && ! isempty (strfind (shapes{s, 1}, "64MiB")))
        allGoal = 0.6;
      end
      fprintf (out, "| %s | %s | %s | %s | %s | %s | %s | %s |\n", class{1}, shapes{s, 2}, size_text (shapes{s, 1}), ...
               us_text (kernel), us_text (memcpyTime), goal_text (kernel / memcpyTime, shapes{s, 3}, "≤"), us_text (all), ...
               goal_text (all / memcpyTime, allGoal, "≤"));
    end
  end
  fprintf (out, "\n");
end

function text = size_text (shape)
  parts = strsplit (shape, "/");
  if (numel (parts) > 1)
    text = parts{end};
  else
    text = "3×10^6 elements";
  end
end