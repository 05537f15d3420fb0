function check_agrees (ok, what)
  % Stops the timing when a plug-in does not compute what its alternative
  % does: a speed-up is worth nothing then.
  if (! ok)
    error ("whole_calls: %s failed", what);
  end
end
