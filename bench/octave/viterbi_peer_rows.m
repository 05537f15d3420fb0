% viterbi_peer_rows (builds, peer)
% Prints chainpath's most probable path, timed from each build of builds (a
% struct array with the fields name and dirs, as build_way_rows takes it),
% against Debian's python3-pomegranate (0.14) viterbi on the same model: K = 8
% states with normal emissions, one transition matrix, T = 20000
% observations. peer is the command that runs bench/peers/pomegranate_viterbi.py;
% when pomegranate is not installed the row is skipped, saying so. Ours is
% timed alone and with the emission's likelihoods made in Octave first, the
% fastest of 20 calls; the paths and log-probabilities are compared.
function viterbi_peer_rows (builds, peer)
  root = fileparts (fileparts (fileparts (mfilename ("fullpath"))));
  addpath (fullfile (root, "examples"));   % normal_emission
  rand ("state", 33);
  randn ("state", 33);
  K = 8; T = 20000;
  prior = ones (1, K) / K;
  A = 0.6 * eye (K) + rand (K);
  A ./= sum (A, 2);
  means = 2 * (1:K);
  sigmas = 0.5 + rand (1, K);
  x = means(randi (K, 1, T)) + randn (1, T);

  problem = [tempname() ".in"];
  cleanup = onCleanup (@() delete (problem));
  model = struct ("prior", prior, "transition", A, "means", means, "sigmas", sigmas);
  write_peer_problem (problem, model, x);
  printf ("\nchainpath against Debian's python3-pomegranate (0.14) viterbi, in one run (%d cores): K = %d\n", ...
          nproc (), K);
  printf ("normal emissions, one transition matrix, T = %d\n\n", T);
  theirs = run_peer (peer, problem, "5");
  if (isempty (theirs))
    return;
  end
  peer_seconds = theirs(1);
  peer_path = theirs(3:end);

  printf ("| build | pomegranate | chainpath | with the emission | pomegranate ÷ chainpath | same path | log-probabilities differ by |\n");
  printf ("|:---|---:|---:|---:|---:|---|---:|\n");
  for b = 1:numel (builds)
    for d = builds(b).dirs
      addpath (d{1});
    end
    emission = @() normal_emission (model, x);
    e = emission ();
    [path, lp] = chainpath (prior, A, e, K, T);
    alone = Inf; whole = Inf;
    for k = 1:20
      tic; chainpath (prior, A, e, K, T); alone = min (alone, toc);
      tic; chainpath (prior, A, emission (), K, T); whole = min (whole, toc);
    end
    printf ("| %s | %.2f ms | %.3f ms | %.3f ms | %.1f× | %s | %.1e |\n", builds(b).name, 1e3 * peer_seconds, ...
            1e3 * alone, 1e3 * whole, peer_seconds / alone, merge (isequal (path, peer_path), "yes", "no"), ...
            abs (lp - theirs(2)));
    for d = builds(b).dirs
      rmpath (d{1});
    end
  end
end
