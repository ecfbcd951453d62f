// stb_truetype's code, compiled once for the font faces and the path rasterizer.
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
