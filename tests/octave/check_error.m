function check_error (call, fragment, label, identifier)
  % The call must raise an error whose message contains fragment and whose
  % identifier is identifier; the session goes on.
  try
    call ();
    check_true (false, sprintf ("%s: no error", label));
  catch err
    check_true (! isempty (strfind (err.message, fragment)), ...
                sprintf ("%s: message '%s' lacks '%s'", label, err.message, fragment));
    check_true (strcmp (err.identifier, identifier), ...
                sprintf ("%s: identifier '%s', not '%s'", label, err.identifier, identifier));
  end
end
