// Small random hidden Markov models from a fixed generator, the same on every host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tilesweep {

class SplitMix {
public:
    explicit SplitMix(uint64_t seed) : state_(seed) {}
    uint64_t next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in (0, 1].
    double unit() { return (double)((next() >> 11) + 1) * (1.0 / 9007199254740992.0); }

private:
    uint64_t state_;
};

struct Model {
    int K, T;
    std::vector<double> prior, transition, emission;
};

// prior and every row of every transition slice sum to one; emissions are positive.
inline Model randomModel(int K, int T, uint64_t seed)
{
    SplitMix random(seed);
    Model m{K, T, std::vector<double>(K), std::vector<double>((size_t)K * K * (T - 1)), std::vector<double>((size_t)K * T)};
    double total = 0.0;
    for (double &p : m.prior)
        total += (p = random.unit());
    for (double &p : m.prior)
        p /= total;
    for (int s = 0; s + 1 < T; ++s) {
        for (int i = 0; i < K; ++i) {
            double rowTotal = 0.0;
            for (int j = 0; j < K; ++j)
                rowTotal += (m.transition[i + (size_t)K * j + (size_t)K * K * s] = random.unit());
            for (int j = 0; j < K; ++j)
                m.transition[i + (size_t)K * j + (size_t)K * K * s] /= rowTotal;
        }
    }
    for (double &e : m.emission)
        e = random.unit();
    return m;
}

// A model with one transition matrix for every move: transition holds that
// K x K matrix alone, its rows summing to one.
inline Model randomFixedModel(int K, int T, uint64_t seed)
{
    Model m = randomModel(K, T > 2 ? T : 2, seed);
    m.T = T;
    m.transition.resize((size_t)K * K);
    m.emission.resize((size_t)K * T);
    return m;
}

}  // namespace tilesweep
