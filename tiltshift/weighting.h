#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "library/utility/weight_curve.h"
#include "library/world/bpc.h"
#include "morvel_host/host.h"

// Weighting raises each channel to an exponential, weightBase^value on the 8-bit scale, so that
// bright values dominate the blur's averages; the output takes the logarithm back.
namespace TiltShift {

// Float weights follow the power up to 2^720 and its tangent beyond (OutputStep inverts both), so
// that window sums stay finite for any float: the largest float value weighs under
// 2^720 · 255 ln 1.05 · FLT_MAX < 2^852 at Weight 5, the sampler keeps float alpha as it is (up to
// 2^128), and a window adds up at most 2^41 entries (the largest radius, 2^40, repeats an edge on
// either side): 2^1021 at most. The power still reaches values of 40 (Weight 5) to 196 (Weight 1).
inline const Morvel::WeightCurve kFloatWeights{std::ldexp(1.0, 720), 720.0 * 0.69314718055994531, 1.0};

// weightBase^i for 8-bit (256 entries), weightBase^(i × 255/32768) for 16-bit and float (32769),
// computed with the host's pow.
std::vector<double> makeWeightTable(const PF_InData* in_data, Morvel::Bpc bpc, double weightBase);

// What turns ln(weighted value) back into a channel value at the depth; 0 when weightBase ≤ 1.
double weightInverseFactor(const PF_InData* in_data, Morvel::Bpc bpc, double weightBase);

// 255 ln weightBase: the exponent of the weight per unit of a float value.
double weightExponentPerUnit(const PF_InData* in_data, double weightBase);

// The weight of a channel value, one form per depth.
struct Weigher {
    bool weighted;
    double weightBase;
    const double* table;  // null unless weighted
    double exponentPerUnit;

    double operator()(uint8_t v) const { return weighted ? table[v] : double(v); }
    // Values above full scale are not the host's to give, but must not read past the table.
    double operator()(uint16_t v) const { return weighted ? table[v < 32768 ? v : 32768] : double(v); }
    double operator()(float v) const {
        if (!weighted) return v;
        if (!(v >= 0.0f)) return 1.0;  // negative and NaN alike
        if (v <= 1.0f) return table[static_cast<int32_t>(v * 32768.0f)];
        // An infinite channel weighs as the largest float: weights stay finite.
        const double value = v < FLT_MAX ? double(v) : double(FLT_MAX);
        return kFloatWeights.weight(std::pow(weightBase, value * 255.0), value * exponentPerUnit);
    }
};

}  // namespace TiltShift
