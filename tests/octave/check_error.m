function check_error (call, fragment, label)
  % The call must raise an error whose message contains fragment; the session goes on.
  try
    call ();
    check_true (false, sprintf ("%s: no error", label));
  catch err
    check_true (! isempty (strfind (err.message, fragment)), ...
                sprintf ("%s: message '%s' lacks '%s'", label, err.message, fragment));
  end
end
