#ifndef PIXELPROGRESS_H
#define PIXELPROGRESS_H

#include <cstdint>

// The percentage shown after pixel `index` of `count`: 100 * index / (count - 1),
// truncated; 100 for a single pixel. Exact for every count a picture can have.
int progressPercent(std::int64_t index, std::int64_t count);

// Tells a pixel loop when the shown percentage changes, so that the loop does
// not divide for every pixel. The bar ignores a value that it already shows,
// so reporting only the changes shows exactly the per-pixel sequence.
class PixelProgress
{
public:
    explicit PixelProgress(std::int64_t count) : count(count) {}

    // True for the first pixel and for every pixel whose percentage differs
    // from that of the pixel before it.
    bool changesAt(std::int64_t index) const { return index == nextChange; }

    // The percentage of pixel `index`; moves on to the next change.
    int percentAt(std::int64_t index);

private:
    std::int64_t count;
    std::int64_t nextChange = 0;
};

#endif // PIXELPROGRESS_H
