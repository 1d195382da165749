#include "picturememory.h"

#include <cstddef>
#include <cstdlib>

std::int64_t pixelCount(int width, int height)
{
    if (width <= 0 || height <= 0)
        return 0;
    return static_cast<std::int64_t>(width) * height;
}

unsigned char *allocatePicture(int width, int height, int channels)
{
    const std::uint64_t pixels = static_cast<std::uint64_t>(pixelCount(width, height));
    // No object may be larger than PTRDIFF_MAX bytes.
    if (channels <= 0 || pixels > static_cast<std::uint64_t>(PTRDIFF_MAX) / static_cast<unsigned>(channels))
        return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(pixels * static_cast<unsigned>(channels));
    // malloc(0) may return null, which would read as a failure.
    return static_cast<unsigned char *>(std::malloc(bytes > 0 ? bytes : 1));
}
