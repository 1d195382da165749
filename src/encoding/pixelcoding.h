#ifndef PIXELCODING_H
#define PIXELCODING_H

#include <cmath>

// The per-channel and per-pixel arithmetic of the five encodings. Channel
// values are 32-bit floats, pow and the logarithms work on doubles, and every
// narrowing to float rounds to nearest; the bytes depend on each of these
// steps, so none of them may be merged or reordered.

using Logarithm = double (*)(double);

// The darkest multiplier or divider that the four-channel encodings store.
const float FourChannelFloor = 0.000001f;

// max(a, b) that never lets a NaN first operand win.
inline float maxOf(float a, float b)
{
    return a > b ? a : b;
}

// The byte for the sum x = v * 255 + 0.5: clamped to 0..255, NaN gives 0.
inline unsigned char clampToByte(double x)
{
    if (x < 0.0)
        return 0;
    if (x > 255.0)
        return 255;
    if (std::isnan(x))
        return 0;
    return static_cast<unsigned char>(x);
}

// A colour byte of the four-channel encodings; the sum is not narrowed.
inline unsigned char colourByte(float value)
{
    return clampToByte(static_cast<double>(value) * 255.0 + 0.5);
}

// The fourth byte for a multiplier or divider between the floor and 1. The
// sum is narrowed to float before truncation: 0.50392157f gives 129, not 128.
inline unsigned char quantiseToByte(float value)
{
    const float sum = static_cast<float>(static_cast<double>(value) * 255.0 + 0.5);
    return static_cast<unsigned char>(sum);
}

inline double poweredValue(float channel, float scale, float inverseGamma)
{
    return std::pow(static_cast<double>(channel) * static_cast<double>(scale),
                    static_cast<double>(inverseGamma));
}

// The logarithm of one plus the gamma-corrected channel value.
inline double logValue(float channel, float scale, float inverseGamma, Logarithm logarithm)
{
    return logarithm(poweredValue(channel, scale, inverseGamma) + 1.0);
}

// A byte of the logarithmic encodings; here the sum is narrowed to float.
inline unsigned char logarithmicByte(double logValue, float normalisingFactor)
{
    const float sum = static_cast<float>(logValue * static_cast<double>(normalisingFactor) * 255.0 + 0.5);
    return clampToByte(sum);
}

// After a complete brightest-value search that stayed below 1.
inline unsigned char multiplierByteFor(float brightest)
{
    return static_cast<unsigned char>(255.0 * static_cast<double>(brightest) + 0.5);
}

inline float normalisingFactorFor(float brightest)
{
    return static_cast<float>(1.0 / static_cast<double>(brightest));
}

// RGBM: the channels divided by 6 and by the pixel's multiplier, which goes
// into the fourth byte.
inline void encodeRgbmPixel(const float *rgb, float scale, float inverseGamma, unsigned char *out)
{
    double divided[3];
    float narrowed[3];
    for (int k = 0; k < 3; ++k) {
        divided[k] = poweredValue(rgb[k], scale, inverseGamma) / 6.0;
        narrowed[k] = static_cast<float>(divided[k]);
    }
    const float multiplier = maxOf(maxOf(narrowed[0], narrowed[1]), maxOf(narrowed[2], FourChannelFloor));

    double divisor = 1.0;
    out[3] = 255;
    if (!(multiplier > 1.0f)) {
        divisor = static_cast<double>(multiplier);
        out[3] = quantiseToByte(multiplier);
    }
    for (int k = 0; k < 3; ++k)
        out[k] = colourByte(static_cast<float>(divided[k] / divisor));
}

// RGBD: the channels multiplied by the pixel's divider, the reciprocal of its
// brightest channel, which goes into the fourth byte.
inline void encodeRgbdPixel(const float *rgb, float scale, float inverseGamma, unsigned char *out)
{
    float powered[3];
    for (int k = 0; k < 3; ++k)
        powered[k] = static_cast<float>(poweredValue(rgb[k], scale, inverseGamma));
    const float brightest = maxOf(powered[0], maxOf(powered[1], powered[2]));
    const float divider = static_cast<float>(1.0 / static_cast<double>(brightest));

    double factor;
    if (!(divider > FourChannelFloor)) {
        factor = static_cast<double>(FourChannelFloor);
        out[3] = 0;
    } else if (divider > 1.0f) {
        factor = 1.0;
        out[3] = 255;
    } else {
        factor = static_cast<double>(divider);
        out[3] = quantiseToByte(divider);
    }
    for (int k = 0; k < 3; ++k)
        out[k] = colourByte(static_cast<float>(static_cast<double>(powered[k]) * factor));
}

#endif // PIXELCODING_H
