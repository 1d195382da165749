/*
 * Lists pixel cases for the four-channel encodings, each with a name, an encoding index, three
 * float channels, a gamma and the four bytes expected back. The table is plain data read in order:
 * tests walk fourChannelCases and compare each conversion with expected. The expected bytes agree
 * with the rules that reference::rgbm and reference::rgbd spell out, so any case can be checked by
 * hand against them.
 */
#ifndef EDGECASES_H
#define EDGECASES_H

// The four-channel encodings' edge cases, one pixel each, with the four bytes
// that the encoding rules give.
// Shared by the pixel tests and the whole-conversion tests.

#include <limits>

namespace edge {

// Infinity and quiet NaN supply channels that no finite literal can give; every comparison with
// NaN is false, and that decides several cases below.
const float Inf = std::numeric_limits<float>::infinity();
const float NaN = std::numeric_limits<float>::quiet_NaN();

struct FourChannelCase
{
    const char *name;
    int encoding; // 3 RGBM, 4 RGBD, as the combo box's index
    float rgb[3];
    double gamma;
    // Red, green and blue bytes first, then the fourth byte.
    unsigned char expected[4];
};

// Traced through the reference rules: RGBM (3, 1.5, 0) at gamma 1 divides by 6 to give (0.5, 0.25,
// 0). So m = 0.5, the fourth byte is 0.5 * 255 + 0.5 = 128 truncated, and channels 1 and 0.5 give
// 255 and 128. RGBD (2, 1, 0.5) has largest 2 and d = 0.5, so the fourth byte is 128 and the bytes
// are 255, 128, 64. The larger-of keeps its second operand when a comparison fails, so NaN is
// dropped in some positions and kept in others.
const FourChannelCase fourChannelCases[] = {
    { "RGBM black", 3, { 0.0f, 0.0f, 0.0f }, 1.0, { 0, 0, 0, 0 } },
    { "RGBM white gamma 1", 3, { 1.0f, 1.0f, 1.0f }, 1.0, { 255, 255, 255, 43 } },
    { "RGBM white gamma 2.2", 3, { 1.0f, 1.0f, 1.0f }, 2.2, { 255, 255, 255, 43 } },
    { "RGBM white gamma 0.1", 3, { 1.0f, 1.0f, 1.0f }, 0.1, { 255, 255, 255, 43 } },
    { "RGBM white gamma 10", 3, { 1.0f, 1.0f, 1.0f }, 10.0, { 255, 255, 255, 43 } },
    { "RGBM (3, 1.5, 0): m = 0.5", 3, { 3.0f, 1.5f, 0.0f }, 1.0, { 255, 128, 0, 128 } },
    { "RGBM (12, 3, 0): m = 2 > 1", 3, { 12.0f, 3.0f, 0.0f }, 1.0, { 255, 128, 0, 255 } },
    { "RGBM (6, 3, 0): m = 1 exactly", 3, { 6.0f, 3.0f, 0.0f }, 1.0, { 255, 128, 0, 255 } },
    { "RGBM (0.000001, 0, 0): floor F", 3, { 0.000001f, 0.0f, 0.0f }, 1.0, { 43, 0, 0, 0 } },
    { "RGBM red 3.0235293: 128.99999994 gives 129", 3, { 3.0235293f, 0.0f, 0.0f }, 1.0, { 255, 0, 0, 129 } },
    { "RGBM +infinity red", 3, { Inf, 1.0f, 0.0f }, 1.0, { 255, 43, 0, 255 } },
    { "RGBM powered value beyond float, gamma 0.1", 3, { 10000.0f, 1.0f, 0.0f }, 0.1, { 255, 43, 0, 255 } },
    { "RGBM NaN red left out of the maximum", 3, { NaN, 3.0f, 0.0f }, 1.0, { 0, 255, 0, 128 } },
    { "RGBM NaN blue left out of the maximum", 3, { 3.0f, 1.5f, NaN }, 1.0, { 255, 128, 0, 128 } },
    { "RGBM all NaN: m = F", 3, { NaN, NaN, NaN }, 1.0, { 0, 0, 0, 0 } },
    { "RGBM negative red, gamma 1", 3, { -3.0f, 1.5f, 0.0f }, 1.0, { 0, 255, 0, 64 } },
    { "RGBM negative red, gamma 2.2 (pow gives NaN)", 3, { -3.0f, 1.5f, 0.0f }, 2.2, { 0, 255, 0, 51 } },
    { "RGBM all negative: m = F", 3, { -1.0f, -2.0f, -3.0f }, 1.0, { 0, 0, 0, 0 } },

    { "RGBD black: d = +infinity", 4, { 0.0f, 0.0f, 0.0f }, 1.0, { 0, 0, 0, 255 } },
    { "RGBD white gamma 1", 4, { 1.0f, 1.0f, 1.0f }, 1.0, { 255, 255, 255, 255 } },
    { "RGBD white gamma 2.2", 4, { 1.0f, 1.0f, 1.0f }, 2.2, { 255, 255, 255, 255 } },
    { "RGBD white gamma 0.1", 4, { 1.0f, 1.0f, 1.0f }, 0.1, { 255, 255, 255, 255 } },
    { "RGBD white gamma 10", 4, { 1.0f, 1.0f, 1.0f }, 10.0, { 255, 255, 255, 255 } },
    { "RGBD (2, 1, 0.5): d = 0.5", 4, { 2.0f, 1.0f, 0.5f }, 1.0, { 255, 128, 64, 128 } },
    { "RGBD (0.5, 0.25, 0): d = 2 > 1", 4, { 0.5f, 0.25f, 0.0f }, 1.0, { 128, 64, 0, 255 } },
    { "RGBD (1, 0.5, 0.25): d = 1 exactly", 4, { 1.0f, 0.5f, 0.25f }, 1.0, { 255, 128, 64, 255 } },
    { "RGBD largest 1,000,000: d = F", 4, { 1000000.0f, 0.0f, 0.0f }, 1.0, { 255, 0, 0, 0 } },
    { "RGBD largest 999,999.9375: d just above F", 4, { 999999.9375f, 0.0f, 0.0f }, 1.0, { 255, 0, 0, 0 } },
    { "RGBD (2e6, 1e6, 0): d below F", 4, { 2000000.0f, 1000000.0f, 0.0f }, 1.0, { 255, 255, 0, 0 } },
    { "RGBD red 1.9844358: 128.99999994 gives 129", 4, { 1.9844358f, 0.0f, 0.0f }, 1.0, { 255, 0, 0, 129 } },
    { "RGBD +infinity red", 4, { Inf, 1.0f, 0.0f }, 1.0, { 255, 0, 0, 0 } },
    { "RGBD powered value beyond float, gamma 0.1", 4, { 10000.0f, 1.0f, 0.0f }, 0.1, { 255, 0, 0, 0 } },
    { "RGBD NaN red left out", 4, { NaN, 0.5f, 0.25f }, 1.0, { 0, 128, 64, 255 } },
    { "RGBD NaN green left out", 4, { 0.5f, NaN, 0.25f }, 1.0, { 128, 0, 64, 255 } },
    { "RGBD NaN blue makes d NaN", 4, { 0.5f, 0.25f, NaN }, 1.0, { 0, 0, 0, 0 } },
    { "RGBD negative red, gamma 1", 4, { -1.0f, 0.5f, 0.25f }, 1.0, { 0, 128, 64, 255 } },
    { "RGBD negative red, gamma 2.2 (pow gives NaN)", 4, { -1.0f, 0.5f, 0.25f }, 2.2, { 0, 186, 136, 255 } },
    { "RGBD all negative: d negative", 4, { -1.0f, -2.0f, -0.5f }, 1.0, { 0, 0, 0, 0 } },
};

} // namespace edge

#endif // EDGECASES_H
