function r = read_results (kernelJson, machineFile, forms)
  % What the performance page reports: the kernel benchmarks (read_kernels),
  % the whole calls, timed now in this Octave for each of forms
  % (whole_calls), the machine they ran on (machineFile: one "name: value"
  % line each), its core count and the plug-ins.
  r.kernels = read_kernels (kernelJson);
  r.cores = nproc ();
  r.plugins = plugin_names ();
  r.calls = whole_calls (forms);
  r.forms = {forms.name};
  r.machine = fileread (machineFile);
end
