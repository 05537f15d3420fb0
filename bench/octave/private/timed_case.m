function c = timed_case (group, name, elements, entries, forms)
  % A whole-call case: its entries (call_entry) timed in turns, each round one
  % after the other, each keeping its fastest time per call. Each entry runs
  % enough calls for about 50 ms, counted from a few calls after a first one;
  % after a change of form or thread count the first call is not timed.
  % elements is what the call hands back, the x of the speed-up plot.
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
  c = struct ("group", group, "name", name, "elements", elements, "entries", entries);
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
