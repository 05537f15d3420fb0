% Ctrl-C during a long chainsweep call, as a user at the prompt gives it: a
% second octave-cli, interactive and reading its statements one line at a
% time, runs chainsweep (K = 2000, T = 6000, one matrix, "xi", "sum", six
% outputs) on one thread and then on every core, and a shell sends it SIGINT
% about a second into each call. Each time the prompt must come back at once
% (the next line runs; the call alone would take many seconds), with none of
% the six outputs assigned, none of the pool's workers left running, and
% none left at all once chainsweep is cleared; a small call
% before and after gives the same bits. The form is the one on this
% session's path.
check_reset ();

here = fileparts (mfilename ("fullpath"));
plugins = fileparts (which ("chainsweep"));
work = tempname ();
mkdir (work);
outputs = '{"a", "c", "b", "d", "g", "x"}';
% Long enough on every core of a large machine to be still running a second in.
long_call = '[a, c, b, d, g, x] = chainsweep (prior, A, e, 2000, 6000, "xi", "sum");';
% The next line after an interrupted one: when it ran, and whether any output was assigned.
after = @(n) sprintf (['back(%d) = time (); assigned(%d) = any (cellfun (@(v) exist (v, "var"), %s));'], ...
                      n, n, outputs);
lines = {
  sprintf('addpath ("%s"); addpath ("%s"); cd ("%s");', plugins, here, work)
  'rand ("state", 27); prior = rand (1, 2000); prior /= sum (prior); A = rand (2000); A ./= sum (A, 2); e = rand (2000, 6000);'
  'threads = @() numel (glob ("/proc/self/task/*")); back = [0 0]; assigned = [true true]; threads_before = threads ();'
  '[sp, sA, se] = random_model (200, 200); before = cell (1, 6); [before{:}] = chainsweep (sp, sA, se, 200, 200, "xi", "sum");'
  ['setenv ("TILESWEEP_THREADS", "1"); fclose (fopen ("ready1", "w")); ' long_call]
  after(1)
  ['unsetenv ("TILESWEEP_THREADS"); fclose (fopen ("ready2", "w")); ' long_call]
  after(2)
  'running_after = count_once_settled (@threads_running, 0);'
  'again = cell (1, 6); [again{:}] = chainsweep (sp, sA, se, 200, 200, "xi", "sum");'
  'clear chainsweep'
  'for wait = 1:100, threads_after = threads (); if (threads_after <= threads_before), break; end, pause (0.01); end'
  'save ("-binary", "child.mat", "back", "assigned", "before", "again", "threads_before", "threads_after", "running_after"); exit (0);'
};
fid = fopen (fullfile (work, "statements.m"), "w");
fprintf (fid, "%s\n", lines{:});
fclose (fid);

% The shell starts the session, and for each call waits until it has begun,
% a second more, notes the time and sends SIGINT. A session still running
% two minutes on is ended.
octave_cli = fullfile (OCTAVE_HOME (), "bin", "octave-cli");
driver = sprintf (['cd "%s" || exit 1; ' ...
  '"%s" --interactive --no-line-editing --no-gui --norc --no-history --quiet < statements.m > session.txt 2>&1 & ' ...
  'child=$!; for n in 1 2; do ' ...
  'waited=0; while [ ! -e ready$n ] && [ $waited -lt 600 ]; do sleep 0.1; waited=$((waited + 1)); done; ' ...
  'sleep 1; date +%%s.%%N > sent$n; kill -INT $child; done; ' ...
  '( n=0; while kill -0 $child 2>/dev/null && [ $n -lt 1200 ]; do sleep 0.1; n=$((n + 1)); done; ' ...
  'kill -KILL $child 2>/dev/null ) > /dev/null 2>&1 & wait $child'], ...
  work, octave_cli);
status = system (driver);
if (status != 0 && exist (fullfile (work, "session.txt"), "file"))
  printf ("the session's output:\n%s\n", fileread (fullfile (work, "session.txt")));
end
check_true (status == 0, sprintf ("the interrupted session ends well (status %d)", status));
if (exist (fullfile (work, "child.mat"), "file"))
  child = load (fullfile (work, "child.mat"));
  settings = {"one thread", "every core"};
  for n = 1:2
    sent = str2double (fileread (fullfile (work, sprintf ("sent%d", n))));
    delay = child.back(n) - sent;
    printf ("%s: the prompt back %.3f s after SIGINT\n", settings{n}, delay);
    % The call alone takes many seconds: a prompt back within a second is the interrupt's.
    check_true (delay >= 0 && delay < 1, sprintf ("%s: the prompt back %.3f s after SIGINT", settings{n}, delay));
    check_true (! child.assigned(n), sprintf ("%s: no output of the interrupted call assigned", settings{n}));
  end
  check_true (child.threads_after <= child.threads_before, ...
              sprintf ("every worker ended at the clear after the interrupted calls: %d threads before, %d after", ...
                       child.threads_before, child.threads_after));
  check_true (child.running_after == 0, ...
              sprintf ("none running after the interrupted calls: %d", child.running_after));
  for k = 1:6
    check_bits (child.again{k}, child.before{k}, sprintf ("output %d of a call after the interrupts", k));
  end
else
  check_true (false, "the session saved what it saw");
end
confirm_recursive_rmdir (false, "local");
rmdir (work, "s");

check_finish ();
