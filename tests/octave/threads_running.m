function n = threads_running ()
  % The threads of this process other than the interpreter's own that are
  % running or ready to run (state R): a parked worker sleeps.
  n = 0;
  for task = glob ("/proc/self/task/*")'
    if (str2double (regexprep (task{1}, '.*/', '')) == getpid ())
      continue;
    end
    stat = fileread (fullfile (task{1}, "stat"));
    n += stat(find (stat == ")", 1, "last") + 2) == "R";
  end
end
