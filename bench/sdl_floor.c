// The floor for the launcher's start: an SDL2 window of the launcher's size that only fills its
// surface and presents it, with the same software surface. Leaves the file named by its first
// argument once the frame is on screen, then waits to be ended.
//   sdl_floor MARKER [WIDTH HEIGHT]      (1200 x 780 unless given)
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) return 2;
  const int width = argc == 4 ? atoi(argv[2]) : 1200;
  const int height = argc == 4 ? atoi(argv[3]) : 780;
  if (width <= 0 || height <= 0) return 2;
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window =
      SDL_CreateWindow("floor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, 0);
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
