#!/usr/bin/env python3
"""Times Debian's python3-pomegranate (0.14) fitting a hidden Markov model
whose states emit normal observations, by Baum-Welch from a given start for a
given number of iterations, and writes what it fitted.

Usage: pomegranate_em.py INPUT OUTPUT FITS

INPUT holds little-endian doubles: K, T, the iterations, the prior (K), the
transitions (K by K, row by row, rows the from-states), the means (K), the
spreads (K) and the observations (T). Each of the FITS fits starts afresh from
those parameters and runs exactly that many iterations: no stopping
threshold, no inertia, no pseudocounts. OUTPUT gets, as doubles, the seconds
of each fit, then the fitted prior, transitions, means and spreads in the
same layout, then the posteriors of the start model (predict_proba: K for
each step, step by step), to show how its E-step's arithmetic compares.
Exits with 3, saying why, when pomegranate is not installed.
"""
import sys
import time

try:
    import numpy
    from pomegranate import HiddenMarkovModel, NormalDistribution
except ImportError as missing:
    print(f"pomegranate_em: skipped, python3-pomegranate is not installed ({missing}); "
          "apt-get install python3-pomegranate brings it", file=sys.stderr)
    sys.exit(3)


def read_problem(path):
    values = numpy.fromfile(path, dtype="<f8")
    K, T, iterations = (int(v) for v in values[:3])
    fields = numpy.split(values[3:], numpy.cumsum([K, K * K, K, K]))
    prior, transition, means, sigmas, x = fields
    if x.size != T:
        sys.exit(f"pomegranate_em: {path} holds {x.size} observations, not {T}")
    return K, iterations, prior, transition.reshape(K, K), means, sigmas, x


def start_model(K, prior, transition, means, sigmas):
    names = [f"state{i:02d}" for i in range(K)]
    emissions = [NormalDistribution(means[i], sigmas[i]) for i in range(K)]
    return HiddenMarkovModel.from_matrix(transition, emissions, prior, state_names=names), names


def state_order(model, names):
    """Where each of names stands in the model's own order of states."""
    return [next(k for k, state in enumerate(model.states) if state.name == name) for name in names]


def fitted_parameters(model, names):
    """The fitted prior, transitions, means and spreads, in the order of names."""
    order = state_order(model, names)
    dense = model.dense_transition_matrix()
    prior = dense[model.start_index, order]
    transition = dense[numpy.ix_(order, order)]
    parameters = numpy.array([model.states[k].distribution.parameters for k in order])
    return prior, transition, parameters[:, 0], parameters[:, 1]


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    K, iterations, prior, transition, means, sigmas, x = read_problem(sys.argv[1])
    fits = int(sys.argv[3])
    if iterations < 2:
        sys.exit(f"pomegranate_em: {iterations} iterations asked for; at least 2 are needed "
                 "(fit with max_iterations=0 fails in 0.14)")
    seconds = []
    for _ in range(fits):
        model, names = start_model(K, prior, transition, means, sigmas)
        start = time.perf_counter()
        # fit takes an E- and an M-step from the start, then max_iterations
        # more of each: one less than the iterations asked for gives that many.
        model.fit([x], algorithm="baum-welch", min_iterations=iterations - 1, max_iterations=iterations - 1,
                  stop_threshold=0.0, inertia=0.0, edge_inertia=0.0, distribution_inertia=0.0,
                  pseudocount=0.0, transition_pseudocount=0.0, use_pseudocount=False,
                  n_jobs=1, multiple_check_input=False, verbose=False)
        seconds.append(time.perf_counter() - start)
    fitted = fitted_parameters(model, names)
    start, _ = start_model(K, prior, transition, means, sigmas)
    posteriors = start.predict_proba(x)[:, state_order(start, names)]
    numpy.concatenate([seconds] + [numpy.ravel(v) for v in fitted] + [numpy.ravel(posteriors)]).astype("<f8").tofile(sys.argv[2])


if __name__ == "__main__":
    main()
