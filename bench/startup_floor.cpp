// The start-up floor: the least a program that shows the calibration screen
// must do before it can draw, with touchtest's own calls and paths. It starts
// the library as touchtest does, sets the video mode and decodes the two
// pictures; then it takes what waits in the device, as touchtest's start-up
// does, and reads until the next record arrives, which is the sign
// startup_bench waits for (touchtest's first read in its loop comes right
// after its first drawn target), and waits to be ended, as touchtest's loop
// would go on.
#include <SDL/SDL.h>
#include <SDL/SDL_image.h>
#include <unistd.h>

#include "display.h"
#include "touch_device.h"
#include "touchtest.h"

int main() {
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) < 0) {
        return 1;
    }
    if (!SDL_SetVideoMode(kScreenWidth, kScreenHeight, kScreenDepth, SDL_SWSURFACE)) {
        return 2;
    }
    SDL_Surface* body = IMG_Load(kBodyImagePath);
    SDL_Surface* comment = IMG_Load(kCommentImagePath);
    if (!body || !comment) {
        return 3;
    }
    int device = OpenTouchDevice();
    TouchSample sample = {};
    ReadWaitingRecords(device, sample);
    while (read(device, &sample, sizeof sample) != static_cast<ssize_t>(sizeof sample)) {
    }
    for (;;) {
        pause();
    }
}
