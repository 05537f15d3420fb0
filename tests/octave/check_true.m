function check_true (condition, label)
  % Counts one check; a failure prints its label.
  global tilesweep_passed tilesweep_failed
  if (all (condition(:)) && ! isempty (condition))
    tilesweep_passed += 1;
  else
    tilesweep_failed += 1;
    printf ("FAILED: %s\n", label);
  end
end
