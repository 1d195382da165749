#ifndef ENCODINGPARAMETERS_H
#define ENCODINGPARAMETERS_H

// Shared by the conversions, which read them for every channel and never
// write them. Each run sets the inverse gamma before it converts.
extern float inverseGamma;
// Multiplies every channel before the gamma is applied; always 1.
extern float scaleFactor;

// The inverse gamma of a run: the reciprocal of the gamma narrowed to float,
// so 2.2 gives 0.454545438, not 0.454545468.
inline float inverseGammaFor(double gamma)
{
    return 1.0f / static_cast<float>(gamma);
}

#endif // ENCODINGPARAMETERS_H
