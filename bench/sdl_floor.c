// The floor for the launcher's start: an SDL2 window of the launcher's size that only fills its
// surface and presents it, with the same software surface. Leaves the file named by its argument
// once the frame is on screen, then waits to be ended.
#include <SDL.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window =
      SDL_CreateWindow("floor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1200, 780, 0);
  if (window == NULL) return 1;
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  SDL_FillRect(surface, NULL, SDL_MapRGB(surface->format, 10, 14, 24));
  SDL_UpdateWindowSurface(window);
  FILE* shown = fopen(argv[1], "w");
  if (shown != NULL) fclose(shown);
  for (;;) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_QUIT) return 0;
    }
    SDL_Delay(10);
  }
}
