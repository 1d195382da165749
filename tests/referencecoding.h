#ifndef REFERENCECODING_H
#define REFERENCECODING_H

// A second, plain-spoken implementation of the encodings' pixel rules, written
// from their description and not from src/encoding: straightforward branches
// where the program selects without them, and pixel by pixel where it works
// in blocks. The tests compare the program's conversions with it on many
// generated pixels, so a difference in any narrowing, comparison order or
// clamp shows up.

#include <cmath>
#include <cstdint>
#include <vector>

namespace reference {

using Log = double (*)(double);

// "the 32-bit float nearest to 0.000001"
inline float floorF() { return 0.000001f; }

// x = v * 255 + 0.5 already formed: 0 below 0, 255 above 255, NaN 0, else truncated.
inline unsigned char byteOfSum(double x)
{
    if (x < 0)
        return 0;
    if (x > 255)
        return 255;
    if (x != x)
        return 0;
    return static_cast<unsigned char>(static_cast<int>(x));
}

inline float largerOf(float a, float b) { return (a > b) ? a : b; }

// Fourth byte: t * 255 + 0.5, rounded once to float, truncated.
inline unsigned char fourthByte(float t)
{
    double sum = static_cast<double>(t) * 255.0;
    sum = sum + 0.5;
    const float rounded = static_cast<float>(sum);
    return static_cast<unsigned char>(static_cast<int>(rounded));
}

inline double powered(float c, float g)
{
    const double product = static_cast<double>(c) * static_cast<double>(1.0f); // scale factor 1.0
    return std::pow(product, static_cast<double>(g));
}

inline void rgbm(const float *px, float g, unsigned char *out)
{
    double q[3];
    float r[3];
    for (int k = 0; k < 3; ++k) {
        q[k] = powered(px[k], g) / 6.0;
        r[k] = static_cast<float>(q[k]);
    }
    const float m = largerOf(largerOf(r[0], r[1]), largerOf(r[2], floorF()));
    double d;
    if (m > 1.0f) {
        d = 1.0;
        out[3] = 255;
    } else {
        d = m;
        out[3] = fourthByte(m);
    }
    for (int k = 0; k < 3; ++k) {
        const float v = static_cast<float>(q[k] / d);
        out[k] = byteOfSum(static_cast<double>(v) * 255.0 + 0.5);
    }
}

inline void rgbd(const float *px, float g, unsigned char *out)
{
    float f[3];
    for (int k = 0; k < 3; ++k)
        f[k] = static_cast<float>(powered(px[k], g));
    const float m = largerOf(f[0], largerOf(f[1], f[2]));
    const float d = static_cast<float>(1.0 / static_cast<double>(m));
    double factor;
    if (!(d > floorF())) {
        factor = floorF();
        out[3] = 0;
    } else if (d > 1.0f) {
        factor = 1.0;
        out[3] = 255;
    } else {
        factor = d;
        out[3] = fourthByte(d);
    }
    for (int k = 0; k < 3; ++k) {
        const float v = static_cast<float>(static_cast<double>(f[k]) * factor);
        out[k] = byteOfSum(static_cast<double>(v) * 255.0 + 0.5);
    }
}

inline double logOf(float c, float g, Log log)
{
    const double p = powered(c, g);
    const double q = p + 1.0;
    return log(q);
}

struct LogResult
{
    std::vector<unsigned char> bytes;
    unsigned char multiplierByte = 255;
    float factor = 1.0f;
    bool searchEndedEarly = false;
    std::int64_t pixelsSearched = 0;
};

inline LogResult logarithmic(const float *picture, std::int64_t n, float g, Log log, bool ticked)
{
    LogResult result;
    if (ticked) {
        float m = 0.0f;
        bool early = false;
        for (std::int64_t i = 0; i < n && !early; ++i) {
            ++result.pixelsSearched;
            for (int k = 0; k < 3; ++k) {
                const float v = static_cast<float>(logOf(picture[3 * i + k], g, log));
                if (v > m)
                    m = v;
            }
            if (m >= 1.0f)
                early = true;
        }
        result.searchEndedEarly = early;
        if (!early) {
            result.multiplierByte = static_cast<unsigned char>(static_cast<int>(255.0 * static_cast<double>(m) + 0.5));
            result.factor = static_cast<float>(1.0 / static_cast<double>(m));
        }
    }
    result.bytes.resize(static_cast<std::size_t>(3 * (n > 0 ? n : 0)));
    for (std::int64_t i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) {
            const double L = logOf(picture[3 * i + k], g, log);
            const double product = L * static_cast<double>(result.factor);
            const float x = static_cast<float>(product * 255.0 + 0.5);
            result.bytes[static_cast<std::size_t>(3 * i + k)] = byteOfSum(x);
        }
    }
    return result;
}

} // namespace reference

#endif // REFERENCECODING_H
