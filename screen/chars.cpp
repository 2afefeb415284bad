// chars.cpp - the adapter's 8x8 shapes, which come with SDL_gfx.
#include "screen/chars.h"

#include <SDL2/SDL2_gfxPrimitives_font.h>

const unsigned char *const chartable = gfxPrimitivesFontdata;
