#pragma once

namespace Morvel {

// An exponential weight e^x that goes on past `cap` along a straight line, so that every finite
// channel weighs a finite amount and a brighter one still weighs more. Past the cap the weight
// is cap · (1 + slope · (x − ln cap)): slope 1 follows the exponential's tangent, slope 1 / ln cap
// makes the weight proportional to x.
struct WeightCurve {
    double cap;
    double logCap;  // ln cap
    double slope;

    // `power` is e^x as the caller computes it; it may have overflowed to infinity.
    double weight(double power, double x) const { return power <= cap ? power : cap * (1.0 + slope * (x - logCap)); }

    // x back from a weight, or from an average of weights, with the caller's logarithm.
    template <typename Log>
    double exponentOf(double weight, Log log) const {
        return weight <= cap ? log(weight) : logCap + (weight / cap - 1.0) / slope;
    }
};

}  // namespace Morvel
