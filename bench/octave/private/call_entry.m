function e = call_entry (label, form, threads, f, outputs)
  % One call of a whole-call case, to be timed by timed_case: label names it,
  % form is the form of the plug-ins it runs in ("" for an alternative, which
  % runs in plain Octave), threads the TILESWEEP_THREADS it runs with ("" for
  % every core); f is called with outputs results asked for.
  e = struct ("label", label, "form", form, "threads", threads, "f", f, "outputs", outputs, "time", NaN);
end
