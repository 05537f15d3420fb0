#!/usr/bin/env python3
"""Times Debian's python3-pomegranate (0.14) decoding the most probable state
path (viterbi) of a hidden Markov model whose states emit normal
observations, and writes what it found.

Usage: pomegranate_viterbi.py INPUT OUTPUT ROUNDS

INPUT holds little-endian doubles: K, T, the prior (K), the transitions (K by
K, row by row, rows the from-states), the means (K), the spreads (K) and the
observations (T). OUTPUT gets, as doubles, the fastest of ROUNDS decodings in
seconds, the log-probability and the path (T states, 1 to K).
Exits with 3, saying why, when pomegranate is not installed.
"""
import sys
import time

try:
    import numpy
    from pomegranate import HiddenMarkovModel, NormalDistribution
except ImportError as missing:
    print(f"pomegranate_viterbi: skipped, python3-pomegranate is not installed ({missing}); "
          "apt-get install python3-pomegranate brings it", file=sys.stderr)
    sys.exit(3)


def main():
    values = numpy.fromfile(sys.argv[1], dtype="<f8")
    K, T = int(values[0]), int(values[1])
    at = 2
    prior = values[at:at + K]; at += K
    transition = values[at:at + K * K].reshape(K, K); at += K * K
    means = values[at:at + K]; at += K
    spreads = values[at:at + K]; at += K
    x = values[at:at + T]
    # Named in order, so that each state of the path says which of ours it is.
    names = ["s%03d" % k for k in range(K)]
    states = [NormalDistribution(means[k], spreads[k]) for k in range(K)]
    model = HiddenMarkovModel.from_matrix(transition, states, prior, state_names=names, merge="None")
    index = {name: k for k, name in enumerate(names)}
    fastest = float("inf")
    for _ in range(int(sys.argv[3])):
        started = time.perf_counter()
        log_probability, path = model.viterbi(x)
        fastest = min(fastest, time.perf_counter() - started)
    decoded = [index[state.name] + 1 for _, state in path if state.name in index]
    numpy.array([fastest, log_probability] + decoded, dtype="<f8").tofile(sys.argv[2])


main()
