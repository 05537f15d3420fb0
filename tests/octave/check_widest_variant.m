function check_widest_variant ()
  % Checks that the plug-ins on the path have every kernel variant compiled
  % in, and run the widest this processor runs, as the processor's flags in
  % /proc/cpuinfo tell it independently of the plug-ins' own choice (Linux
  % lists avx2 and avx512f only where it saves their registers). chainsweep's
  % own file must hold the instructions of those variants too: 256-bit ymm
  % and 512-bit zmm registers.
  info = tilesweep_info ();
  check_true (isequal (info.variants, {"sse2", "avx2", "avx512"}), ...
              ["every variant compiled in, not: " strjoin(info.variants, " ")]);
  flags = cpu_flags ();
  runs = {"sse2"};
  if (any (strcmp (flags, "avx2")))
    runs{end + 1} = "avx2";
  end
  if (any (strcmp (flags, "avx512f")))
    runs{end + 1} = "avx512";
  end
  check_true (isequal (info.runs, runs), ...
              sprintf ("the variants that run: %s, where /proc/cpuinfo says %s", strjoin (info.runs, " "), strjoin (runs, " ")));
  check_true (strcmp (info.variant, runs{end}), ...
              sprintf ("the variant chosen is %s, not the widest that runs, %s", info.variant, runs{end}));
  bits = struct ("sse2", 128, "avx2", 256, "avx512", 512);
  check_true (info.vectorBits == bits.(info.variant), sprintf ("%s's vectors are %d bits", info.variant, info.vectorBits));

  [status, code] = system (sprintf ("objdump -d --no-show-raw-insn '%s'", which ("chainsweep")));
  check_true (status == 0, ["objdump reads " which("chainsweep")]);
  check_true (! isempty (strfind (code, "%ymm")), "chainsweep holds 256-bit vector code");
  check_true (! isempty (strfind (code, "%zmm")), "chainsweep holds 512-bit vector code");
end

function flags = cpu_flags ()
  text = fileread ("/proc/cpuinfo");
  line = regexp (text, '(?m)^flags\s*:(.*)$', 'tokens', 'once');
  check_true (! isempty (line), "/proc/cpuinfo lists the processor's flags");
  if (isempty (line))
    flags = {};
  else
    flags = strsplit (strtrim (line{1}), " ");
  end
end
