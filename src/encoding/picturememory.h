#ifndef PICTUREMEMORY_H
#define PICTUREMEMORY_H

#include <cstdint>

// Pixels of a picture; a side of zero or less means no pixels.
std::int64_t pixelCount(int width, int height);

// A heap block (free it with free()) for width * height pixels of `channels`
// bytes, or null when that size cannot be represented or allocated. A picture
// without pixels gets a valid empty block.
unsigned char *allocatePicture(int width, int height, int channels);

#endif // PICTUREMEMORY_H
