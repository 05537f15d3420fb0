% calls = whole_calls (forms)
% Whole calls of the plug-ins in Octave, each timed beside what an Octave user
% would write instead, in one run. forms is a struct array with the fields
% name (".oct", ".mex") and dir, the directory that holds that form of the
% plug-ins with their help files and xtilearray.m, and the do-nothing plug-in
% of that form; a form that was not built is left out. Each case of calls.cases holds the calls timed side by side
% (entries: the alternatives, each form with all cores and, for large work,
% with one thread), the fastest time of each over several rounds: on a shared
% machine the fastest is the least disturbed.
function calls = whole_calls (forms)
  calls.forms = forms;
  calls.cases = struct ("group", {}, "name", {}, "elements", {}, "entries", {});
  rand ("state", 7);

  % chainsweep against the m-file recursion: one matrix-vector product per step.
  % At K = 64, T = 5000 also the call that asks for the log-likelihood alone.
  for size_case = {[4 10000], [16 2000], [64 1000], [256 100], [64 5000]}
    K = size_case{1}(1); T = size_case{1}(2);
    [prior, A, e] = random_model (K, T);
    theirs = cell (1, 6);
    [theirs{:}] = forward_backward_mfile (prior, A, e, K, T);
    entries = alternative ("m-file, one matrix-vector product per step", ...
                           @() forward_backward_mfile (prior, A, e, K, T), 6);
    for form = forms
      use_form (forms, form.name, "");
      mine = cell (1, 6);
      [mine{:}] = chainsweep (prior, A, e, K, T);
      agree (mine, theirs, sprintf ("chainsweep%s K=%d T=%d", form.name, K, T));
      entries(end + 1) = entry ("plug-in", form.name, "", @() chainsweep (prior, A, e, K, T), 6);
      if (K == 64 && T == 5000)
        entries(end + 1) = entry ("nlhs = 2", form.name, "", @() chainsweep (prior, A, e, K, T), 2);
      end
      if (K * K * T > 1e6)
        entries(end + 1) = entry ("plug-in", form.name, "1", @() chainsweep (prior, A, e, K, T), 6);
      end
    end
    calls.cases(end + 1) = measure (struct ("group", "chainsweep", "name", sprintf ("K = %d, T = %d", K, T), ...
                                            "elements", K * K * (T - 1) + 3 * K * T + 2 * T, "entries", entries), forms);
  end

  % tilearray against indexing with repeated subscripts computed in the call,
  % and against Octave's own tiling.
  for n = [2 10 100 300 1000]
    source = rand (n);
    expected = tile_by_indexing (source, [3 3]);
    entries = [alternative("A(i, j) with repeated subscripts", @() tile_by_indexing (source, [3 3]), 1), ...
               alternative("repmat (A, 3, 3)", @() repmat (source, 3, 3), 1)];
    for form = forms
      use_form (forms, form.name, "");
      check (isequal (tilearray (source, [3 3]), expected), ["tilearray" form.name " agrees"]);
      entries = [entries, plugin_entries(form.name, @() tilearray (source, [3 3]), 1, n >= 1000)];
    end
    calls.cases(end + 1) = measure (struct ("group", "tilearray", "name", sprintf ("%dx%d by [3 3]", n, n), ...
                                            "elements", 9 * n * n, "entries", entries), forms);
  end

  % unitsum against A ./ sum (A(:)).
  for n = [3 10 100 300 1000]
    source = rand (n);
    expected = source ./ sum (source(:));
    entries = alternative ("A ./ sum (A(:))", @() source ./ sum (source(:)), 1);
    for form = forms
      use_form (forms, form.name, "");
      check (max (abs (unitsum (source)(:) - expected(:))) < 1e-15, ["unitsum" form.name " agrees"]);
      entries = [entries, plugin_entries(form.name, @() unitsum (source), 1, n >= 1000)];
    end
    calls.cases(end + 1) = measure (struct ("group", "unitsum", "name", sprintf ("%dx%d", n, n), ...
                                            "elements", n * n, "entries", entries), forms);
  end

  % Per-call overhead: a 1x1 call of each plug-in against a call of the same
  % form of a plug-in that does nothing.
  one_by_one = {"chainsweep", @() chainsweep (1, [], 1, 1, 1); ...
                "tilearray", @() tilearray (1, [1 1]); ...
                "unitsum", @() unitsum (1)};
  for k = 1:rows (one_by_one)
    entries = entry ("donothing (1)", "", "", @() donothing (1), 0);
    entries = entries([]);
    for form = forms
      entries(end + 1) = entry ("donothing (1)", form.name, "", @() donothing (1), 0);
      entries(end + 1) = entry ("plug-in", form.name, "", one_by_one{k, 2}, 1);
    end
    calls.cases(end + 1) = measure (struct ("group", "overhead", "name", sprintf ("%s on 1x1", one_by_one{k, 1}), ...
                                            "elements", 1, "entries", entries), forms);
  end

  % A large result: what the call costs against zeros of the same size.
  column = rand (3000, 1); square = rand (3000);
  large = {"tilearray 3000x1 by [1 3000]", @() tilearray (column, [1 3000]); ...
           "unitsum 3000x3000", @() unitsum (square)};
  for k = 1:rows (large)
    entries = entry ("zeros (3000)", "", "", @() zeros (3000), 1);
    for form = forms
      entries(end + 1) = entry ("plug-in", form.name, "", large{k, 2}, 1);
    end
    calls.cases(end + 1) = measure (struct ("group", "large result", "name", large{k, 1}, "elements", 9e6, ...
                                            "entries", entries), forms);
  end
  % What the bridge's hand-over costs: a result made as plug-ins make theirs, and one made as an Octave value.
  entries = [entry("zeros (3000)", "", "", @() zeros (3000), 1), ...
             entry("mxCreateDoubleMatrix, filled", "", "", @() result_adoption (1, 3000), 1), ...
             entry("an Octave value, filled", "", "", @() result_adoption (2, 3000), 1)];
  calls.cases(end + 1) = measure (struct ("group", "adoption", "name", "result_adoption", "elements", 9e6, ...
                                          "entries", entries), forms);
end

function [prior, A, e] = random_model (K, T)
  prior = rand (1, K); prior = prior / sum (prior);
  A = rand (K, K, T - 1); A = A ./ sum (A, 2);
  e = rand (K, T);
end

function e = entry (label, form, threads, f, outputs)
  e = struct ("label", label, "form", form, "threads", threads, "f", f, "outputs", outputs, "time", NaN);
end

function e = alternative (label, f, outputs)
  e = entry (label, "", "", f, outputs);
end

% The plug-in with all cores and, for work large enough to be split, with one thread.
function e = plugin_entries (form, f, outputs, large)
  e = entry ("plug-in", form, "", f, outputs);
  if (large)
    e(end + 1) = entry ("plug-in", form, "1", f, outputs);
  end
end

% Puts one form of the plug-ins on the path (none for "") and sets the thread
% count the plug-ins read on every call ("" leaves it unset: every core).
% Octave looks a function up again once the path changes, so each form, once
% loaded, stays loaded and warm.
function use_form (forms, name, threads)
  for form = forms
    if (! strcmp (form.name, name) && any (strcmp (strsplit (path (), pathsep ()), form.dir)))
      rmpath (form.dir);
    end
  end
  for form = forms
    if (strcmp (form.name, name))
      addpath (form.dir);
    end
  end
  if (isempty (threads))
    unsetenv ("TILESWEEP_THREADS");
  else
    setenv ("TILESWEEP_THREADS", threads);
  end
end

function agree (mine, theirs, what)
  for k = 1:6
    scale = max (abs (theirs{k}(:))) + realmin;
    check (isequal (size (mine{k}), size (theirs{k})) ...
           && max (abs (mine{k}(:) - theirs{k}(:))) <= 1e-9 * scale, [what " agrees with the m-file"]);
  end
end

function check (ok, what)
  if (! ok)
    error ("whole_calls: %s failed", what);
  end
end

% Times the entries of a case in turns, each round one after the other, and
% keeps each one's fastest time per call. Each entry runs enough calls for
% about 50 ms, counted from a few calls after a first one; after a change of
% form or thread count the first call is not timed.
function c = measure (c, forms)
  entries = c.entries;
  calls = zeros (size (entries));
  for n = 1:numel (entries)
    use_form (forms, entries(n).form, entries(n).threads);
    timed (entries(n), 1);
    calls(n) = max (1, round (0.05 / max (timed (entries(n), 3), 1e-7)));
  end
  previous = "";
  for round_ = 1:7
    for n = 1:numel (entries)
      setting = [entries(n).form "/" entries(n).threads];
      if (! strcmp (setting, previous))
        use_form (forms, entries(n).form, entries(n).threads);
        if (calls(n) > 1)
          timed (entries(n), 1);
        end
        previous = setting;
      end
      entries(n).time = min (entries(n).time, timed (entries(n), calls(n)));
    end
  end
  use_form (forms, "", "");
  c.entries = entries;
end

function t = timed (e, calls)
  results = cell (1, e.outputs);
  f = e.f;
  tic;
  if (e.outputs == 0)
    for k = 1:calls
      f ();
    end
  else
    for k = 1:calls
      [results{:}] = f ();
    end
  end
  t = toc / calls;
end
