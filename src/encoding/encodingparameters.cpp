/*
 * Storage for the parameters that every conversion reads; both start at 1.
 */
#include "encodingparameters.h"

float inverseGamma = 1.0f;
float scaleFactor = 1.0f;
