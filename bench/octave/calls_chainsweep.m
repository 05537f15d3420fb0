function cases = calls_chainsweep (forms)
  % chainsweep against the m-file recursion, one matrix-vector product per
  % step, six outputs. At K = 64, T = 5000 also the call that asks for the
  % log-likelihood alone.
  rand ("state", 7);
  cases = struct ("group", {}, "name", {}, "elements", {}, "entries", {});
  for size_case = {[4 10000], [16 2000], [64 1000], [256 100], [64 5000]}
    K = size_case{1}(1); T = size_case{1}(2);
    [prior, A, e] = random_model (K, T);
    theirs = cell (1, 6);
    [theirs{:}] = forward_backward_plain (prior, A, e);
    entries = call_entry ("m-file, one matrix-vector product per step", "", "", ...
                          @() forward_backward_plain (prior, A, e), 6);
    for form = forms
      use_form (forms, form.name, "");
      mine = cell (1, 6);
      [mine{:}] = chainsweep (prior, A, e, K, T);
      agree (mine, theirs, sprintf ("chainsweep%s K=%d T=%d", form.name, K, T));
      entries(end + 1) = call_entry ("plug-in", form.name, "", @() chainsweep (prior, A, e, K, T), 6);
      if (K == 64 && T == 5000)
        entries(end + 1) = call_entry ("nlhs = 2", form.name, "", @() chainsweep (prior, A, e, K, T), 2);
      end
      if (K * K * T > 1e6)
        entries(end + 1) = call_entry ("plug-in", form.name, "1", @() chainsweep (prior, A, e, K, T), 6);
      end
    end
    cases(end + 1) = timed_case ("chainsweep", sprintf ("K = %d, T = %d", K, T), ...
                                 K * K * (T - 1) + 3 * K * T + 2 * T, entries, forms);
  end
end

% The m-file agrees to within rounding, not to the bit.
function agree (mine, theirs, what)
  for k = 1:6
    scale = max (abs (theirs{k}(:))) + realmin;
    check_agrees (isequal (size (mine{k}), size (theirs{k})) ...
                  && max (abs (mine{k}(:) - theirs{k}(:))) <= 1e-9 * scale, [what " agrees with the m-file"]);
  end
end
