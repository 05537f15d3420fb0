function seconds = best_time (call)
  % The shortest of five runs of call (), after one to warm up.
  call ();
  seconds = Inf;
  for attempt = 1:5
    start = tic ();
    call ();
    seconds = min (seconds, toc (start));
  end
end
