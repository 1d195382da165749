/* The loader's implementation from the installed header, compiled into the
 * fuzz target so that the sanitizers and the fuzzer's coverage reach it. Its
 * definitions take the place of the shared library's in this executable. */
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
