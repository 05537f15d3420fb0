function c = find_case (r, group, name)
  % The whole-call case of that group and name (empty when none was timed).
  c = r.calls.cases(strcmp ({r.calls.cases.group}, group) & strcmp ({r.calls.cases.name}, name));
end
