function check_finish ()
  % Ends a test script: the counts, and a failing exit status when any check failed.
  global tilesweep_passed tilesweep_failed
  printf ("%d passed, %d failed\n", tilesweep_passed, tilesweep_failed);
  if (tilesweep_failed > 0)
    exit (1);
  end
end
