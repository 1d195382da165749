#include "pixelprogress.h"

int progressPercent(std::int64_t index, std::int64_t count)
{
    if (count <= 1)
        return 100;
    const std::uint64_t last = static_cast<std::uint64_t>(count - 1);
    const std::uint64_t done = static_cast<std::uint64_t>(index);
    // 100 * done fits 64 bits for every picture that fits in memory; the
    // 128-bit path keeps the quotient exact for any pair of 32-bit sides.
    if (done <= UINT64_MAX / 100)
        return static_cast<int>(100 * done / last);
    return static_cast<int>(static_cast<unsigned __int128>(done) * 100 / last);
}

int PixelProgress::percentAt(std::int64_t index)
{
    const int percent = progressPercent(index, count);
    if (percent >= 100 || count <= 1) {
        nextChange = -1;
    } else {
        // The first index whose percentage reaches percent + 1:
        // ceil((percent + 1) * (count - 1) / 100).
        const unsigned __int128 threshold =
            static_cast<unsigned __int128>(percent + 1) * static_cast<std::uint64_t>(count - 1);
        nextChange = static_cast<std::int64_t>((threshold + 99) / 100);
    }
    return percent;
}
