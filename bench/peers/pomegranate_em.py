#!/usr/bin/env python3
"""Times Debian's python3-pomegranate (0.14) fitting a hidden Markov model
whose states emit normal observations, by Baum-Welch from a given start for a
given number of iterations, to one sequence or many, and writes what it
fitted.

Usage: pomegranate_em.py INPUT OUTPUT ITERATIONS FITS

INPUT is a problem file (pomegranate_model.py): the start and the sequences.
Each of the FITS fits starts afresh from that start and runs exactly
ITERATIONS iterations over the list of sequences: no stopping threshold, no
inertia, no pseudocounts, one thread. OUTPUT gets, as doubles, the seconds
of each fit, then the fitted prior, transitions, means and spreads in the
problem's layout, then the posteriors of the start model (predict_proba of
each sequence: K for each step, step by step, the sequences one after
another), to show how its E-step's arithmetic compares.
Exits with 3, saying why, when pomegranate is not installed.
"""
import sys
import time

from pomegranate_model import Problem, write_doubles
import numpy


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    problem = Problem(sys.argv[1])
    iterations, fits = int(sys.argv[3]), int(sys.argv[4])
    if iterations < 2:
        sys.exit(f"pomegranate_em: {iterations} iterations asked for; at least 2 are needed "
                 "(fit with max_iterations=0 fails in 0.14)")
    seconds = []
    for _ in range(fits):
        model = problem.model()
        start = time.perf_counter()
        # fit takes an E- and an M-step from the start, then max_iterations
        # more of each: one less than the iterations asked for gives that many.
        model.fit(problem.sequences, algorithm="baum-welch", min_iterations=iterations - 1,
                  max_iterations=iterations - 1, stop_threshold=0.0, inertia=0.0, edge_inertia=0.0,
                  distribution_inertia=0.0, pseudocount=0.0, transition_pseudocount=0.0, use_pseudocount=False,
                  n_jobs=1, multiple_check_input=False, verbose=False)
        seconds.append(time.perf_counter() - start)
    start = problem.model()
    order = problem.order(start)
    posteriors = [start.predict_proba(x)[:, order] for x in problem.sequences]
    write_doubles(sys.argv[2], [seconds, *problem.parameters(model), numpy.concatenate(posteriors)])


if __name__ == "__main__":
    main()
