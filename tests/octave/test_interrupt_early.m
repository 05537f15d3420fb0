% Ctrl-C in the first fraction of a second of a long call of many sequences
% ("xi", "sum", "lengths", six outputs, every core), while the call is still
% reading its inputs, making its results, setting out its sequences or
% starting its team. Two calls: K = 700 and N = 400 sequences of 100 steps,
% whose results take hundreds of megabytes, 5, 50 and 200 ms in; and K = 2
% and five million sequences of 2 steps, whose lengths take milliseconds to
% read and set out, 5, 15 and 50 ms in. A second octave-cli, interactive and
% reading its statements one line at a time, tells a shell as each call
% begins (through a named pipe), and the shell waits that long and sends
% SIGINT. Each time the prompt must be back within 0.1 s, with none of the
% six outputs assigned. The form is the one on this session's path.
check_reset ();

here = fileparts (mfilename ("fullpath"));
plugins = fileparts (which ("chainsweep"));
work = tempname ();
mkdir (work);
% Answered, the prompt is back in a hundredth of a second; unanswered, the
% calls ran on for 0.3 s and more. The limit leaves room for a busy machine's
% scheduling, and for the sanitizers, which poison every page freed.
limit = merge (isempty (getenv ("ASAN_OPTIONS")), 0.15, 0.3);
long_call = '[a, c, b, d, g, x] = chainsweep (prior, A, e, K, T, "xi", "sum", "lengths", L);';
% Each call, its set-up and the delays of its interrupts: the second, which
% takes a fifth of a second on a large machine, while its lengths are read,
% its sequences set out and its first ones run.
models = {
  "K = 700, N = 400", 'rand ("state", 35); K = 700; N = 400; L = 100 * ones (1, N); T = sum (L); prior = rand (1, K); prior /= sum (prior); A = rand (K); A ./= sum (A, 2); e = rand (K, T);', [0.005 0.05 0.2]
  "K = 2, N = 5e6",   'K = 2; N = 5e6; L = 2 * ones (1, N); T = sum (L); prior = [0.4 0.6]; A = [0.9 0.1; 0.3 0.7]; e = rand (K, T);', [0.005 0.015 0.05]
};
calls = numel ([models{:, 3}]);
lines = {
  sprintf('addpath ("%s"); addpath ("%s"); cd ("%s");', plugins, here, work)
  sprintf('started = zeros (1, %d); back = zeros (1, %d); assigned = true (1, %d);', calls, calls, calls)
};
n = 0;
for m = 1:rows (models)
  lines{end + 1} = models{m, 2};
  for delay = models{m, 3}
    n += 1;
    % The pipe's write returns once the shell has read it: the call begins at once after.
    lines{end + 1} = ['pipe = fopen ("begun", "w"); fputs (pipe, "1\n"); fclose (pipe); ' ...
                      sprintf('started(%d) = time (); ', n) long_call];
    lines{end + 1} = sprintf (['back(%d) = time (); ' ...
                               'assigned(%d) = any (cellfun (@(v) exist (v, "var"), {"a", "c", "b", "d", "g", "x"}));'], n, n);
  end
end
lines{end + 1} = 'save ("-binary", "child.mat", "started", "back", "assigned"); exit (0);';
fid = fopen (fullfile (work, "statements.m"), "w");
fprintf (fid, "%s\n", lines{:});
fclose (fid);

% For each call, bash reads the pipe, waits the delay, notes the time and
% sends SIGINT, with its own builtins (no program started between, which
% would take milliseconds); it holds the pipe open itself, so that a session
% that ends early leaves no one waiting. A session still running a minute
% on is ended.
octave_cli = fullfile (OCTAVE_HOME (), "bin", "octave-cli");
driver = {
  'mkfifo begun quiet || exit 1'
  sprintf('"%s" --interactive --no-line-editing --no-gui --norc --no-history --quiet < statements.m > session.txt 2>&1 &', octave_cli)
  'child=$!'
  '( n=0; while kill -0 $child 2>/dev/null && [ $n -lt 600 ]; do sleep 0.1; n=$((n + 1)); done; kill -KILL $child 2>/dev/null ) > /dev/null 2>&1 &'
  'exec 3<> quiet 4<> begun'
  'n=0'
  sprintf('for delay in %s; do', sprintf ("%g ", [models{:, 3}]))
  '  n=$((n + 1)); read -t 60 -u 4 line || break; read -t $delay -u 3; echo $EPOCHREALTIME > sent$n; kill -INT $child'
  'done'
  'wait $child'
};
fid = fopen (fullfile (work, "driver.sh"), "w");
fprintf (fid, "%s\n", driver{:});
fclose (fid);
status = system (sprintf ('cd "%s" && bash driver.sh', work));
if (status != 0 && exist (fullfile (work, "session.txt"), "file"))
  printf ("the session's output:\n%s\n", fileread (fullfile (work, "session.txt")));
end
check_true (status == 0, sprintf ("the interrupted session ends well (status %d)", status));
if (exist (fullfile (work, "child.mat"), "file"))
  child = load (fullfile (work, "child.mat"));
  n = 0;
  for m = 1:rows (models)
    for delay = models{m, 3}
      n += 1;
      sent = str2double (fileread (fullfile (work, sprintf ("sent%d", n))));
      label = sprintf ("%s: SIGINT %.0f ms into the call (asked for %.0f)", models{m, 1}, ...
                       1000 * (sent - child.started(n)), 1000 * delay);
      back = child.back(n) - sent;
      printf ("%s: the prompt back %.3f s after it\n", label, back);
      check_true (back >= 0 && back < limit, sprintf ("%s: the prompt back %.3f s after it (limit %.2f s)", ...
                                                      label, back, limit));
      check_true (! child.assigned(n), sprintf ("%s: no output assigned", label));
    end
  end
else
  check_true (false, "the session saved what it saw");
end
confirm_recursive_rmdir (false, "local");
rmdir (work, "s");

check_finish ();
