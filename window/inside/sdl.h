// sdl.h - the SDL library, loaded when the first window opens.  Inside the
// platform layer only.
//
// The library and the fifty it pulls in (sound, X, Wayland) take some 5 ms
// to load, at every start-up, in runs that never open a window (scripts,
// tests), so the program is not linked with it: every SDL call goes through
// a pointer of sdl, which sdlload fills.  SDL_CreateWindow is called as
// sdl.CreateWindow, and so on; each function the platform uses is named in
// SDLFUNCS, once.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

#define SDLFUNCS(X) \
	X(CreateRenderer) \
	X(CreateTexture) \
	X(CreateWindow) \
	X(DestroyRenderer) \
	X(DestroyTexture) \
	X(DestroyWindow) \
	X(EventState) \
	X(FillRect) \
	X(GetClipboardText) \
	X(GetCurrentVideoDriver) \
	X(GetDisplayUsableBounds) \
	X(GetError) \
	X(GetModState) \
	X(GetRendererOutputSize) \
	X(GetWindowSize) \
	X(GetWindowSurface) \
	X(GetWindowWMInfo) \
	X(InitSubSystem) \
	X(MapRGB) \
	X(PeepEvents) \
	X(PollEvent) \
	X(PumpEvents) \
	X(QuitSubSystem) \
	X(RenderClear) \
	X(RenderCopy) \
	X(RenderPresent) \
	X(SetClipboardText) \
	X(SetHint) \
	X(SetRenderDrawColor) \
	X(SetTextInputRect) \
	X(SetTextureScaleMode) \
	X(SetWindowMinimumSize) \
	X(SetWindowTitle) \
	X(ShowCursor) \
	X(ShowSimpleMessageBox) \
	X(StartTextInput) \
	X(StopTextInput) \
	X(UpdateTexture) \
	X(UpdateWindowSurface) \
	X(UpdateWindowSurfaceRects) \
	X(WaitEventTimeout) \
	X(free)

struct sdlfuncs {
#define SDLPTR(f) decltype(&::SDL_##f) f;
	SDLFUNCS(SDLPTR)
#undef SDLPTR
};
extern sdlfuncs sdl;

int sdlload(char *why, int whylen);	// 0 once loaded, or -1 with why filled in
