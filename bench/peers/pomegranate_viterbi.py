#!/usr/bin/env python3
"""Times Debian's python3-pomegranate (0.14) decoding the most probable state
path (viterbi) of a hidden Markov model whose states emit normal
observations, and writes what it found.

Usage: pomegranate_viterbi.py INPUT OUTPUT ROUNDS

INPUT is a problem file of one sequence (pomegranate_model.py). OUTPUT gets,
as doubles, the fastest of ROUNDS decodings in seconds, the log-probability
and the path (T states, 1 to K).
Exits with 3, saying why, when pomegranate is not installed.
"""
import sys
import time

from pomegranate_model import Problem, write_doubles


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    problem = Problem(sys.argv[1])
    if len(problem.sequences) != 1:
        sys.exit(f"pomegranate_viterbi: {sys.argv[1]} holds {len(problem.sequences)} sequences, not one")
    x = problem.sequences[0]
    model = problem.model()
    fastest = float("inf")
    for _ in range(int(sys.argv[3])):
        started = time.perf_counter()
        log_probability, path = model.viterbi(x)
        fastest = min(fastest, time.perf_counter() - started)
    decoded = [problem.names.index(state.name) + 1 for _, state in path if state.name in problem.names]
    write_doubles(sys.argv[2], [fastest, log_probability, decoded])


main()
