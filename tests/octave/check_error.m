function check_error (call, message, label, identifier)
  % The call must raise an error with exactly this message and identifier
  % (so that every host, and each Octave form, says the same); the session goes on.
  try
    call ();
    check_true (false, sprintf ("%s: no error", label));
  catch err
    check_true (strcmp (err.message, message), sprintf ("%s: message '%s', not '%s'", label, err.message, message));
    check_true (strcmp (err.identifier, identifier), ...
                sprintf ("%s: identifier '%s', not '%s'", label, err.identifier, identifier));
  end
end
