#ifndef FOURCHANNELENCODING_H
#define FOURCHANNELENCODING_H

struct MainWindowForm;

// Convert a loaded picture (width * height pixels of three floats, which they
// free) into four bytes a pixel, the fourth holding the pixel's multiplier
// (RGBM) or divider (RGBD). Null when the 8-bit picture cannot be allocated.
unsigned char *encodeRgbm(float *picture, int width, int height, const MainWindowForm *form);
unsigned char *encodeRgbd(float *picture, int width, int height, const MainWindowForm *form);

#endif // FOURCHANNELENCODING_H
