function check_reset ()
  % Starts a test script: clears the pass and fail counts.
  global tilesweep_passed tilesweep_failed
  tilesweep_passed = 0;
  tilesweep_failed = 0;
end
