% rows = whole_calls ()
% Whole calls of the plug-ins in Octave, each timed beside what an Octave user
% would write instead, in one run. A row holds the plug-in's time per call,
% the alternative's, their ratio and the goal for that ratio. Times are the
% fastest of several rounds: on a shared machine the fastest is the least
% disturbed.
function rows = whole_calls ()
  rows = struct ("group", {}, "name", {}, "ours", {}, "other", {}, "otherName", {}, "ratio", {}, "goal", {});
  rand ("state", 7);

  % chainsweep against the m-file recursion: one matrix-vector product per step.
  for size_case = {[4 10000 100], [256 100 3]}
    K = size_case{1}(1); T = size_case{1}(2); goal = size_case{1}(3);
    [prior, A, e] = random_model (K, T);
    mine = cell (1, 6); theirs = cell (1, 6);
    [mine{:}] = chainsweep (prior, A, e, K, T);
    [theirs{:}] = forward_backward_mfile (prior, A, e, K, T);
    agree (mine, theirs, sprintf ("chainsweep K=%d T=%d", K, T));
    [ours, other] = time_pair (@() chainsweep (prior, A, e, K, T), ...
                               @() forward_backward_mfile (prior, A, e, K, T), 6, 6);
    rows(end + 1) = row ("chainsweep", sprintf ("K = %d, T = %d", K, T), ours, other, ...
                         "m-file, one matrix-vector product per step", goal);
  end

  % tilearray against indexing with repeated subscripts computed in the call.
  for size_case = {[2 3], [1000 1]}
    n = size_case{1}(1); goal = size_case{1}(2);
    source = rand (n);
    check (isequal (tilearray (source, [3 3]), tile_by_indexing (source, [3 3])), "tilearray agrees");
    [ours, other] = time_pair (@() tilearray (source, [3 3]), @() tile_by_indexing (source, [3 3]), 1);
    rows(end + 1) = row ("tilearray", sprintf ("%dx%d by [3 3]", n, n), ours, other, ...
                         "A(i, j) with repeated subscripts", goal);
  end

  % unitsum against A ./ sum (A(:)).
  for size_case = {[3 3 1.2], [1000 1000 1]}
    source = rand (size_case{1}(1:2)); goal = size_case{1}(3);
    check (max (abs (unitsum (source)(:) - (source ./ sum (source(:)))(:))) < 1e-15, "unitsum agrees");
    [ours, other] = time_pair (@() unitsum (source), @() source ./ sum (source(:)), 1);
    rows(end + 1) = row ("unitsum", sprintf ("%dx%d", size_case{1}(1:2)), ours, other, "A ./ sum (A(:))", goal);
  end

  % Per-call overhead: a 1x1 call of each plug-in against a call that does nothing.
  calls = {"chainsweep", @() chainsweep (1, [], 1, 1, 1); ...
           "tilearray", @() tilearray (1, [1 1]); ...
           "unitsum", @() unitsum (1)};
  for k = 1:size (calls, 1)
    [ours, other] = time_pair (calls{k, 2}, @() donothing (1), 1, 0);
    rows(end + 1) = row ("overhead", sprintf ("%s on 1x1", calls{k, 1}), ours, other, "donothing (1)", NaN);
  end

  % A large result: what the call costs against zeros of the same size.
  column = rand (3000, 1); square = rand (3000);
  [ours, other] = time_pair (@() tilearray (column, [1 3000]), @() zeros (3000), 1);
  rows(end + 1) = row ("large result", "tilearray 3000x1 by [1 3000]", ours, other, "zeros (3000)", NaN);
  [ours, other] = time_pair (@() unitsum (square), @() zeros (3000), 1);
  rows(end + 1) = row ("large result", "unitsum 3000x3000", ours, other, "zeros (3000)", NaN);
  % What the host's hand-over costs: a result made as plug-ins make theirs, and one made as an Octave value.
  [ours, other] = time_pair (@() result_adoption (1, 3000), @() zeros (3000), 1);
  rows(end + 1) = row ("large result", "result_adoption: mxCreateDoubleMatrix, filled", ours, other, ...
                       "zeros (3000)", NaN);
  [ours, other] = time_pair (@() result_adoption (2, 3000), @() zeros (3000), 1);
  rows(end + 1) = row ("large result", "result_adoption: an Octave value, filled", ours, other, "zeros (3000)", NaN);
end

function [prior, A, e] = random_model (K, T)
  prior = rand (1, K); prior = prior / sum (prior);
  A = rand (K, K, T - 1); A = A ./ sum (A, 2);
  e = rand (K, T);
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

% The fastest time per call of each function, the two timed in turns.
function [ours, other] = time_pair (f, g, outputs, otherOutputs = 1)
  calls = max (1, round (0.05 / max (one_call (f, outputs), 1e-7)));
  otherCalls = max (1, round (0.05 / max (one_call (g, otherOutputs), 1e-7)));
  ours = Inf; other = Inf;
  for round_ = 1:7
    ours = min (ours, timed (f, calls, outputs));
    other = min (other, timed (g, otherCalls, otherOutputs));
  end
end

function t = one_call (f, outputs)
  t = timed (f, 1, outputs);
end

function t = timed (f, calls, outputs)
  results = cell (1, outputs);
  tic;
  if (outputs == 0)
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

function r = row (group, name, ours, other, otherName, goal)
  r = struct ("group", group, "name", name, "ours", ours, "other", other, "otherName", otherName, ...
              "ratio", other / ours, "goal", goal);
end
