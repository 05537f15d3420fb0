% measured = bare_defun_rows (bare_dir, forms)
% What one call of a plug-in that does nothing costs in each Octave form,
% beside a bare compiled function that returns nothing (bare_defun.oct in
% bare_dir), all timed the same way in one run: a loop of direct calls by
% name with the same arguments, in turns, keeping each one's fastest time per
% call over the rounds. forms is as whole_calls takes it (name, dir: the
% directory with that form's donothing). Prints a row per form and argument
% list, with do-nothing / bare, and returns the rows (form, inputs,
% bare and do-nothing seconds per call).
function measured = bare_defun_rows (bare_dir, forms)
  addpath (bare_dir);
  % Both forms on the path at once: the .mex file under a name of its own
  % (Octave's MEX loader needs only its mexFunction), the .oct file as built.
  copies = tempname ();
  mkdir (copies);
  names = {};
  for form = forms
    if (strcmp (form.name, ".mex"))
      copyfile (fullfile (form.dir, "donothing.mex"), fullfile (copies, "donothing_mex.mex"));
      names(end + 1, :) = {".mex", "donothing_mex"};
    else
      addpath (form.dir);
      names(end + 1, :) = {form.name, "donothing"};
    end
  end
  addpath (copies);
  A = rand (3);
  inputs = {"none", ""; "a 3x3 double", "A"};
  measured = struct ("form", {}, "inputs", {}, "bare", {}, "donothing", {});
  unwind_protect
    for i = 1:rows (inputs)
      for f = 1:rows (names)
        calls = {"bare_defun", names{f, 2}};
        best = [Inf Inf];
        n = calibrated (calls{1}, inputs{i, 2}, A);
        for round_ = 1:9
          for c = 1:2
            best(c) = min (best(c), timed (calls{c}, inputs{i, 2}, A, n));
          end
        end
        measured(end + 1) = struct ("form", names{f, 1}, "inputs", inputs{i, 1}, "bare", best(1), "donothing", best(2));
      end
    end
  unwind_protect_cleanup
    rmpath (copies);
    clear ("donothing_mex");
    confirm_recursive_rmdir (false, "local");
    rmdir (copies, "s");
  end_unwind_protect
  printf ("\nA plug-in that does nothing beside a bare compiled function (DEFUN_DLD) that returns nothing,\n");
  printf ("each called by name in a loop, the fastest round (goal: do-nothing / bare <= 1.5)\n");
  printf ("\n| form | inputs | bare DEFUN_DLD (us) | do-nothing plug-in (us) | do-nothing / bare |\n");
  printf ("|---|---|---:|---:|---:|\n");
  for r = measured
    printf ("| %s | %s | %.2f | %.2f | %.2f |\n", r.form, r.inputs, 1e6 * r.bare, 1e6 * r.donothing, ...
            r.donothing / r.bare);
  end
end

% Calls enough for about 50 ms.
function n = calibrated (name, args, A)
  timed (name, args, A, 10);
  n = max (1000, round (0.05 / max (timed (name, args, A, 1000), 1e-8)));
end

% Seconds per call of name (args) in a loop of n direct calls.
function t = timed (name, args, A, n)
  eval (sprintf ("tic; for k = 1:n; %s (%s); end; t = toc / n;", name, args));
end
