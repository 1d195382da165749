// Throughput of the five conversions on a 4096 x 2048 picture, through the
// real code and a real (hidden, offscreen) MainWindow so that the progress
// and status reporting is included, each beside a bare loop that makes the
// same pow and logarithm calls on the same data and stores bytes. The table
// at the end gives megapixels a second and the ratio conversion / bare loop.
//
//   build-bench/bench/bench_conversions [--benchmark_repetitions=N] [--benchmark_filter=...]

#include "encodingparameters.h"
#include "fourchannelencoding.h"
#include "logarithmicencoding.h"
#include "mainwindow.h"
#include "mainwindowform.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <math.h>

namespace {

const int Width = 4096;
const int Height = 2048;
const std::int64_t Pixels = std::int64_t(Width) * Height;
const std::size_t Floats = static_cast<std::size_t>(3 * Pixels);
const double Gamma = 2.2;

MainWindow *window = nullptr;

// Bright: values from 0 to about 30,000, most of them dark, as in a
// photograph with a sky and a few light sources. Its brightest-value search
// ends within the first pixels. Dim: an underexposed picture, every value
// below 0.99, so that every log value stays below 1 (log2(1 + 0.99^(1/2.2))
// is 0.9966) and the search visits every pixel.
std::vector<float> makePicture(bool bright)
{
    std::vector<float> picture(Floats);
    std::mt19937 random(bright ? 1u : 2u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (float &value : picture) {
        const double u = unit(random);
        if (u < 0.01)
            value = 0.0f;
        else if (bright)
            value = static_cast<float>(std::pow(10.0, -3.0 + 7.477 * u * u)); // up to 30,000
        else
            value = static_cast<float>(0.99 * std::pow(10.0, -4.0 * u * u)); // up to 0.99
    }
    return picture;
}

const std::vector<float> &brightPicture()
{
    static const std::vector<float> picture = makePicture(true);
    return picture;
}

const std::vector<float> &dimPicture()
{
    static const std::vector<float> picture = makePicture(false);
    return picture;
}

// A fresh malloc'ed copy, made outside the timed part: the conversions free
// the picture that they are given.
float *copyOf(const std::vector<float> &picture)
{
    float *copy = static_cast<float *>(std::malloc(Floats * sizeof(float)));
    std::memcpy(copy, picture.data(), Floats * sizeof(float));
    return copy;
}

enum Encoding { Log10, Log2, LogE, Rgbm, Rgbd };
const char *const EncodingNames[] = { "log10RGB", "log2RGB", "logRGB", "RGBM", "RGBD" };

void setMultiplierBox(bool ticked)
{
    window->findChild<QCheckBox *>(QStringLiteral("CC_GenerateMult"))->setChecked(ticked);
}

MainWindowForm formOfWindow()
{
    MainWindowForm form{}; // the conversions use the status label and the bar only
    form.CL_Status = window->findChild<QLabel *>(QStringLiteral("CL_Status"));
    form.CPb_progressBar = window->findChild<QProgressBar *>(QStringLiteral("CPb_progressBar"));
    return form;
}

void addRate(benchmark::State &state)
{
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(Pixels) * static_cast<double>(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

// ---------------------------------------------------------------- real code

void conversion(benchmark::State &state, int encoding, bool ticked, bool bright)
{
    const std::vector<float> &source = bright ? brightPicture() : dimPicture();
    inverseGamma = inverseGammaFor(Gamma);
    setMultiplierBox(ticked);
    const MainWindowForm form = formOfWindow();
    QProgressBar *bar = form.CPb_progressBar;
    unsigned char multiplierByte = 0;
    for (auto _ : state) {
        state.PauseTiming();
        float *picture = copyOf(source);
        bar->setValue(0); // as the run does before loading
        state.ResumeTiming();

        unsigned char *encoded;
        if (encoding == Rgbm)
            encoded = encodeRgbm(picture, Width, Height, &form);
        else if (encoding == Rgbd)
            encoded = encodeRgbd(picture, Width, Height, &form);
        else
            encoded = encodeLogarithmic(picture, Width, Height, window, &multiplierByte, logarithmFor(encoding));
        benchmark::DoNotOptimize(encoded);
        benchmark::ClobberMemory();

        state.PauseTiming();
        if (!encoded || bar->value() != 100)
            state.SkipWithError("the conversion did not finish");
        // The dim picture must run the search to its end, the bright one not.
        if (encoding <= LogE && ticked && (multiplierByte == 255) != bright)
            state.SkipWithError("the search did not run as this case means");
        std::free(encoded);
        state.ResumeTiming();
    }
    addRate(state);
}

// ---------------------------------------------------------------- bare loops
// The same pow and logarithm calls (the C runtime's, on the same doubles),
// with only a byte stored for each: everything that is not one of those
// calls is what the conversion costs beyond them.

template <double (*Log)(double)>
void bareLogarithmic(const float *picture, unsigned char *out, float g, bool fullSearch)
{
    const std::size_t n = Floats;
    double factor = 1.0;
    if (fullSearch) {
        float brightest = 0.0f;
        for (std::size_t i = 0; i < n; ++i) {
            const float v = static_cast<float>(Log(pow(static_cast<double>(picture[i]), static_cast<double>(g)) + 1.0));
            brightest = v > brightest ? v : brightest;
        }
        factor = 255.0 / static_cast<double>(brightest);
    } else {
        factor = 255.0;
    }
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(Log(pow(static_cast<double>(picture[i]), static_cast<double>(g)) + 1.0) * factor);
}

void bareFourChannel(const float *picture, unsigned char *out, float g)
{
    for (std::int64_t i = 0; i < Pixels; ++i) {
        for (int k = 0; k < 3; ++k)
            out[4 * i + k] = static_cast<unsigned char>(pow(static_cast<double>(picture[3 * i + k]), static_cast<double>(g)));
        out[4 * i + 3] = 255;
    }
}

void bare(benchmark::State &state, int encoding, bool ticked, bool bright)
{
    const std::vector<float> &source = bright ? brightPicture() : dimPicture();
    const float g = inverseGammaFor(Gamma);
    // The search of a bright picture ends within a few pixels; of a dim one
    // it visits every pixel and doubles the calls.
    const bool fullSearch = ticked && !bright;
    const std::size_t channels = encoding <= LogE ? 3 : 4;
    for (auto _ : state) {
        state.PauseTiming();
        float *picture = copyOf(source);
        state.ResumeTiming();

        unsigned char *out = static_cast<unsigned char *>(std::malloc(channels * static_cast<std::size_t>(Pixels)));
        switch (encoding) {
        case Log10:
            bareLogarithmic<::log10>(picture, out, g, fullSearch);
            break;
        case Log2:
            bareLogarithmic<::log2>(picture, out, g, fullSearch);
            break;
        case LogE:
            bareLogarithmic<::log>(picture, out, g, fullSearch);
            break;
        default:
            bareFourChannel(picture, out, g);
            break;
        }
        std::free(picture);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();

        state.PauseTiming();
        std::free(out);
        state.ResumeTiming();
    }
    addRate(state);
}

// ---------------------------------------------------------------- report

struct Case
{
    int encoding;
    bool ticked;
    bool bright;
};

std::string caseName(const Case &c)
{
    std::string name = EncodingNames[c.encoding];
    if (c.encoding <= LogE)
        name += c.ticked ? "/ticked" : "/unticked";
    name += c.bright ? "/bright" : "/dim";
    return name;
}

// The console output as usual, then a table of each conversion against its
// bare loop: the fastest repetition and the median of each.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            seconds[run.run_name.function_name].push_back(run.cpu_accumulated_time
                                                          / static_cast<double>(run.iterations));
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-28s %9s %9s %9s %9s %8s %8s %5s\n", "case (gamma 2.2, 4096x2048)", "conv MP/s",
                    "bare MP/s", "conv med", "bare med", "min ratio", "med ratio", "runs");
        for (const auto &entry : seconds) {
            const std::string &name = entry.first;
            if (name.compare(0, 5, "conv/") != 0)
                continue;
            const auto bareRuns = seconds.find("bare/" + name.substr(5));
            if (bareRuns == seconds.end())
                continue;
            const double convMin = minimum(entry.second), bareMin = minimum(bareRuns->second);
            const double convMed = median(entry.second), bareMed = median(bareRuns->second);
            const double mp = static_cast<double>(Pixels) / 1e6;
            std::printf("%-28s %9.2f %9.2f %9.2f %9.2f %8.3f %8.3f %5zu\n", name.substr(5).c_str(), mp / convMin,
                        mp / bareMin, mp / convMed, mp / bareMed, convMin / bareMin, convMed / bareMed,
                        entry.second.size());
        }
        std::printf("(CPU time of the process: MP/s of the fastest run and of the median run; ratio = conversion / bare loop)\n");
    }

private:
    static double minimum(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }
    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    std::map<std::string, std::vector<double>> seconds;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    MainWindow mainWindow; // never shown
    window = &mainWindow;

    const Case cases[] = {
        { Log10, false, true }, { Log10, true, true }, { Log10, true, false },
        { Log2, false, true },  { Log2, true, true },  { Log2, true, false },
        { LogE, false, true },  { LogE, true, true },  { LogE, true, false },
        { Rgbm, false, true },  { Rgbm, false, false },
        { Rgbd, false, true },  { Rgbd, false, false },
    };
    for (const Case &c : cases) {
        const std::string name = caseName(c);
        benchmark::RegisterBenchmark(("conv/" + name).c_str(), conversion, c.encoding, c.ticked, c.bright)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("bare/" + name).c_str(), bare, c.encoding, c.ticked, c.bright)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Made once, before anything is timed.
    brightPicture();
    dimPicture();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
