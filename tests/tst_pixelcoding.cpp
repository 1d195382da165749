// The pure arithmetic of the encodings: bytes, fourth bytes, multiplier bytes,
// normalising factors, inverse gammas and the progress percentages, against
// values worked out by hand from the encoding rules.

#include "edgecases.h"
#include "encodingparameters.h"
#include "picturememory.h"
#include "pixelcoding.h"
#include "pixelprogress.h"
#include "referencecoding.h"

#include <QtTest>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using edge::Inf;
using edge::NaN;

// Copies the float's storage into an integer so that comparisons see the exact bit pattern. With
// == instead, 0.0f and -0.0f would compare equal, and a NaN would never equal even itself.
std::uint32_t bitsOf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Widens each byte to int so that a failing QCOMPARE prints numbers, not characters. The caller's
// buffer must hold at least count bytes.
QVector<int> bytesOf(const unsigned char *bytes, int count)
{
    QVector<int> out;
    for (int i = 0; i < count; ++i)
        out.append(bytes[i]);
    return out;
}

// An independent oracle for the percentage: plain 128-bit arithmetic.
int exactPercent(std::int64_t index, std::int64_t count)
{
    // A single pixel is also the last pixel, so it shows 100. The early return also keeps the
    // division by count - 1 from dividing by zero.
    if (count == 1)
        return 100;
    // The 128-bit product cannot overflow. For INT_MAX squared (about 4.6e18), index * 100 reaches
    // about 4.6e20, far past the 64-bit limit. The division truncates: index 1 of 3 pixels gives
    // 100 / 2 = 50.
    return static_cast<int>((static_cast<__int128>(index) * 100) / (count - 1));
}

// The indexes at which the shown percentage changes, from the oracle (index 0
// always). Found by bisection so that huge counts need no loop over pixels.
std::vector<std::int64_t> changeIndexes(std::int64_t count)
{
    // Index 0 is always reported, whatever its percentage.
    std::vector<std::int64_t> indexes{ 0 };
    int shown = exactPercent(0, count);
    // For count 1 the shown value starts at 100, so the result is just { 0 }. For larger counts
    // the last index gives 100, so every search below finds an index and the loop ends.
    while (shown < 100) {
        // First index whose percentage is above `shown`.
        std::int64_t low = indexes.back() + 1, high = count - 1;
        // Bisection works because the percentage never falls as the index rises. high starts at
        // count - 1, which gives 100 and so is always above shown. Count 3, shown 0: low 1, high
        // 2, mid 1 gives 50 > 0, so high becomes 1. Index 1 is pushed, then index 2 for 100.
        while (low < high) {
            // Taking half the gap avoids forming low + high, which could pass the 64-bit limit
            // when both are near INT_MAX squared.
            const std::int64_t mid = low + (high - low) / 2;
            if (exactPercent(mid, count) > shown)
                high = mid;
            else
                low = mid + 1;
        }
        indexes.push_back(low);
        shown = exactPercent(low, count);
    }
    return indexes;
}

} // namespace

// QtTest runs each private slot as a test. A slot ending in _data fills the rows that the slot of
// the same name then fetches, one run per row.
class TestPixelCoding : public QObject
{
    Q_OBJECT

private slots:
    void branchFreeSelections();
    void clampToByteRule_data();
    void clampToByteRule();
    void colourByteRule_data();
    void colourByteRule();
    void quantisation_data();
    void quantisation();
    void floorConstant();
    void inverseGammas_data();
    void inverseGammas();
    void logValues_data();
    void logValues();
    void logarithmicBytes_data();
    void logarithmicBytes();
    void logPixels_data();
    void logPixels();
    void multiplierBytes_data();
    void multiplierBytes();
    void normalisingFactors_data();
    void normalisingFactors();
    void rgbmPixels_data();
    void rgbmPixels();
    void rgbdPixels_data();
    void rgbdPixels();
    void rgbdFloorBoundary();
    void fourChannelMatchesReference();

    void percentSequences_data();
    void percentSequences();
    void percentWithoutOverflow_data();
    void percentWithoutOverflow();
    void pixelProgressSmallCounts();
    void pixelProgressAroundOverflowBoundary();
    void pixelProgressHugeCounts_data();
    void pixelProgressHugeCounts();

    void pictureSizes();
};

// ---------------------------------------------------------------- bytes

// The selections behind the clamps keep exactly the meaning of the plain
// expressions a > b ? a : b and a < b ? a : b, bit for bit, for every pair
// of special and ordinary values (NaN and the signs of zero included).
void TestPixelCoding::branchFreeSelections()
{
    // Both zeros, both NaN signs, infinities and a subnormal are included. Once narrowed to float,
    // 4.9e-324 becomes 0 and 1e300 becomes infinity, which gives the float pass its own special
    // pairs.
    const double values[] = { 0.0, -0.0, 1.0, -1.0, 255.0, 255.5, 1e300, -1e300, static_cast<double>(Inf),
                              -static_cast<double>(Inf), static_cast<double>(NaN), -static_cast<double>(NaN),
                              4.9e-324, 0.5 };
    for (double a : values) {
        for (double b : values) {
            const double greater = a > b ? a : b, less = a < b ? a : b;
            const double gotGreater = selectGreater(a, b), gotLess = selectLess(a, b);
            // The comparison is bytewise, because NaN != NaN and 0.0 == -0.0 would hide a
            // difference. For a = 0.0 and b = -0.0, a > b is false, so the expected greater value
            // is b, that is -0.0, and the selection must give -0.0 too.
            QVERIFY(std::memcmp(&gotGreater, &greater, sizeof greater) == 0);
            QVERIFY(std::memcmp(&gotLess, &less, sizeof less) == 0);
            const float fa = static_cast<float>(a), fb = static_cast<float>(b);
            const float fGreater = fa > fb ? fa : fb, fLess = fa < fb ? fa : fb;
            QCOMPARE(bitsOf(selectGreater(fa, fb)), bitsOf(fGreater));
            QCOMPARE(bitsOf(selectLess(fa, fb)), bitsOf(fLess));
        }
    }
}

void TestPixelCoding::clampToByteRule_data()
{
    // The rows expect truncation within 0..255: 127.99 gives 127, 0.5 gives 0, anything above 255
    // gives 255, and NaN of either sign gives 0.
    QTest::addColumn<double>("sum");
    QTest::addColumn<int>("expected");
    QTest::newRow("negative") << -0.25 << 0;
    QTest::newRow("minus infinity") << -static_cast<double>(Inf) << 0;
    QTest::newRow("zero") << 0.0 << 0;
    QTest::newRow("half") << 0.5 << 0;
    QTest::newRow("just below 1") << std::nextafter(1.0, 0.0) << 0;
    QTest::newRow("1") << 1.0 << 1;
    QTest::newRow("127.99") << 127.99 << 127;
    // This double lies just below 129 and is not narrowed to float here, so it truncates to 128.
    // The logarithmic row with the same value expects 129 because its sum is narrowed first.
    QTest::newRow("128.99999994 as a double") << 128.99999994 << 128;
    QTest::newRow("254.9999") << 254.9999 << 254;
    QTest::newRow("255") << 255.0 << 255;
    QTest::newRow("255.5") << 255.5 << 255;
    QTest::newRow("just above 255") << std::nextafter(255.0, 256.0) << 255;
    QTest::newRow("1e300") << 1e300 << 255;
    QTest::newRow("plus infinity") << static_cast<double>(Inf) << 255;
    QTest::newRow("NaN") << static_cast<double>(NaN) << 0;
    QTest::newRow("negative NaN") << -static_cast<double>(NaN) << 0;
}

void TestPixelCoding::clampToByteRule()
{
    QFETCH(double, sum);
    QFETCH(int, expected);
    // The cast to int makes QCOMPARE compare and print numbers.
    QCOMPARE(int(clampToByte(sum)), expected);
}

void TestPixelCoding::colourByteRule_data()
{
    // The expected bytes follow value * 255, rounded, within 0..255. So 0.5 gives 127.5, which
    // becomes 128, 0.25 gives 63.75, which becomes 64, and 1/255 gives 1. Negatives, minus
    // infinity and NaN give 0.
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("0") << 0.0f << 0;
    QTest::newRow("-0") << -0.0f << 0;
    QTest::newRow("negative") << -0.5f << 0;
    QTest::newRow("tiny negative") << -1e-30f << 0;
    QTest::newRow("0.5 ends in .5 and rounds up") << 0.5f << 128;
    QTest::newRow("0.25") << 0.25f << 64;
    QTest::newRow("1") << 1.0f << 255;
    QTest::newRow("just below 1") << std::nextafter(1.0f, 0.0f) << 255;
    QTest::newRow("2") << 2.0f << 255;
    QTest::newRow("plus infinity") << Inf << 255;
    QTest::newRow("minus infinity") << -Inf << 0;
    QTest::newRow("NaN") << NaN << 0;
    QTest::newRow("1/255") << 1.0f / 255.0f << 1;
}

void TestPixelCoding::colourByteRule()
{
    QFETCH(float, value);
    QFETCH(int, expected);
    QCOMPARE(int(colourByte(value)), expected);
}

void TestPixelCoding::quantisation_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("expected");
    // floorConstant shows that 0.50392157f * 255 + 0.5 in double lies just below 129 but rounds to
    // 129 as a float. Expecting 129 therefore checks that the rounding happens in float.
    QTest::newRow("0.50392157 gives 129, not 128") << 0.50392157f << 129;
    // The floor and the next float above it are both tiny, about one millionth, so both quantise
    // to 0.
    QTest::newRow("floor F") << FourChannelFloor << 0;
    QTest::newRow("next float above F") << std::nextafter(FourChannelFloor, 1.0f) << 0;
    QTest::newRow("float of 1/6") << static_cast<float>(1.0 / 6.0) << 43;
    QTest::newRow("0.25") << 0.25f << 64;
    QTest::newRow("0.5") << 0.5f << 128;
    QTest::newRow("1") << 1.0f << 255;
    QTest::newRow("just below 1") << std::nextafter(1.0f, 0.0f) << 255;
}

void TestPixelCoding::quantisation()
{
    QFETCH(float, value);
    QFETCH(int, expected);
    QCOMPARE(int(quantiseToByte(value)), expected);
}

void TestPixelCoding::floorConstant()
{
    // Pins the exact bits of the floor, and then its exact value when widened to double, so that
    // any change to the constant fails here first.
    QCOMPARE(bitsOf(FourChannelFloor), 0x358637bdu);
    QCOMPARE(static_cast<double>(FourChannelFloor), 9.999999974752427e-7);

    // The premise of the 128.99999994 case: the double sum lies below 129 and
    // only its rounding to a float reaches 129.
    const float t = 0.50392157f;
    QCOMPARE(bitsOf(t), 0x3f010101u);
    // The sum is taken in double, as a double-based quantiser would take it. The checks show it
    // lies between 128.9999999 and 129, while narrowing it to float gives exactly 129.
    const double sum = static_cast<double>(t) * 255.0 + 0.5;
    QVERIFY(sum < 129.0);
    QVERIFY(sum > 128.9999999);
    QCOMPARE(static_cast<float>(sum), 129.0f);
}

void TestPixelCoding::inverseGammas_data()
{
    QTest::addColumn<double>("gamma");
    QTest::addColumn<quint32>("expectedBits");
    // Each row expects the exact float bits of the inverse gamma, so an answer one unit in the
    // last place away fails.
    QTest::newRow("2.2 gives 0.454545438") << 2.2 << quint32(0x3ee8ba2e);
    QTest::newRow("1.0") << 1.0 << quint32(0x3f800000);
    QTest::newRow("0.1 gives 10") << 0.1 << quint32(0x41200000);
    QTest::newRow("10 gives 0.1f") << 10.0 << quint32(0x3dcccccd);
}

void TestPixelCoding::inverseGammas()
{
    QFETCH(double, gamma);
    QFETCH(quint32, expectedBits);
    QCOMPARE(bitsOf(inverseGammaFor(gamma)), expectedBits);
    // Not the reciprocal taken in double and narrowed afterwards.
    if (gamma == 2.2)
        QVERIFY(bitsOf(static_cast<float>(1.0 / gamma)) != expectedBits);
}

// ---------------------------------------------------------------- logarithmic

void TestPixelCoding::logValues_data()
{
    QTest::addColumn<float>("channel");
    QTest::addColumn<double>("gamma");
    QTest::addColumn<int>("logarithm"); // 0 log10, 1 log2, 2 log
    QTest::addColumn<double>("expected");
    // Row 1 gives log10(9 + 1) = 1 and row 3 gives log(0 + 1) = 0, so logValue takes the logarithm
    // of the gamma-adjusted channel plus one.
    QTest::newRow("log10 of 1 + 9 is exactly 1") << 9.0f << 1.0 << 0 << 1.0;
    QTest::newRow("log2 of 1 + 1 is exactly 1") << 1.0f << 1.0 << 1 << 1.0;
    QTest::newRow("0 gives 0") << 0.0f << 2.2 << 2 << 0.0;
    QTest::newRow("log10 2") << 1.0f << 1.0 << 0 << std::log10(2.0);
    QTest::newRow("infinity") << Inf << 1.0 << 0 << static_cast<double>(Inf);
    // The expected value widens the float inverse gamma 0.45454544f to double before the pow. This
    // row therefore fails if logValue uses the double reciprocal of 2.2.
    QTest::newRow("gamma 2.2 uses the float inverse gamma") << 0.5f << 2.2 << 2
                                                            << std::log(std::pow(0.5, static_cast<double>(0.45454544f)) + 1.0);
}

void TestPixelCoding::logValues()
{
    QFETCH(float, channel);
    QFETCH(double, gamma);
    QFETCH(int, logarithm);
    QFETCH(double, expected);
    const Logarithm logs[] = { ::log10, ::log2, ::log };
    // The logarithm index of each row selects from logs. The second argument is 1.0f here, as in
    // logPixels.
    const double value = logValue(channel, 1.0f, inverseGammaFor(gamma), logs[logarithm]);
    QCOMPARE(value, expected);
}

void TestPixelCoding::logarithmicBytes_data()
{
    // The rows expect (logValue * factor * 255 + 0.5), narrowed to float and clamped to 0..255.
    // log10 2 gives 0.30103 * 255 + 0.5 = 77.27, hence 77. A value of 1 gives 255.5, clamped to
    // 255. A zero or negative value times an infinite factor gives 0.
    QTest::addColumn<double>("logValue");
    QTest::addColumn<float>("factor");
    QTest::addColumn<int>("expected");
    QTest::newRow("0") << 0.0 << 1.0f << 0;
    QTest::newRow("1 gives 255.5, clamped") << 1.0 << 1.0f << 255;
    QTest::newRow("sum narrowed to float: 128.99999994 gives 129")
        << static_cast<double>(0.50392157f) << 1.0f << 129;
    QTest::newRow("log10 2") << std::log10(2.0) << 1.0f << 77;
    QTest::newRow("NaN") << static_cast<double>(NaN) << 1.0f << 0;
    QTest::newRow("plus infinity") << static_cast<double>(Inf) << 1.0f << 255;
    QTest::newRow("negative") << -0.30103 << 1.0f << 0;
    QTest::newRow("0 times infinite factor is NaN") << 0.0 << Inf << 0;
    QTest::newRow("negative times infinite factor") << -0.1 << Inf << 0;
    // The factor is the float reciprocal of the float brightest value. Their product comes out
    // near 1, so the sum lands at about 255.5 and clamps to 255.
    QTest::newRow("normalised brightest gives 255")
        << std::log10(2.0) << static_cast<float>(1.0 / static_cast<double>(static_cast<float>(std::log10(2.0)))) << 255;
}

void TestPixelCoding::logarithmicBytes()
{
    QFETCH(double, logValue);
    QFETCH(float, factor);
    QFETCH(int, expected);
    QCOMPARE(int(logarithmicByte(logValue, factor)), expected);
}

// One pixel with the box not ticked (factor 1) through the pure functions.
void TestPixelCoding::logPixels_data()
{
    QTest::addColumn<float>("r");
    QTest::addColumn<float>("g");
    QTest::addColumn<float>("b");
    QTest::addColumn<double>("gamma");
    QTest::addColumn<int>("logarithm");
    QTest::addColumn<QVector<int>>("expected");
    // log10(1 + 1) = 0.30103 gives 77. log10(1.5) = 0.17609, times 255 plus 0.5, is 45.40, hence
    // 45. log10(1) = 0 gives 0.
    QTest::newRow("log10 (1, 0.5, 0)") << 1.0f << 0.5f << 0.0f << 1.0 << 0 << QVector<int>{ 77, 45, 0 };
    QTest::newRow("log10 (9, 0.25, 2)") << 9.0f << 0.25f << 2.0f << 1.0 << 0 << QVector<int>{ 255, 25, 122 };
    // log2(2) = 1 gives 255. log2(1.5) = 0.58496, times 255 plus 0.5, is 149.66, hence 149.
    QTest::newRow("log2 (1, 0.5, 0)") << 1.0f << 0.5f << 0.0f << 1.0 << 1 << QVector<int>{ 255, 149, 0 };
    QTest::newRow("logRGB gamma 2.2 (0.5, 0.25, 0.125)") << 0.5f << 0.25f << 0.125f << 2.2 << 2
                                                         << QVector<int>{ 140, 109, 84 };
    QTest::newRow("NaN and infinity") << NaN << Inf << 0.0f << 1.0 << 0 << QVector<int>{ 0, 255, 0 };
    // At gamma 1, -0.5 + 1 gives log10(0.5), which is negative, so 0. Minus infinity gives the log
    // of minus infinity, NaN, so 0. For 0.1, log10(1.1) * 255 + 0.5 = 11.06, hence 11.
    QTest::newRow("negative, gamma 1") << -0.5f << -Inf << 0.1f << 1.0 << 0 << QVector<int>{ 0, 0, 11 };
    // 0.1 to the power 0.4545 is 0.3511, and log10(1.3511) * 255 + 0.5 = 33.8, hence 33. The green
    // channel of 1 gives log10 2, hence 77, as at gamma 1.
    QTest::newRow("negative, gamma 2.2 (pow gives NaN)") << -0.5f << 1.0f << 0.1f << 2.2 << 0
                                                         << QVector<int>{ 0, 77, 33 };
    QTest::newRow("black") << 0.0f << 0.0f << 0.0f << 2.2 << 2 << QVector<int>{ 0, 0, 0 };
}

void TestPixelCoding::logPixels()
{
    QFETCH(float, r);
    QFETCH(float, g);
    QFETCH(float, b);
    QFETCH(double, gamma);
    QFETCH(int, logarithm);
    QFETCH(QVector<int>, expected);
    const Logarithm logs[] = { ::log10, ::log2, ::log };
    const float rgb[3] = { r, g, b };
    QVector<int> bytes;
    for (float c : rgb)
        bytes.append(logarithmicByte(logValue(c, 1.0f, inverseGammaFor(gamma), logs[logarithm]), 1.0f));
    QCOMPARE(bytes, expected);
}

void TestPixelCoding::multiplierBytes_data()
{
    QTest::addColumn<float>("brightest");
    QTest::addColumn<int>("expected");
    // The rows expect brightest * 255, rounded. log10 2 gives 77.27, hence 77. 1/255 gives 1. Just
    // under 0.5/255 stays under half a step, so 0.
    QTest::newRow("0 (black picture)") << 0.0f << 0;
    QTest::newRow("log10 2") << static_cast<float>(std::log10(2.0)) << 77;
    QTest::newRow("logRGB gamma 2.2 of 0.5")
        << static_cast<float>(std::log(std::pow(0.5, static_cast<double>(0.45454544f)) + 1.0)) << 140;
    QTest::newRow("just below 1") << std::nextafter(1.0f, 0.0f) << 255;
    QTest::newRow("1/255 rounds to 1") << 1.0f / 255.0f << 1;
    QTest::newRow("just below half a step") << 0.5f / 255.0f - 1e-6f << 0;
}

void TestPixelCoding::multiplierBytes()
{
    QFETCH(float, brightest);
    QFETCH(int, expected);
    QCOMPARE(int(multiplierByteFor(brightest)), expected);
}

void TestPixelCoding::normalisingFactors_data()
{
    QTest::addColumn<float>("brightest");
    QTest::addColumn<quint32>("expectedBits");
    // The rows expect the float reciprocal of brightest, so 0 gives plus infinity and 0.5 gives
    // exactly 2.
    QTest::newRow("0 gives plus infinity") << 0.0f << quint32(0x7f800000);
    QTest::newRow("log10 2 gives 3.321928") << static_cast<float>(std::log10(2.0)) << quint32(0x40549a78);
    QTest::newRow("0.5 gives 2") << 0.5f << quint32(0x40000000);
    QTest::newRow("just below 1 gives the float above 1") << std::nextafter(1.0f, 0.0f) << quint32(0x3f800001);
}

void TestPixelCoding::normalisingFactors()
{
    QFETCH(float, brightest);
    QFETCH(quint32, expectedBits);
    QCOMPARE(bitsOf(normalisingFactorFor(brightest)), expectedBits);
}

// ---------------------------------------------------------------- RGBM, RGBD

namespace {

void addFourChannelRows(int encoding)
{
    QTest::addColumn<float>("r");
    QTest::addColumn<float>("g");
    QTest::addColumn<float>("b");
    QTest::addColumn<double>("gamma");
    QTest::addColumn<QVector<int>>("expected");
    // Takes the shared table rows whose encoding field matches. The RGBM slots pass 3 and the RGBD
    // slots pass 4.
    for (const edge::FourChannelCase &row : edge::fourChannelCases) {
        if (row.encoding == encoding)
            QTest::newRow(row.name) << row.rgb[0] << row.rgb[1] << row.rgb[2] << row.gamma
                                    << bytesOf(row.expected, 4);
    }
}

using PixelEncoder = void (*)(const float *, float, float, unsigned char *);

void checkFourChannelRow(PixelEncoder encodePixel)
{
    QFETCH(float, r);
    QFETCH(float, g);
    QFETCH(float, b);
    QFETCH(double, gamma);
    QFETCH(QVector<int>, expected);
    const float rgb[3] = { r, g, b };
    // The output is prefilled with 7. A byte that the encoder fails to write then shows as 7 and
    // cannot pass by matching a zero in the table.
    unsigned char out[4] = { 7, 7, 7, 7 };
    // Factor 1.0f, as in every four-channel call in this file.
    encodePixel(rgb, 1.0f, inverseGammaFor(gamma), out);
    QCOMPARE(bytesOf(out, 4), expected);
    // The second reading of the rules agrees with the table too.
    unsigned char reference[4];
    // Chooses the reference encoding from the function that was passed in. Both results must equal
    // the same table row.
    if (encodePixel == encodeRgbmPixel)
        reference::rgbm(rgb, inverseGammaFor(gamma), reference);
    else
        reference::rgbd(rgb, inverseGammaFor(gamma), reference);
    QCOMPARE(bytesOf(reference, 4), expected);
}

} // namespace

void TestPixelCoding::rgbmPixels_data()
{
    addFourChannelRows(3);
}

void TestPixelCoding::rgbmPixels()
{
    checkFourChannelRow(encodeRgbmPixel);
}

void TestPixelCoding::rgbdPixels_data()
{
    addFourChannelRows(4);
}

void TestPixelCoding::rgbdPixels()
{
    checkFourChannelRow(encodeRgbdPixel);
}

// The premises of the floor cases: which divider each largest value makes.
void TestPixelCoding::rgbdFloorBoundary()
{
    // The reciprocal of 1,000,000, narrowed to float, is exactly the floor.
    QCOMPARE(bitsOf(static_cast<float>(1.0 / 1000000.0)), bitsOf(FourChannelFloor));
    // Floats near one million are 0.0625 apart, so 999,999.9375 is the next float below it.
    QCOMPARE(std::nextafter(1000000.0f, 0.0f), 999999.9375f);
    // The reciprocal of 999,999.9375 narrows to one unit above the floor, so this largest value
    // gives a divider just above the floor.
    QCOMPARE(bitsOf(static_cast<float>(1.0 / 999999.9375)), bitsOf(FourChannelFloor) + 1);
    // Both the reciprocal of 1.9844358f and 3.0235293f / 6 narrow to 0.50392157f, the value that
    // quantises to 129 rather than 128.
    QCOMPARE(bitsOf(static_cast<float>(1.0 / static_cast<double>(1.9844358f))), bitsOf(0.50392157f));
    QCOMPARE(bitsOf(static_cast<float>(static_cast<double>(3.0235293f) / 6.0)), bitsOf(0.50392157f));

    // The colour bytes use D = d, not F, just above the floor: the red value
    // 999,999.9375 times the next float above F is a little above 1, but a
    // largest value of 1,000,000 times F is a little below it.
    const float above[3] = { 999999.9375f, 1.0f, 0.0f };
    const float at[3] = { 1000000.0f, 1.0f, 0.0f };
    unsigned char outAbove[4], outAt[4];
    // The third argument is 1.0f, the inverse gamma that inverseGammaFor(1.0) gives in the
    // inverseGammas rows.
    encodeRgbdPixel(above, 1.0f, 1.0f, outAbove);
    encodeRgbdPixel(at, 1.0f, 1.0f, outAt);
    QCOMPARE(bytesOf(outAbove, 4), (QVector<int>{ 255, 0, 0, 0 }));
    QCOMPARE(bytesOf(outAt, 4), (QVector<int>{ 255, 0, 0, 0 }));
}

// Many generated pixels, every gamma of note: the program's pixel functions
// against the second reading in referencecoding.h.
void TestPixelCoding::fourChannelMatchesReference()
{
    // A fixed seed makes the mt19937 sequence, and therefore any failing pixel, the same on every
    // run.
    std::mt19937 random(20240601u);
    std::uniform_real_distribution<float> exponent(-40.0f, 40.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float specials[] = { 0.0f, -0.0f, 1.0f, 6.0f, 0.5f, 1000000.0f, 999999.9375f, FourChannelFloor,
                               3.0235293f, 1.9844358f, Inf, NaN, -1.0f, -Inf, 1e-45f, 3.4e38f };
    // Seven gammas times 40,000 pixels makes 280,000 pixels, each checked in both encodings.
    const double gammas[] = { 2.2, 1.0, 0.1, 10.0, 1.8, 0.5, 4.4 };
    long mismatches = 0;
    for (double gamma : gammas) {
        const float g = inverseGammaFor(gamma);
        for (int i = 0; i < 40000; ++i) {
            float rgb[3];
            for (float &c : rgb) {
                // About 8% of channels take a special value and 42% a uniform value up to 30,000.
                // The rest are 2 to a power between -40 and 40, spanning roughly 9e-13 to 1.1e12.
                const float pick = unit(random);
                if (pick < 0.08f)
                    c = specials[random() % (sizeof specials / sizeof specials[0])];
                else if (pick < 0.5f)
                    c = unit(random) * 30000.0f;
                else
                    c = std::exp2(exponent(random));
            }
            unsigned char got[4], want[4];
            encodeRgbmPixel(rgb, 1.0f, g, got);
            reference::rgbm(rgb, g, want);
            // Only the first four mismatches are printed. Counting goes on, so the final
            // comparison still reports any mismatch.
            if (std::memcmp(got, want, 4) != 0 && ++mismatches < 5)
                qWarning("RGBM differs for (%a, %a, %a), gamma %g", rgb[0], rgb[1], rgb[2], gamma);
            encodeRgbdPixel(rgb, 1.0f, g, got);
            reference::rgbd(rgb, g, want);
            if (std::memcmp(got, want, 4) != 0 && ++mismatches < 5)
                qWarning("RGBD differs for (%a, %a, %a), gamma %g", rgb[0], rgb[1], rgb[2], gamma);
        }
    }
    // 0L matches the long counter, as QCOMPARE needs equal types.
    QCOMPARE(mismatches, 0L);
}

// ---------------------------------------------------------------- progress

void TestPixelCoding::percentSequences_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QVector<int>>("expected");
    QTest::newRow("1 pixel") << qint64(1) << QVector<int>{ 100 };
    QTest::newRow("2 pixels") << qint64(2) << QVector<int>{ 0, 100 };
    QTest::newRow("3 pixels") << qint64(3) << QVector<int>{ 0, 50, 100 };
    QVector<int> halves;
    for (int i = 0; i < 201; ++i)
        halves.append(i / 2);
    // With 201 pixels the percentage is i * 100 / 200, which is i / 2 truncated, so each value
    // appears twice except 100.
    QTest::newRow("201 pixels: 0, 0, 1, 1, 2, ...") << qint64(201) << halves;
    QVector<int> hundred;
    for (int i = 0; i < 101; ++i)
        hundred.append(i);
    QTest::newRow("101 pixels") << qint64(101) << hundred;
}

void TestPixelCoding::percentSequences()
{
    QFETCH(qint64, count);
    QFETCH(QVector<int>, expected);
    QVector<int> got;
    for (qint64 i = 0; i < count; ++i)
        got.append(progressPercent(i, count));
    QCOMPARE(got, expected);
}

void TestPixelCoding::percentWithoutOverflow_data()
{
    QTest::addColumn<qint64>("index");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<int>("expected");
    // 100 * 21,474,837 is the first product above INT_MAX.
    QTest::newRow("last of 21,474,838") << qint64(21474837) << qint64(21474838) << 100;
    QTest::newRow("before last of 21,474,838") << qint64(21474836) << qint64(21474838) << 99;
    // 2,147,483,600 / 49,999,999 = 42.95, truncated to 42.
    QTest::newRow("21,474,836 of 50,000,000") << qint64(21474836) << qint64(50000000) << 42;
    QTest::newRow("21,474,837 of 50,000,000") << qint64(21474837) << qint64(50000000) << 42;
    // 42,949,674 * 50 is exactly 2,147,483,700, so the half-way index gives exactly 50.
    QTest::newRow("half of 42,949,675") << qint64(21474837) << qint64(42949675) << 50;
    QTest::newRow("last of 4096 x 2048") << qint64(8388607) << qint64(8388608) << 100;
    // 100,000,000,000 / 2,147,483,646 = 46.57, truncated to 46.
    QTest::newRow("1e9 of INT_MAX") << qint64(1000000000) << qint64(INT_MAX) << 46;
    QTest::newRow("last of INT_MAX") << qint64(INT_MAX) - 1 << qint64(INT_MAX) << 100;
    QTest::newRow("before last of INT_MAX") << qint64(INT_MAX) - 2 << qint64(INT_MAX) << 99;
    const qint64 huge = qint64(INT_MAX) * INT_MAX;
    QTest::newRow("last of INT_MAX squared") << huge - 1 << huge << 100;
    QTest::newRow("before last of INT_MAX squared") << huge - 2 << huge << 99;
    // INT_MAX squared is odd, so huge / 2 equals (huge - 1) / 2, and the percentage is exactly 50.
    QTest::newRow("half of INT_MAX squared") << huge / 2 << huge << 50;
    QTest::newRow("first of INT_MAX squared") << qint64(0) << huge << 0;
}

void TestPixelCoding::percentWithoutOverflow()
{
    QFETCH(qint64, index);
    QFETCH(qint64, count);
    QFETCH(int, expected);
    // Checking the oracle against each row first shows that the expected values themselves are
    // right.
    QCOMPARE(exactPercent(index, count), expected); // the table itself
    QCOMPARE(progressPercent(index, count), expected);
}

namespace {

// Two parallel vectors of equal length: percents[k] is the percentage reported at indexes[k].
struct Reported
{
    std::vector<std::int64_t> indexes;
    std::vector<int> percents;
};

// Runs a pixel loop the way the conversions do and records what it reports.
Reported runLoop(std::int64_t count)
{
    Reported reported;
    PixelProgress progress(count);
    for (std::int64_t i = 0; i < count; ++i) {
        if (progress.changesAt(i)) {
            reported.indexes.push_back(i);
            reported.percents.push_back(progress.percentAt(i));
        }
    }
    return reported;
}

} // namespace

// For every count up to 1000, PixelProgress reports index 0 and exactly the
// indexes where the per-pixel percentage changes, with that percentage.
void TestPixelCoding::pixelProgressSmallCounts()
{
    // Every count from 1 to 1000 is checked at every index, about half a million calls in all.
    for (std::int64_t count = 1; count <= 1000; ++count) {
        std::vector<std::int64_t> indexes;
        std::vector<int> percents;
        int previous = -1;
        for (std::int64_t i = 0; i < count; ++i) {
            const int percent = progressPercent(i, count);
            QCOMPARE(percent, exactPercent(i, count));
            // Records index 0 and each index whose percentage differs from the one before it, the
            // same list that changeIndexes finds by bisection.
            if (i == 0 || percent != previous) {
                indexes.push_back(i);
                percents.push_back(percent);
            }
            previous = percent;
        }
        const Reported reported = runLoop(count);
        if (reported.indexes != indexes || reported.percents != percents)
            QFAIL(qPrintable(QStringLiteral("PixelProgress reports other indexes for %1 pixels").arg(count)));
        QCOMPARE(percents.back(), 100);
        // Only with one pixel is the first index also the last, so only then does the first report
        // show 100.
        QCOMPARE(percents.front(), count == 1 ? 100 : 0);
    }
    // With no pixels nothing is reported at all.
    QVERIFY(runLoop(0).indexes.empty());
}

// Counts whose last products pass INT_MAX, looped over every index.
void TestPixelCoding::pixelProgressAroundOverflowBoundary()
{
    // Every count here is looped over in full, up to 25 million iterations each. The last product
    // of each passes INT_MAX.
    for (std::int64_t count : { std::int64_t(21474837), std::int64_t(21474838), std::int64_t(21474839),
                                std::int64_t(25000001) }) {
        const Reported reported = runLoop(count);
        const std::vector<std::int64_t> expected = changeIndexes(count);
        QCOMPARE(reported.indexes.size(), expected.size());
        QVERIFY(reported.indexes == expected);
        for (std::size_t k = 0; k < expected.size(); ++k)
            QCOMPARE(reported.percents[k], exactPercent(expected[k], count));
        QCOMPARE(reported.percents.back(), 100);
        // Rising by one from 0 to 100, as for every count of at least 101.
        for (std::size_t k = 0; k < reported.percents.size(); ++k)
            QCOMPARE(reported.percents[k], int(k));
    }
}

// Counts far too large to loop over: check that the loop would report at the
// oracle's change indexes, and nowhere just before or after them.
void TestPixelCoding::pixelProgressHugeCounts_data()
{
    QTest::addColumn<qint64>("count");
    // These counts reach INT_MAX squared, about 4.6e18, so only the change indexes and their
    // neighbours are checked.
    QTest::newRow("INT_MAX") << qint64(INT_MAX);
    QTest::newRow("INT_MAX + 1") << qint64(INT_MAX) + 1;
    QTest::newRow("65535 x 65535") << qint64(65535) * 65535;
    QTest::newRow("2^40 + 7") << (qint64(1) << 40) + 7;
    QTest::newRow("INT_MAX squared") << qint64(INT_MAX) * INT_MAX;
}

void TestPixelCoding::pixelProgressHugeCounts()
{
    QFETCH(qint64, count);
    const std::vector<std::int64_t> expected = changeIndexes(count);
    // Each count is at least 101, so every percentage from 0 to 100 has its own change index: 101
    // in all.
    QCOMPARE(expected.size(), std::size_t(101));
    PixelProgress progress(count);
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const std::int64_t index = expected[k];
        // The index just before a change must not report one.
        if (index > 0)
            QVERIFY(!progress.changesAt(index - 1));
        QVERIFY(progress.changesAt(index));
        QCOMPARE(progress.percentAt(index), int(k));
        QCOMPARE(progressPercent(index, count), int(k));
        if (index > 0)
            QCOMPARE(progressPercent(index - 1, count), int(k) - 1 < 0 ? 0 : int(k) - 1);
        // Change indexes here lie at least about count / 100 apart, so the next index is never a
        // change. For the last index, count - 1, this asks about count itself, which lies past the
        // loop.
        QVERIFY(!progress.changesAt(index + 1));
    }
}

// ---------------------------------------------------------------- sizes

void TestPixelCoding::pictureSizes()
{
    // 4096 * 2048 = 8,388,608. INT_MAX squared must come back exact in 64 bits. Zero or negative
    // sides give 0.
    QCOMPARE(pixelCount(4096, 2048), std::int64_t(8388608));
    QCOMPARE(pixelCount(INT_MAX, INT_MAX), std::int64_t(INT_MAX) * INT_MAX);
    QCOMPARE(pixelCount(0, 5), std::int64_t(0));
    QCOMPARE(pixelCount(5, 0), std::int64_t(0));
    QCOMPARE(pixelCount(-1, -1), std::int64_t(0));

    // Sizes that cannot be represented are refused before malloc is asked.
    QVERIFY(allocatePicture(INT_MAX, INT_MAX, 3) == nullptr);
    // INT_MAX squared times 3 or 4 bytes is about 1.4e19 or 1.8e19 respectively, both beyond the
    // signed 64-bit range.
    QVERIFY(allocatePicture(INT_MAX, INT_MAX, 4) == nullptr);

    for (int channels : { 3, 4 }) {
        for (auto size : { std::pair<int, int>{ 0, 0 }, { 0, 7 }, { 7, 0 } }) {
            // Even a picture with a zero side must give a non-null block, which the caller frees.
            unsigned char *empty = allocatePicture(size.first, size.second, channels);
            QVERIFY(empty != nullptr);
            std::free(empty);
        }
        unsigned char *small = allocatePicture(3, 2, channels);
        QVERIFY(small != nullptr);
        // Writes all 3 * 2 * channels bytes (18 or 24), so the block must be at least that large.
        std::memset(small, 0xab, static_cast<std::size_t>(3 * 2 * channels));
        std::free(small);
    }
}

// Builds a main that runs the tests without creating an application object. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_APPLESS_MAIN(TestPixelCoding)
#include "tst_pixelcoding.moc"
