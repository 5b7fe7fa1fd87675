#include "display.h"

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>

#include <cstdio>

#include "touchtest.h"

const char* const kBodyImagePath = "./imgtouch/body.png";
const char* const kCommentImagePath = "./imgtouch/comment.png";

namespace {

// Trace lines; "는" is the EUC-KR bytes B4 C2.
const char* const kTraceDraw = "draw\xB4\xC2 TRUE\n";                               // "draw는 TRUE"
const char* const kTraceDrawFirst = "draw\xB4\xC2 TRUE   calibration=1\n";          // "draw는 TRUE   calibration=1"
const char* const kTraceDrawSecond = "draw\xB4\xC2 TRUE   calibration=2\n";         // "draw는 TRUE   calibration=2"
const char* const kTraceDrawDefault = "draw\xB4\xC2 TRUE   calibration=default\n";  // "draw는 TRUE calibration=default"

constexpr Sint16 kCommentX = 80;
constexpr Sint16 kCommentY = 60;
constexpr Uint32 kMarkerColour = 0xFFFF;  // white in 5-6-5

// The white square around the step's target point; none in Mapping.
SDL_Rect TargetMarker(const CalibrationState& state) {
    if (state.step == Mapping) {
        return {0, 0, 0, 0};
    }
    ScreenPoint target = TargetPoint(state.step, state.margin);
    return {static_cast<Sint16>(target.x - kMarkerHalf), static_cast<Sint16>(target.y - kMarkerHalf),
            static_cast<Uint16>(kMarkerSize), static_cast<Uint16>(kMarkerSize)};
}

void DrawComment(const CalibrationState& state) {
    SDL_Rect place = {kCommentX, kCommentY, 0, 0};
    SDL_UpperBlit(state.commentImage, nullptr, screen, &place);
}

}  // namespace

SDL_Surface* LoadPicture(const char* path) {
    SDL_Surface* loaded = IMG_Load(path);
    // A picture with an alpha channel is blended at each blit; converting it
    // to the screen's format would drop the blend, so it is kept as it is.
    if (!loaded || !screen || (loaded->flags & SDL_SRCALPHA)) {
        return loaded;
    }
    SDL_Surface* converted = SDL_DisplayFormat(loaded);
    if (!converted) {
        return loaded;
    }
    SDL_FreeSurface(loaded);
    return converted;
}

void DrawScreen(CalibrationState& state) {
    fputs(kTraceDraw, stdout);
    SDL_UpperBlit(state.bodyImage, nullptr, screen, nullptr);
    switch (state.step) {
    case FirstTarget:
        fputs(kTraceDrawFirst, stdout);
        DrawComment(state);
        break;
    case SecondTarget:
        fputs(kTraceDrawSecond, stdout);
        DrawComment(state);
        break;
    default:
        fputs(kTraceDrawDefault, stdout);
        break;
    }
    SDL_Rect marker = TargetMarker(state);
    if (marker.w != 0 && marker.h != 0) {
        SDL_FillRect(screen, &marker, kMarkerColour);
    }
    SDL_UpdateRect(screen, 0, 0, 0, 0);
    state.redrawPending = false;
}
