#ifndef PIXELCODING_H
#define PIXELCODING_H

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

// The per-channel and per-pixel arithmetic of the five encodings. Channel
// values are 32-bit floats, pow and the logarithms work on doubles, and every
// narrowing to float rounds to nearest; the bytes depend on each of these
// steps, so none of them may be merged or reordered.

using Logarithm = double (*)(double);

// The conversions take pixels in blocks of this many: the pow and logarithm
// calls of a block, then its bytes, then its percentages, so that the
// processor overlaps the bytes' arithmetic with the next calls. The bytes, the
// percentages and their order are the same as pixel by pixel.
const int PixelBlock = 32;

// The darkest multiplier or divider that the four-channel encodings store.
const float FourChannelFloor = 0.000001f;

// a > b ? a : b and a < b ? a : b, so a NaN first operand never wins,
// selected without a branch: whether a value is clamped depends on the
// picture, and a mispredicted branch throws away the pow and logarithm work
// that the processor had already begun for the next channel (a third or more of a conversion's time on a bright
// picture). The compiler turns the plain expressions back into branches, so
// on x86 they are the SSE2 instructions with exactly these semantics: the
// second operand when the comparison fails, a NaN first operand included.
inline double selectGreater(double a, double b)
{
#if defined(__SSE2__) || defined(_M_X64)
    return _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(a), _mm_set_sd(b)));
#else
    return a > b ? a : b;
#endif
}

inline double selectLess(double a, double b)
{
#if defined(__SSE2__) || defined(_M_X64)
    return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(a), _mm_set_sd(b)));
#else
    return a < b ? a : b;
#endif
}

inline float selectGreater(float a, float b)
{
#if defined(__SSE2__) || defined(_M_X64)
    return _mm_cvtss_f32(_mm_max_ss(_mm_set_ss(a), _mm_set_ss(b)));
#else
    return a > b ? a : b;
#endif
}

inline float selectLess(float a, float b)
{
#if defined(__SSE2__) || defined(_M_X64)
    return _mm_cvtss_f32(_mm_min_ss(_mm_set_ss(a), _mm_set_ss(b)));
#else
    return a < b ? a : b;
#endif
}

// The byte for the sum x = v * 255 + 0.5: clamped to 0..255, NaN gives 0.
inline unsigned char clampToByte(double x)
{
    const double notBelow = selectGreater(x, 0.0); // a negative x and a NaN give 0
    return static_cast<unsigned char>(selectLess(notBelow, 255.0));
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
// into the fourth byte. From the three powered values of each of up to
// PixelBlock pixels; each step runs over the whole block so that the compiler
// can do the divisions two at a time.
inline void encodeRgbmPowered(const double *powered, int pixels, unsigned char *out)
{
    double divided[3 * PixelBlock];
    double divisors[3 * PixelBlock];
    float values[3 * PixelBlock];
    const int channels = 3 * pixels;
    for (int j = 0; j < channels; ++j)
        divided[j] = powered[j] / 6.0;
    for (int i = 0; i < pixels; ++i) {
        const double *pixel = divided + 3 * i;
        const float multiplier = selectGreater(selectGreater(static_cast<float>(pixel[0]), static_cast<float>(pixel[1])),
                                       selectGreater(static_cast<float>(pixel[2]), FourChannelFloor));
        // Above 1 the divisor is 1 and the fourth byte 255, the quantisation of 1.
        const float limited = selectLess(multiplier, 1.0f);
        out[4 * i + 3] = quantiseToByte(limited);
        divisors[3 * i] = divisors[3 * i + 1] = divisors[3 * i + 2] = static_cast<double>(limited);
    }
    for (int j = 0; j < channels; ++j)
        values[j] = static_cast<float>(divided[j] / divisors[j]);
    for (int i = 0; i < pixels; ++i) {
        for (int k = 0; k < 3; ++k)
            out[4 * i + k] = colourByte(values[3 * i + k]);
    }
}

// RGBD: the channels multiplied by the pixel's divider, the reciprocal of its
// brightest channel, which goes into the fourth byte. Over a block of pixels
// as above.
inline void encodeRgbdPowered(const double *powered, int pixels, unsigned char *out)
{
    float narrowed[3 * PixelBlock];
    double factors[3 * PixelBlock];
    float values[3 * PixelBlock];
    const int channels = 3 * pixels;
    for (int j = 0; j < channels; ++j)
        narrowed[j] = static_cast<float>(powered[j]);
    for (int i = 0; i < pixels; ++i) {
        const float *pixel = narrowed + 3 * i;
        const float brightest = selectGreater(pixel[0], selectGreater(pixel[1], pixel[2]));
        const float divider = static_cast<float>(1.0 / static_cast<double>(brightest));
        // Not above the floor (a NaN included): the factor is the floor and
        // the fourth byte 0, the quantisation of the floor; above 1: the
        // factor is 1 and the fourth byte 255, the quantisation of 1.
        const float limited = selectLess(selectGreater(divider, FourChannelFloor), 1.0f);
        out[4 * i + 3] = quantiseToByte(limited);
        factors[3 * i] = factors[3 * i + 1] = factors[3 * i + 2] = static_cast<double>(limited);
    }
    for (int j = 0; j < channels; ++j)
        values[j] = static_cast<float>(static_cast<double>(narrowed[j]) * factors[j]);
    for (int i = 0; i < pixels; ++i) {
        for (int k = 0; k < 3; ++k)
            out[4 * i + k] = colourByte(values[3 * i + k]);
    }
}

inline void encodeRgbmPixel(const float *rgb, float scale, float inverseGamma, unsigned char *out)
{
    const double powered[3] = { poweredValue(rgb[0], scale, inverseGamma), poweredValue(rgb[1], scale, inverseGamma),
                                poweredValue(rgb[2], scale, inverseGamma) };
    encodeRgbmPowered(powered, 1, out);
}

inline void encodeRgbdPixel(const float *rgb, float scale, float inverseGamma, unsigned char *out)
{
    const double powered[3] = { poweredValue(rgb[0], scale, inverseGamma), poweredValue(rgb[1], scale, inverseGamma),
                                poweredValue(rgb[2], scale, inverseGamma) };
    encodeRgbdPowered(powered, 1, out);
}

#endif // PIXELCODING_H
