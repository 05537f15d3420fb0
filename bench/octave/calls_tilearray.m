function cases = calls_tilearray (forms)
  % tilearray against indexing with repeated subscripts computed in the call,
  % and against Octave's own tiling (repmat).
  rand ("state", 7);
  cases = struct ("group", {}, "name", {}, "elements", {}, "entries", {});
  inputs = {};
  for n = [2 10 100 300 1000]
    inputs(end + 1, :) = {sprintf("%dx%d by [3 3]", n, n), rand(n), [3 3]};
  end
  inputs(end + 1, :) = {"2x2 by [2 2]", rand(2), [2 2]};
  inputs(end + 1, :) = {"int8 50x50 by [4 4]", int8(randi([-128 127], 50)), [4 4]};
  for k = 1:rows (inputs)
    [name, source, counts] = inputs{k, :};
    expected = tile_by_indexing (source, counts);
    entries = [call_entry("A(i, j) with repeated subscripts", "", "", @() tile_by_indexing (source, counts), 1), ...
               call_entry(["repmat (A, " mat2str(counts) ")"], "", "", @() repmat (source, counts), 1)];
    for form = forms
      use_form (forms, form.name, "");
      check_agrees (isequal (tilearray (source, counts), expected), ["tilearray" form.name " agrees"]);
      entries = [entries, plugin_entries(form.name, @() tilearray (source, counts), 1, numel (source) >= 1e6)];
    end
    cases(end + 1) = timed_case ("tilearray", name, numel (expected), entries, forms);
  end
end
