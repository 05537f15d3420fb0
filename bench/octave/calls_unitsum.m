function cases = calls_unitsum (forms)
  % unitsum against A ./ sum (A(:)): dense squares, and a sparse matrix with
  % 1% of its entries stored.
  rand ("state", 7);
  cases = struct ("group", {}, "name", {}, "elements", {}, "entries", {});
  inputs = {};
  for n = [3 10 100 300 1000]
    inputs(end + 1, :) = {sprintf("%dx%d", n, n), rand(n)};
  end
  inputs(end + 1, :) = {"sparse 2000x2000, 1%", sprand(2000, 2000, 0.01)};
  for k = 1:rows (inputs)
    [name, source] = inputs{k, :};
    expected = source ./ sum (source(:));
    entries = call_entry ("A ./ sum (A(:))", "", "", @() source ./ sum (source(:)), 1);
    for form = forms
      use_form (forms, form.name, "");
      check_agrees (max (abs (unitsum (source)(:) - expected(:))) < 1e-15, ["unitsum" form.name " agrees"]);
      entries = [entries, plugin_entries(form.name, @() unitsum (source), 1, nnz (source) >= 1e6)];
    end
    cases(end + 1) = timed_case ("unitsum", name, nnz (source), entries, forms);
  end
end
