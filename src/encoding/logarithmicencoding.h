#ifndef LOGARITHMICENCODING_H
#define LOGARITHMICENCODING_H

#include "pixelcoding.h"

class MainWindow;

// The logarithm of an encoding method: log10, log2 or the natural log for 0,
// 1 and 2; log10 for any other index.
Logarithm logarithmFor(int encodingMethod);

// Converts a loaded picture (width * height pixels of three floats, which this
// function frees) into three bytes a pixel: the chosen logarithm of one plus
// the gamma-corrected channel, normalised by the brightest such value when the
// multiplier box is ticked. Stores the multiplier byte on every return and
// gives null when the 8-bit picture cannot be allocated.
unsigned char *encodeLogarithmic(float *picture, int width, int height, MainWindow *window,
                                 unsigned char *multiplierByte, Logarithm logarithm);

#endif // LOGARITHMICENCODING_H
