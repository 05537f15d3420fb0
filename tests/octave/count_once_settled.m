function n = count_once_settled (count, want)
  % count () once it gives want, or what it gives after a second: threads
  % that end or park take a moment.
  for wait = 1:100
    n = count ();
    if (n == want)
      return;
    end
    pause (0.01);
  end
end
