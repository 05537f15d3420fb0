% The teams' workers across the life of the plug-in in this form: parked
% between calls and none of them running, all gone once the plug-in is
% cleared (clear chainsweep, clear functions, clear -f; and clear all in a
% second Octave, whose clear would take this one's counts too) and started
% again by the next call, which gives the same bits; a forked child (as
% octave-parallel's parcellfun makes) and its parent both calling after the
% parent's workers were started; and an Octave that exits right after a call,
% with its workers parked, ending well. Octave 7 has no clear of MEX files
% alone: "clear mex" clears what is named mex, and "clear -m" nothing; the
% plug-in stays loaded, and may keep its workers parked, as long as no worker
% outlives its code.
check_reset ();

threads = @() numel (glob ("/proc/self/task/*"));

rand ("state", 34);
[prior, A, e] = random_model (64, 3000);
A = A(:, :, 1);
call = @() nthargout (1:6, @chainsweep, prior, A, e, 64, 3000);
setenv ("TILESWEEP_THREADS", "4");

clear chainsweep
before = count_once_settled (threads, -1);
first = call ();
check_true (count_once_settled (threads, before + 3) == before + 3, "three workers parked after a call on four threads");
check_true (count_once_settled (@threads_running, 0) == 0, "none of them running");

% Whether the plug-in's file is loaded in this process.
file = which ("chainsweep");
loaded = @() ! isempty (strfind (fileread ("/proc/self/maps"), file));

for clearing = {"clear mex", "clear -m"}
  eval (clearing{1});
  check_true (loaded () || count_once_settled (threads, before) == before, ...
              sprintf ("%s: no worker without the plug-in's code", clearing{1}));
  check_true (count_once_settled (@threads_running, 0) == 0, sprintf ("%s: no worker running", clearing{1}));
  again = call ();
  for k = 1:6
    check_bits (again{k}, first{k}, sprintf ("%s, then a call: output %d", clearing{1}, k));
  end
end

for clearing = {"clear chainsweep", "clear functions", "clear -f"}
  eval (clearing{1});
  check_true (count_once_settled (threads, before) == before, sprintf ("%s: every worker ended", clearing{1}));
  check_true (! loaded (), sprintf ("%s: the plug-in unloaded", clearing{1}));
  again = call ();
  for k = 1:6
    check_bits (again{k}, first{k}, sprintf ("%s, then a call: output %d", clearing{1}, k));
  end
end

% The child has none of the parent's workers: it must start its own.
pid = fork ();
if (pid == 0)
  ok = true;
  for round = 1:2
    child = call ();
    ok = ok && isequal (cellfun (@(v) typecast (v(:), "uint64"), child, "UniformOutput", false), ...
                        cellfun (@(v) typecast (v(:), "uint64"), first, "UniformOutput", false));
  end
  exit (! ok);
end
parent = call ();
[~, status] = waitpid (pid);
check_true (WIFEXITED (status) && WEXITSTATUS (status) == 0, "the forked child's calls give the same bits");
for k = 1:6
  check_bits (parent{k}, first{k}, sprintf ("the parent's call beside its child: output %d", k));
end

% clear all, then the exit right after a call: the workers end before the
% plug-in's code goes away. The count before is kept where clear all does not
% reach, in the environment.
plugins = fileparts (which ("chainsweep"));
here = fileparts (mfilename ("fullpath"));
octave_cli = fullfile (OCTAVE_HOME (), "bin", "octave-cli");
work = tempname ();
mkdir (work);
fid = fopen (fullfile (work, "after_clear_all.m"), "w");
fprintf (fid, "%s\n", ...
  sprintf ("addpath ('%s'); addpath ('%s'); setenv ('TILESWEEP_THREADS', '4');", plugins, here), ...
  "setenv ('BEFORE', num2str (numel (glob ('/proc/self/task/*'))));", ...
  "chainsweep (rand (1, 64) / 64, ones (64) / 64, rand (64, 3000), 64, 3000);", ...
  "clear all", ...
  "before = str2double (getenv ('BEFORE'));", ...
  "ended = count_once_settled (@() numel (glob ('/proc/self/task/*')), before) == before;", ...
  "chainsweep (rand (1, 64) / 64, ones (64) / 64, rand (64, 3000), 64, 3000);", ...
  "exit (3 * ! ended);");
fclose (fid);
[status, output] = system (sprintf ("cd '%s' && timeout 60 '%s' --no-gui --norc --quiet after_clear_all.m 2>&1", ...
                                    work, octave_cli));
confirm_recursive_rmdir (false, "local");
rmdir (work, "s");
check_true (status != 3, sprintf ("clear all ends every worker: %s", output));
check_true (status == 0, sprintf ("an Octave that exits right after a call ends well (status %d): %s", status, output));

check_finish ();
