"""What the pomegranate peers share: the problem file that bench/octave
writes (write_peer_problem.m), read once, and Debian's python3-pomegranate
(0.14) model built from it, with its states in our order.

A problem file holds little-endian doubles: K, the number of sequences N,
their lengths (N), the prior (K), the transitions (K by K, row by row, rows
the from-states), the means (K), the spreads (K) and the observations of
every sequence, one after another (the sum of the lengths).
"""
import sys

try:
    import numpy
    from pomegranate import HiddenMarkovModel, NormalDistribution
except ImportError as missing:
    print(f"{sys.argv[0]}: skipped, python3-pomegranate is not installed ({missing}); "
          "apt-get install python3-pomegranate brings it", file=sys.stderr)
    sys.exit(3)


class Problem:
    """A start model and the sequences of a problem file."""

    def __init__(self, path):
        values = numpy.fromfile(path, dtype="<f8")
        self.K, count = int(values[0]), int(values[1])
        self.lengths = values[2:2 + count].astype(int)
        fields = numpy.split(values[2 + count:], numpy.cumsum([self.K, self.K * self.K, self.K, self.K]))
        self.prior, transition, self.means, self.spreads, x = fields
        self.transition = transition.reshape(self.K, self.K)
        if x.size != self.lengths.sum():
            sys.exit(f"{sys.argv[0]}: {path} holds {x.size} observations, not the {self.lengths.sum()} of its lengths")
        self.sequences = numpy.split(x, numpy.cumsum(self.lengths)[:-1])
        # Named in order, so that each of the model's states says which of ours it is.
        self.names = [f"s{k:03d}" for k in range(self.K)]

    def model(self):
        """The start model, afresh: normal emissions, one transition matrix."""
        emissions = [NormalDistribution(self.means[k], self.spreads[k]) for k in range(self.K)]
        return HiddenMarkovModel.from_matrix(self.transition, emissions, self.prior, state_names=self.names,
                                             merge="None")

    def order(self, model):
        """Where each of our states stands in the model's own order of states."""
        return [next(k for k, state in enumerate(model.states) if state.name == name) for name in self.names]

    def parameters(self, model):
        """The model's prior, transitions, means and spreads, in our order of states."""
        order = self.order(model)
        dense = model.dense_transition_matrix()
        prior = dense[model.start_index, order]
        transition = dense[numpy.ix_(order, order)]
        parameters = numpy.array([model.states[k].distribution.parameters for k in order])
        return prior, transition, parameters[:, 0], parameters[:, 1]


def write_doubles(path, parts):
    """Writes each part (a number or an array), flattened, as little-endian doubles."""
    numpy.concatenate([numpy.ravel(numpy.asarray(part, dtype=float)) for part in parts]).astype("<f8").tofile(path)
