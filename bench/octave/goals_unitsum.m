function [rows, sections] = goals_unitsum (t)
  % unitsum's goals: whole calls against `A ./ sum (A(:))`.
  % t holds what every plug-in's goals share (goal_table): the tables
  % t.whole and t.kernels, the form t.oct and t.all_cores_wanted. rows and
  % sections, the tables of its own, are laid out as goal_table's.
  whole = t.whole;
  oct = t.oct;
  rows = {
    whole, "unitsum 3×3 against `A ./ sum (A(:))`", {"≥", 1.6, "×"}, ...
        @(r) speedup (r, "unitsum", "3x3", oct), {}
    whole, "unitsum 1000×1000 against `A ./ sum (A(:))`", {"≥", 1.3, "×"}, ...
        @(r) speedup (r, "unitsum", "1000x1000", oct), {}
    whole, "unitsum sparse 2000×2000, 1% stored, against `A ./ sum (A(:))`", {"≥", 2.5, "×"}, ...
        @(r) speedup (r, "unitsum", "sparse 2000x2000, 1%", oct), {}
  };
  sections = cell (0, 3);
end
