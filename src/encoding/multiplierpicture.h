#ifndef MULTIPLIERPICTURE_H
#define MULTIPLIERPICTURE_H

struct MainWindowForm;

// The side of the square picture that carries the multiplier byte.
const int MultiplierPictureSide = 16;

// A uniform square of `channels` bytes a pixel, every byte the multiplier
// byte, with the phase and its progress shown in the form. Null when the block
// cannot be allocated. Free it with free().
unsigned char *makeMultiplierPicture(unsigned char multiplierByte, int channels, const MainWindowForm *form);

#endif // MULTIPLIERPICTURE_H
