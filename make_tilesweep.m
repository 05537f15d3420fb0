function built = make_tilesweep (outdir)
  % MAKE_TILESWEEP  Build the tilesweep plug-ins with the host's own mex command.
  %
  %   make_tilesweep
  %   make_tilesweep (outdir)
  %   built = make_tilesweep (...)
  %
  %   Compiles the plug-ins of source/mex/plugins.txt (chainsweep, tilearray
  %   and unitsum, as tools/support/plugins lists them) from the sources beside this file into outdir (default:
  %   build/octave in GNU Octave, build/matlab/tilesweep in MATLAB), and
  %   copies their help files and xtilearray.m there, so that addpath (outdir)
  %   is all a session needs. built lists the plug-in files.
  %
  %   In GNU Octave each plug-in is linked with the bridge that provides the
  %   32-bit host operations the plug-ins call. In MATLAB each is built with
  %   -compatibleArrayDims, for those same operations, and outdir is laid out
  %   as the tilesweep folder of the MATLAB archive, with its Contents.m and
  %   the licence. Every plug-in is compiled with the arithmetic flags of
  %   source/arithmetic_flags.txt (no fused multiply-adds, and SSE2 arithmetic
  %   on 32-bit x86), in the form of the host's C compiler (GCC, MinGW or
  %   MSVC), so that its results are the same to the bit as those of every
  %   other build.
  %
  %   Example:
  %     make_tilesweep ();
  %     addpath (fullfile (pwd, 'build', 'octave'));
  %     [B, s] = unitsum ([3 -1 2])

  root = fileparts (mfilename ('fullpath'));
  in_octave = exist ('OCTAVE_VERSION', 'builtin') ~= 0;
  if (nargin < 1)
    if (in_octave)
      outdir = fullfile (root, 'build', 'octave');
    else
      outdir = fullfile (root, 'build', 'matlab', 'tilesweep');
    end
  end
  if (~ exist (outdir, 'dir'))
    [ok, message] = mkdir (outdir);
    if (~ ok)
      error ('make_tilesweep: cannot create %s: %s', outdir, message);
    end
  end

  host = fullfile (root, 'source', 'host');
  % What the plug-ins share (source/mex/common: refusals, thread teams) goes into each of them.
  common = fullfile (root, 'source', 'mex', 'common');
  common_sources = dir (fullfile (common, '*.c'));
  common_files = cellfun (@(file) fullfile (common, file), {common_sources.name}, 'UniformOutput', false);
  flags = listed_flags (root, 'arithmetic_flags.txt', 'every');
  if (any (strcmp (computer (), {'i686-pc-linux-gnu', 'i686-w64-mingw32', 'PCWIN', 'GLNX86'})))
    flags = [flags, listed_flags(root, 'arithmetic_flags.txt', 'x86-32')];
  end
  if (any (strcmp (computer (), {'x86_64-w64-mingw32', 'PCWIN64'})))
    flags = [flags, listed_flags(root, 'build_flags.txt', 'windows-x86-64')];
  end
  % The version, for tilesweep_info to report.
  flags = [flags, {['-DTILESWEEP_VERSION=' project_version(root)]}];
  % The optimisation level of the CMake build, after the host's own, which it
  % overrides. The kernels of each instruction set need no flag: each such
  % file sets its own target.
  optimise = listed_flags (root, 'build_flags.txt', 'optimise');
  if (in_octave)
    restore = compile_flags_until_cleared (optimise); %#ok<NASGU>
  end

  names = plugin_list (root);
  % The bridge's sources, as CMake reads them.
  bridge = cellfun (@(file) fullfile (host, file), ...
                    listed_lines (fullfile (host, 'octave_mex', 'sources.txt')), 'UniformOutput', false);
  built = cell (1, numel (names));
  for k = 1:numel (names)
    name = names{k};
    % Every C file in a plug-in's directory is part of that plug-in.
    sources = dir (fullfile (root, 'source', 'mex', name, '*.c'));
    files = [cellfun(@(file) fullfile (root, 'source', 'mex', name, file), {sources.name}, ...
                     'UniformOutput', false), common_files];
    if (in_octave)
      built{k} = fullfile (outdir, [name '.mex']);
      % The plug-ins' quoted "mex.h" is ours (-iquote); the bridge's <mex.h>
      % is Octave's. Octave's mexErrMsgTxt throws through the plug-in's C
      % frames, hence -fexceptions. The bridge's mexFunction runs the
      % plug-in's, renamed, and hands its results over. mkoctfile takes the
      % word after an option it does not know as that option's value, so the
      % files come first.
      mex (files{:}, bridge{:}, '-iquote', host, '-iquote', common, flags{:}, '-fexceptions', ...
           '-DmexFunction=tilesweepPluginEntry', '-o', built{k});
    else
      built{k} = fullfile (outdir, [name '.' mexext()]);
      compiler_flags = matlab_compiler_flags (root, flags, optimise);
      mex ('-compatibleArrayDims', '-outdir', outdir, '-output', name, ['-I' host], ['-I' common], ...
           compiler_flags{:}, files{:});
    end
    % Its help text and the m-functions that come with it (xtilearray, tilesweep_info).
    m_files = dir (fullfile (root, 'source', 'mex', name, '*.m'));
    for m = 1:numel (m_files)
      copyfile (fullfile (root, 'source', 'mex', name, m_files(m).name), outdir);
    end
    fprintf ('make_tilesweep: built %s\n', built{k});
  end
  if (~ in_octave)
    write_folder_description (root, outdir);
  end
  % A plug-in rebuilt in a running session is loaded afresh on its next call.
  clear (names{:});
end

% The plug-ins, as the one reader of source/mex/plugins.txt prints them
% (tools/support/plugins, a shell script: on Windows, a sh on the PATH).
function names = plugin_list (root)
  reader = fullfile (root, 'tools', 'support', 'plugins');
  [status, output] = system (sprintf ('sh "%s"', reader));
  names = strtrim (regexp (strtrim (output), '\r?\n', 'split'));
  if (status ~= 0 || isempty (names{1}))
    error ('make_tilesweep: %s listed no plug-ins: %s', reader, output);
  end
end

% The lines of a list file that are neither blank nor comments, trimmed.
function entries = listed_lines (file)
  entries = strtrim (regexp (fileread (file), '\r?\n', 'split'));
  entries = entries(~ cellfun (@isempty, entries) & ~ strncmp (entries, '#', 1));
end

% The flags that source/FILE (arithmetic_flags.txt, build_flags.txt) gives
% for target, one per cell.
function flags = listed_flags (root, file, target)
  flags = {};
  for line = listed_lines (fullfile (root, 'source', file))
    if (strncmp (line{1}, [target ':'], numel (target) + 1))
      flags = regexp (strtrim (line{1}(numel (target) + 2:end)), '\s+', 'split');
    end
  end
  if (isempty (flags))
    error ('make_tilesweep: source/%s gives no flags for %s', file, target);
  end
end

% Octave's mex (mkoctfile) takes its compiler flags from CFLAGS and CXXFLAGS
% in the environment: its own with extra after them, until the returned
% object is cleared, when they are as they were.
function restore = compile_flags_until_cleared (extra)
  names = {'CFLAGS', 'CXXFLAGS'};
  before = cellfun (@getenv, names, 'UniformOutput', false);
  for k = 1:numel (names)
    setenv (names{k}, strjoin ([{strtrim(mkoctfile ('-p', names{k}))}, extra], ' '));
  end
  restore = onCleanup (@() cellfun (@setenv, names, before));
end

function options = matlab_compiler_flags (root, gcc_flags, optimise)
  % The flags in the form MATLAB's mex passes them to the C compiler it has
  % selected: COMPFLAGS and COPTIMFLAGS for MSVC, CFLAGS and COPTIMFLAGS for
  % GCC and MinGW.
  compiler = mex.getCompilerConfigurations ('C', 'Selected');
  if (isempty (compiler))
    error ('make_tilesweep: mex has no C compiler selected: run mex -setup C');
  end
  if (strncmpi (compiler(1).Manufacturer, 'Microsoft', 9))
    % MSVC rounds every operation to double under /fp:precise and forms a
    % fused multiply-add only when told to (/fp:contract, or /arch:AVX2 in
    % older releases), neither of which is given; 32-bit x86 asks for SSE2.
    % It cannot target wider vectors from inside a file, so its build has
    % the baseline kernels alone.
    flags = listed_flags (root, 'arithmetic_flags.txt', 'msvc');
    if (strcmp (computer (), 'PCWIN'))
      flags = [flags, listed_flags(root, 'arithmetic_flags.txt', 'msvc-x86-32')];
    end
    options = {['COMPFLAGS=$COMPFLAGS ' strjoin(flags, ' ')], ...
               ['COPTIMFLAGS=$COPTIMFLAGS ' strjoin(listed_flags (root, 'build_flags.txt', 'msvc-optimise'), ' ')]};
  else
    options = {['CFLAGS=$CFLAGS ' strjoin(gcc_flags, ' ')], ['COPTIMFLAGS=$COPTIMFLAGS ' strjoin(optimise, ' ')]};
  end
end

function write_folder_description (root, outdir)
  % Contents.m, which help and ver read for the folder, and the licence:
  % the folder then holds what the MATLAB archive's does for this platform.
  contents = fileread (fullfile (root, 'tools', 'packaging', 'matlab', 'Contents.m.in'));
  contents = strrep (strrep (contents, '@VERSION@', project_version (root)), '@DATE@', datestr (now (), 'dd-mmm-yyyy'));
  [file, message] = fopen (fullfile (outdir, 'Contents.m'), 'w');
  if (file < 0)
    error ('make_tilesweep: cannot write Contents.m in %s: %s', outdir, message);
  end
  fwrite (file, contents);
  fclose (file);
  copyfile (fullfile (root, 'COPYING'), outdir);
end

% The version of the project() in CMakeLists.txt, as tools/package reads it.
function version = project_version (root)
  project = fileread (fullfile (root, 'CMakeLists.txt'));
  version = regexp (project, 'project\(tilesweep VERSION ([0-9.]+)', 'tokens', 'once');
  if (isempty (version))
    error ('make_tilesweep: no version in the project() of CMakeLists.txt');
  end
  version = version{1};
end
