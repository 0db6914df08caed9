#include "engine/PreFilterFit.h"

#include "engine/EngineConstants.h"
#include "engine/ModelGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace timbrix
{
namespace
{
constexpr double acceptedError = 1.0e-5;

// The search ranges, a little wider than the writer's corners (high-pass 60..1200 Hz, low-pass
// 5000..19,845 Hz), so that the edges are inside them.
constexpr double lowestHighPass = 50.0, highestHighPass = 1400.0;
constexpr double lowestLowPass = 4500.0, highestLowPass = 21000.0;

struct Candidate
{
    float highPassHz = 0.0f, lowPassHz = 0.0f, drive = 0.0f;
    double error = std::numeric_limits<double>::infinity();
};

// The unit-drive response of the two sections designed at these corners.
void unitResponse (float highPassHz, float lowPassHz, float* h)
{
    BiquadSection hp = designedSection (BiquadType::highPass, highPassHz);
    BiquadSection lp = designedSection (BiquadType::lowPass, lowPassHz);
    preFilterResponse (hp, lp, 1.0f, h);
}

class Fitter
{
public:
    explicit Fitter (const float* target) : g1 (target)
    {
        for (int i = 0; i < IR_LENGTH; ++i)
            energy += (double) g1[i] * g1[i];
    }

    // The error with the drive that gives G1's first sample, or with the one given.
    Candidate evaluate (float highPassHz, float lowPassHz, float drive = 0.0f)
    {
        Candidate c { highPassHz, lowPassHz, drive };
        unitResponse (highPassHz, lowPassHz, h);
        if (! (drive > 0.0f))
            c.drive = std::fpclassify (h[0]) != FP_ZERO ? g1[0] / h[0] : 0.0f;
        if (! (c.drive > 0.0f) || ! std::isfinite (c.drive) || ! (energy > 0.0))
            return c;
        double difference = 0.0;
        for (int i = 0; i < IR_LENGTH; ++i)
        {
            const double d = (double) (h[i] * c.drive) - (double) g1[i];
            difference += d * d;
        }
        c.error = std::sqrt (difference / energy);
        return c;
    }

    // Pattern search on the logarithms of the corners, from a coarse grid down to steps of 1e-5,
    // where the Gauss-Newton steps take over.
    Candidate search()
    {
        constexpr int highSteps = 40, lowSteps = 16;
        const double u0 = std::log (lowestHighPass), u1 = std::log (highestHighPass);
        const double v0 = std::log (lowestLowPass), v1 = std::log (highestLowPass);
        double du = (u1 - u0) / highSteps, dv = (v1 - v0) / lowSteps;
        Candidate best;
        double bu = u0, bv = v0;
        for (int a = 0; a <= highSteps; ++a)
            for (int b = 0; b <= lowSteps; ++b)
            {
                const double u = u0 + du * a, v = v0 + dv * b;
                const Candidate c = evaluate ((float) std::exp (u), (float) std::exp (v));
                if (c.error < best.error)
                {
                    best = c;
                    bu = u;
                    bv = v;
                }
            }
        // Nothing near the writer's shape: another writer's G1.
        if (! (best.error < 0.3))
            return best;

        for (int round = 0; round < 200 && (du > 1.0e-5 || dv > 1.0e-5); ++round)
        {
            bool moved = false;
            const double cu = bu, cv = bv;
            for (int a = -1; a <= 1; ++a)
                for (int b = -1; b <= 1; ++b)
                {
                    if (a == 0 && b == 0)
                        continue;
                    const double u = std::clamp (cu + a * du, u0, u1), v = std::clamp (cv + b * dv, v0, v1);
                    const Candidate c = evaluate ((float) std::exp (u), (float) std::exp (v));
                    if (c.error < best.error)
                    {
                        best = c;
                        bu = u;
                        bv = v;
                        moved = true;
                    }
                }
            if (! moved)
            {
                du *= 0.5;
                dv *= 0.5;
            }
        }
        return best;
    }

    // Gauss-Newton steps on the logarithms of the corners (the drive follows G1's first sample): the
    // error falls to the float resolution of the response, where a pattern search would crawl.
    Candidate refine (Candidate best)
    {
        constexpr double delta = 1.0e-4;
        for (int iteration = 0; iteration < 12 && best.error > 0.0; ++iteration)
        {
            const double u = std::log ((double) best.highPassHz), v = std::log ((double) best.lowPassHz);
            residuals (best, r0);
            residuals (evaluate ((float) std::exp (u + delta), best.lowPassHz), ru);
            residuals (evaluate (best.highPassHz, (float) std::exp (v + delta)), rv);
            double a = 0.0, b = 0.0, c = 0.0, p = 0.0, q = 0.0;
            for (int i = 0; i < IR_LENGTH; ++i)
            {
                const double ju = (ru[i] - r0[i]) / delta, jv = (rv[i] - r0[i]) / delta;
                a += ju * ju;
                b += ju * jv;
                c += jv * jv;
                p -= ju * r0[i];
                q -= jv * r0[i];
            }
            const double determinant = a * c - b * b;
            if (! (std::abs (determinant) > 0.0))
                break;
            const double stepU = (c * p - b * q) / determinant, stepV = (a * q - b * p) / determinant;
            const Candidate next = evaluate ((float) std::exp (u + stepU), (float) std::exp (v + stepV));
            if (! (next.error < best.error))
                break;
            best = next;
        }
        return best;
    }

    // The last steps float by float. Near the answer many corners design the same coefficients, so
    // the search above ends within some hundred floats of it: each corner there is tried whose design
    // differs from its neighbour's, with the drive from G1's first sample and the low-pass either at
    // the writer's corner for that drive or where the search left it; then the drive a few floats
    // either way.
    Candidate polish (Candidate best)
    {
        for (const bool ruled : { true, false })
        {
            const float fixedLowPass = best.lowPassHz;
            float hp = best.highPassHz;
            for (int k = 0; k < 384; ++k)
                hp = std::nextafter (hp, 0.0f);
            BiquadSection previous;
            for (int k = 0; k < 768 && best.error > 0.0; ++k, hp = std::nextafter (hp, 1.0e9f))
            {
                const BiquadSection design = designedSection (BiquadType::highPass, hp);
                if (sameCoefficients (design, previous))
                    continue;
                previous = design;
                Candidate c = evaluate (hp, ruled ? lowPassCornerForDrive (best.drive) : fixedLowPass);
                if (ruled && std::isfinite (c.error))
                    c = evaluate (hp, lowPassCornerForDrive (c.drive));
                if (c.error < best.error)
                    best = c;
            }
        }
        // The drive with the writer's low-pass corner for it, then each alone.
        for (const float direction : { 0.0f, 1.0e9f })
        {
            float drive = best.drive;
            for (int k = 0; k < 16 && best.error > 0.0; ++k)
            {
                drive = std::nextafter (drive, direction);
                const Candidate trial = evaluate (best.highPassHz, lowPassCornerForDrive (drive), drive);
                if (trial.error < best.error)
                    best = trial;
            }
        }
        for (int which = 0; which < 2 && best.error > 0.0; ++which)
            for (const float direction : { 0.0f, 1.0e9f })
            {
                Candidate c = best;
                float& value = which == 0 ? c.lowPassHz : c.drive;
                for (int k = 0; k < 64; ++k)
                {
                    value = std::nextafter (value, direction);
                    const Candidate trial = evaluate (c.highPassHz, c.lowPassHz, c.drive);
                    if (trial.error < best.error)
                        best = trial;
                }
            }
        return best;
    }

    static bool sameCoefficients (const BiquadSection& a, const BiquadSection& b)
    {
        return std::memcmp (&a.b0, &b.b0, 6 * sizeof (float)) == 0;
    }

private:
    // The candidate's response minus G1, in double.
    void residuals (const Candidate& c, double* r)
    {
        unitResponse (c.highPassHz, c.lowPassHz, h);
        for (int i = 0; i < IR_LENGTH; ++i)
            r[i] = (double) (h[i] * c.drive) - (double) g1[i];
    }

    const float* g1;
    double r0[IR_LENGTH] = {}, ru[IR_LENGTH] = {}, rv[IR_LENGTH] = {};
    double energy = 0.0;
    float h[IR_LENGTH] = {};
};
} // namespace

void preFilterResponse (const BiquadSection& highPass, const BiquadSection& lowPass, float drive, float* g1)
{
    BiquadSection hp = highPass, lp = lowPass;
    hp.z1 = hp.z2 = lp.z1 = lp.z2 = 0.0f;
    std::fill (g1, g1 + IR_LENGTH, 0.0f);
    g1[0] = 1.0f;
    for (int b = 0; b < IR_LENGTH / ENGINE_BLOCK; ++b)
    {
        processBiquad16 (g1 + ENGINE_BLOCK * b, hp, g1 + ENGINE_BLOCK * b);
        processBiquad16 (g1 + ENGINE_BLOCK * b, lp, g1 + ENGINE_BLOCK * b);
    }
    for (int i = 0; i < IR_LENGTH; ++i)
        g1[i] *= drive;
}

PreFilterFit fitPreFilters (const float* g1)
{
    PreFilterFit fit;
    if (g1 == nullptr || ! std::all_of (g1, g1 + IR_LENGTH, [] (float v) { return std::isfinite (v); }))
        return fit;

    Fitter fitter (g1);
    Candidate best = fitter.search();
    if (best.error < 1.0e-2)
        best = fitter.polish (fitter.refine (best));

    fit.relativeError = best.error;
    fit.found = best.error < acceptedError;
    if (fit.found)
    {
        fit.drive = best.drive;
        fit.highPass = designedSection (BiquadType::highPass, best.highPassHz);
        fit.lowPass = designedSection (BiquadType::lowPass, best.lowPassHz);
    }
    return fit;
}

} // namespace timbrix
