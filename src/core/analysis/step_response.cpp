#include "analysis/step_response.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace rk50 {

namespace {

bool Usable(std::span<const ResponseSample> s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const ResponseSample& x = s[i];
        if (!std::isfinite(x.t) || !std::isfinite(x.measured) || !std::isfinite(x.setpoint) ||
            !std::isfinite(x.output))
            return false;
        if (i > 0 && !(x.t > s[i - 1].t))
            return false;
    }
    return true;
}

// The first sample whose setpoint differs from the first one's: where the step was made.
std::size_t StepIndex(std::span<const ResponseSample> s) {
    const double first = s.front().setpoint;
    const double tolerance = 1e-6 * std::max(1.0, std::abs(first));
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (std::abs(s[i].setpoint - first) > tolerance)
            return i;
    }
    return 0;
}

// The mean of a field over the last few samples before the step (the first sample when the
// capture starts with the step): one noisy sample should not shift the whole figure.
template <typename Field>
double SettledBefore(std::span<const ResponseSample> s, std::size_t k, Field f) {
    if (k == 0)
        return f(s.front());
    const std::size_t from = k > 10 ? k - 10 : 0;
    double sum = 0;
    for (std::size_t i = from; i < k; ++i)
        sum += f(s[i]);
    return sum / static_cast<double>(k - from);
}

// The time at which x, linear between samples i-1 and i, reaches `level` (crossing upwards).
double CrossingTime(const std::vector<double>& t, const std::vector<double>& x, std::size_t i,
                    double level) {
    if (i == 0 || x[i] == x[i - 1])
        return t[i];
    const double f = (level - x[i - 1]) / (x[i] - x[i - 1]);
    return t[i - 1] + std::clamp(f, 0.0, 1.0) * (t[i] - t[i - 1]);
}

} // namespace

std::optional<StepFigures> AnalyseStep(std::span<const ResponseSample> samples,
                                       double bandPercent) {
    if (samples.size() < 2 || !Usable(samples) || !(bandPercent > 0) || !std::isfinite(bandPercent))
        return std::nullopt;
    const std::size_t k0 = StepIndex(samples);
    if (samples.size() - k0 < 2)
        return std::nullopt;

    StepFigures f;
    f.bandPercent = bandPercent;
    f.stepTime = samples[k0].t;
    f.initial = SettledBefore(samples, k0, [](const ResponseSample& s) { return s.measured; });
    f.target = samples[k0].setpoint;
    f.stepSize = f.target - f.initial;
    if (!(std::abs(f.stepSize) > 1e-9))
        return std::nullopt;

    // The response as a fraction of the step: 0 where it started, 1 at the new setpoint.
    std::vector<double> t;
    std::vector<double> x;
    for (std::size_t i = k0; i < samples.size(); ++i) {
        t.push_back(samples[i].t);
        x.push_back((samples[i].measured - f.initial) / f.stepSize);
    }
    const std::size_t n = x.size();

    std::optional<double> t10;
    std::optional<double> t90;
    for (std::size_t i = 0; i < n && !t90; ++i) {
        if (!t10 && x[i] >= 0.1)
            t10 = CrossingTime(t, x, i, 0.1);
        if (t10 && x[i] >= 0.9)
            t90 = CrossingTime(t, x, i, 0.9);
    }
    if (t10 && t90)
        f.riseTime = *t90 - *t10;

    const double peak = *std::max_element(x.begin(), x.end());
    f.overshootPercent = std::max(0.0, peak - 1) * 100;

    const double band = bandPercent / 100;
    std::optional<std::size_t> lastOut;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::abs(x[i] - 1) > band)
            lastOut = i;
    }
    if (!lastOut)
        f.settlingTime = 0;
    else if (*lastOut + 1 < n) {
        // Where it entered the band for good, between the last sample outside and the next one.
        const std::size_t i = *lastOut + 1;
        const double edge = x[*lastOut] > 1 ? 1 + band : 1 - band;
        double at = t[i];
        if (x[i] != x[*lastOut]) {
            const double frac = (edge - x[*lastOut]) / (x[i] - x[*lastOut]);
            at = t[*lastOut] + std::clamp(frac, 0.0, 1.0) * (t[i] - t[*lastOut]);
        }
        f.settlingTime = at - f.stepTime;
    }

    const std::size_t tail = std::max<std::size_t>(1, n / 10);
    double endSum = 0;
    for (std::size_t i = n - tail; i < n; ++i)
        endSum += samples[k0 + i].measured;
    f.steadyStateError = f.target - endSum / static_cast<double>(tail);

    for (std::size_t i = 1; i < n; ++i) {
        const double a = std::abs(f.target - samples[k0 + i - 1].measured);
        const double b = std::abs(f.target - samples[k0 + i].measured);
        f.iae += (a + b) / 2 * (t[i] - t[i - 1]);
    }

    // Oscillation: the excursions beyond the band around where the response ends (or beyond
    // three times the noise of its last tenth, when that is wider), with hysteresis so that
    // noise starts none. Peaks on the overshoot side give the period and the decay.
    const double final = 1 - f.steadyStateError / f.stepSize;
    double spread = 0;
    for (std::size_t i = n - tail; i < n; ++i)
        spread += (x[i] - final) * (x[i] - final);
    const double threshold = std::max(band, 3 * std::sqrt(spread / static_cast<double>(tail)));
    struct Peak {
        double t;
        double height;
    };
    std::vector<Peak> above;
    int side = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = x[i] - final;
        if (d > threshold) {
            if (side != 1)
                above.push_back({t[i], d});
            else if (d > above.back().height)
                above.back() = {t[i], d};
            side = 1;
        } else if (d < -threshold) {
            side = -1;
        }
    }
    if (above.size() >= 2) {
        f.period = above[1].t - above[0].t;
        f.decayRatio = above[1].height / above[0].height;
    }
    return f;
}

namespace {

// The unit-gain response of the model, sample by sample, to the output's moves from u0: the
// output held between samples, delayed by `dead`, through a lag of `tau`.
void UnitResponse(std::span<const ResponseSample> s, double u0, double dead, double tau,
                  std::vector<double>& x) {
    x.assign(s.size(), 0);
    std::size_t j = 0; // the last sample at or before t - dead
    double state = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const double from = s[i - 1].t - dead;
        while (j + 1 < s.size() && s[j + 1].t <= from)
            ++j;
        const double input = s[j].t <= from ? s[j].output - u0 : 0;
        const double dt = s[i].t - s[i - 1].t;
        state += (input - state) * (1 - std::exp(-dt / tau));
        x[i] = state;
    }
}

struct Candidate {
    double dead = 0;
    double tau = 1;
    double gain = 0;
    double sse = INFINITY;
};

// Least squares of e = gain * x + offset: the offset takes up a measured value that was not
// quite where the few samples before the step say.
Candidate Evaluate(std::span<const ResponseSample> s, const std::vector<double>& e, double u0,
                   double dead, double tau, std::vector<double>& x) {
    UnitResponse(s, u0, dead, tau, x);
    const auto n = static_cast<double>(x.size());
    double sx = 0, sxx = 0, se = 0, sxe = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sxx += x[i] * x[i];
        se += e[i];
        sxe += x[i] * e[i];
    }
    const double det = n * sxx - sx * sx;
    if (!(det > 1e-12 * n * sxx))
        return Candidate{dead, tau, 0, INFINITY};
    const double gain = (n * sxe - sx * se) / det;
    const double offset = (se - gain * sx) / n;
    double sse = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double r = e[i] - gain * x[i] - offset;
        sse += r * r;
    }
    return Candidate{dead, tau, gain, sse};
}

} // namespace

std::optional<ProcessModel> IdentifyProcess(std::span<const ResponseSample> all) {
    if (all.size() < 4 || !Usable(all))
        return std::nullopt;
    // The fit costs some ten thousand passes over the samples: a long capture is thinned out.
    constexpr std::size_t kMostSamples = 4000;
    std::vector<ResponseSample> thinned;
    std::span<const ResponseSample> samples = all;
    if (all.size() > kMostSamples) {
        const std::size_t stride = (all.size() + kMostSamples - 1) / kMostSamples;
        for (std::size_t i = 0; i < all.size(); i += stride)
            thinned.push_back(all[i]);
        samples = thinned;
    }
    const auto [lo, hi] = std::minmax_element(
        samples.begin(), samples.end(),
        [](const ResponseSample& a, const ResponseSample& b) { return a.output < b.output; });
    if (!(hi->output - lo->output >= 1)) // less than 1 % of movement tells nothing of the process
        return std::nullopt;

    const std::size_t k0 = StepIndex(samples);
    const double u0 = SettledBefore(samples, k0, [](const ResponseSample& s) { return s.output; });
    const double y0 =
        SettledBefore(samples, k0, [](const ResponseSample& s) { return s.measured; });
    std::vector<double> e(samples.size());
    double mean = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        e[i] = samples[i].measured - y0;
        mean += e[i];
    }
    mean /= static_cast<double>(e.size());
    double variance = 0;
    for (double v : e)
        variance += (v - mean) * (v - mean);
    if (!(variance > 0))
        return std::nullopt;

    std::vector<double> steps;
    for (std::size_t i = 1; i < samples.size(); ++i)
        steps.push_back(samples[i].t - samples[i - 1].t);
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2),
                     steps.end());
    const double dt = steps[steps.size() / 2];
    const double span = samples.back().t - samples.front().t;

    // A coarse grid over dead time and time constant, then a finer look around the best point.
    std::vector<double> x;
    Candidate best;
    constexpr int kDeadSteps = 100;
    constexpr int kTauSteps = 80;
    const double tauLo = std::max(dt / 4, 1e-6);
    const double tauHi = 10 * span;
    const double tauRatio = std::pow(tauHi / tauLo, 1.0 / (kTauSteps - 1));
    const double deadStep = span / 2 / kDeadSteps;
    for (int a = 0; a <= kDeadSteps; ++a) {
        for (int b = 0; b < kTauSteps; ++b) {
            const Candidate c =
                Evaluate(samples, e, u0, a * deadStep, tauLo * std::pow(tauRatio, b), x);
            if (c.sse < best.sse)
                best = c;
        }
    }
    if (!std::isfinite(best.sse))
        return std::nullopt;
    double deadWidth = deadStep;
    double tauFactor = tauRatio;
    for (int round = 0; round < 6; ++round) {
        const double d0 = best.dead;
        const double t0 = best.tau;
        for (int a = -5; a <= 5; ++a) {
            for (int b = -5; b <= 5; ++b) {
                const double dead = std::max(0.0, d0 + a * deadWidth / 5);
                const double tau = t0 * std::pow(tauFactor, b / 5.0);
                const Candidate c = Evaluate(samples, e, u0, dead, tau, x);
                if (c.sse < best.sse)
                    best = c;
            }
        }
        deadWidth /= 4;
        tauFactor = std::pow(tauFactor, 0.25);
    }
    return ProcessModel{best.gain, best.tau, best.dead, 1 - best.sse / variance};
}

PidTuning SimcTuning(const ProcessModel& model, double sampleInterval) {
    PidTuning p;
    p.closedLoopTime = std::max(model.deadTime, sampleInterval);
    const double k = std::abs(model.gain);
    if (k > 0 && model.timeConstant > 0)
        p.gain = model.timeConstant / (k * (p.closedLoopTime + model.deadTime));
    p.integralTime = std::min(model.timeConstant, 4 * (p.closedLoopTime + model.deadTime));
    p.derivativeTime = 0;
    return p;
}

double SampleInterval(std::span<const ResponseSample> samples) {
    if (samples.size() < 2)
        return 1;
    return (samples.back().t - samples.front().t) / static_cast<double>(samples.size() - 1);
}

} // namespace rk50
