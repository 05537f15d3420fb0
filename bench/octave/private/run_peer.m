function answer = run_peer (peer, problem, arguments)
  % Runs the peer command (a Python and a script of bench/peers) on the
  % problem file with the further arguments (text) and returns the doubles
  % it wrote. Where the script exits with 3, pomegranate is not installed:
  % prints why and returns []. The file it wrote is removed.
  output_file = [tempname() ".out"];
  [status, output] = system (sprintf ("%s '%s' '%s' %s 2>&1", peer, problem, output_file, arguments));
  if (status == 3)
    printf ("Skipped: %s\n", strtrim (output));
    answer = [];
    return;
  elseif (status != 0)
    error ("run_peer: %s failed: %s", peer, output);
  end
  [handle, message] = fopen (output_file, "r");
  if (handle < 0)
    error ("run_peer: reading %s (%s) failed", output_file, message);
  end
  answer = fread (handle, Inf, "double", 0, "ieee-le")';
  fclose (handle);
  delete (output_file);
end
