// The calibration screen on the dummy driver's real 320x240x16 surface: what
// each redraw leaves in its pixels, the trace it writes, and the pictures.
#include "display.h"

#include <SDL/SDL.h>
#include <SDL/SDL_image.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "touchtest.h"
#include "trace_lines.h"

namespace {

constexpr Uint16 kWhite = 0xFFFF;
constexpr Uint16 kStale = 0x0841;  // what was on the screen before; in neither picture
// The white 10x10 square: the target point 5 pixels in from its top-left.
SDL_Rect MarkerOf(CalibrationStep step) {
    ScreenPoint target = TargetPoint(step, kDefaultMargin);
    return {static_cast<Sint16>(target.x - 5), static_cast<Sint16>(target.y - 5), 10, 10};
}
const SDL_Rect kFirstMarker = MarkerOf(FirstTarget);    // at (25, 25)
const SDL_Rect kSecondMarker = MarkerOf(SecondTarget);  // at (284, 204)
constexpr int kCommentX = 80, kCommentY = 60;

Uint16 PixelAt(const SDL_Surface* surface, int x, int y) {
    Uint16 pixel;
    memcpy(&pixel, static_cast<const Uint8*>(surface->pixels) + y * surface->pitch + x * 2, sizeof pixel);
    return pixel;
}

bool Inside(const SDL_Rect& r, int x, int y) {
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

void FillScreen(Uint16 pixel) {
    SDL_FillRect(screen, nullptr, pixel);
}

std::vector<Uint16> ScreenPixels() {
    std::vector<Uint16> pixels;
    for (int y = 0; y < kScreenHeight; y++) {
        for (int x = 0; x < kScreenWidth; x++) pixels.push_back(PixelAt(screen, x, y));
    }
    return pixels;
}

// The screen as a person should see it: the background (or what was there
// before, without one), the instruction picture, then the white squares.
struct Layers {
    SDL_Surface* body;
    SDL_Surface* comment;
    std::vector<SDL_Rect> markers;
};

Uint16 ExpectedPixel(const Layers& layers, int x, int y) {
    for (const SDL_Rect& marker : layers.markers) {
        if (Inside(marker, x, y)) return kWhite;
    }
    if (layers.comment) {
        SDL_Rect place = {kCommentX, kCommentY, static_cast<Uint16>(layers.comment->w),
                          static_cast<Uint16>(layers.comment->h)};
        if (Inside(place, x, y)) return PixelAt(layers.comment, x - kCommentX, y - kCommentY);
    }
    return layers.body ? PixelAt(layers.body, x, y) : kStale;
}

// Empty when the screen shows exactly `layers`; otherwise where it first differs.
std::string CompareScreen(const Layers& layers) {
    int wrong = 0;
    std::string first;
    for (int y = 0; y < kScreenHeight; y++) {
        for (int x = 0; x < kScreenWidth; x++) {
            Uint16 got = PixelAt(screen, x, y), want = ExpectedPixel(layers, x, y);
            if (got == want) continue;
            if (wrong++ == 0) {
                char text[96];
                snprintf(text, sizeof text, "first at (%d, %d): 0x%04X, expected 0x%04X", x, y, got, want);
                first = text;
            }
        }
    }
    return wrong == 0 ? "" : std::to_string(wrong) + " pixels differ, " + first;
}

int WhitePixels() {
    int count = 0;
    for (Uint16 pixel : ScreenPixels()) count += pixel == kWhite;
    return count;
}

class Display : public LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        body = BodyPicture();
        comment = CommentPicture();
        ASSERT_NE(body, nullptr) << kBodyPictureFile << ": " << IMG_GetError();
        ASSERT_NE(comment, nullptr) << kCommentPictureFile << ": " << IMG_GetError();
        ASSERT_EQ(body->format->BitsPerPixel, 16) << "pictures are read as the screen's 16-bit pixels";
        ASSERT_EQ(comment->format->BitsPerPixel, 16);
    }

    // One press and lift on a target, then the pass that redraws.
    void AcceptTarget(RawPoint at) {
        PressAndLift(at);
        Pass();
    }

    SDL_Surface* body = nullptr;
    SDL_Surface* comment = nullptr;
};

struct Scene {
    const char* name;
    bool withBody, withComment;
    int targetsAccepted;  // the screen is read after the redraw that follows
    bool commentShown;
    std::vector<SDL_Rect> markers;
};

TEST_F(Display, EachRedrawShowsTheLayersOfItsStep) {
    const Scene scenes[] = {
        {"first redraw", true, true, 0, true, {kFirstMarker}},
        {"first target accepted", true, true, 1, true, {kSecondMarker}},
        {"calibration complete", true, true, 2, false, {}},
        {"comment.png missing", true, false, 0, false, {kFirstMarker}},
        {"comment.png missing, first accepted", true, false, 1, false, {kSecondMarker}},
        {"body.png missing: the first square stays", false, true, 1, true, {kFirstMarker, kSecondMarker}},
    };
    for (const Scene& scene : scenes) {
        state = NewState(pipe);
        state.bodyImage = scene.withBody ? body : nullptr;
        state.commentImage = scene.withComment ? comment : nullptr;
        // A completed scene left the pointer shown; hiding it later would put
        // back the pixels it covered, over the stale screen.
        SDL_ShowCursor(SDL_DISABLE);
        FillScreen(kStale);
        Pass();
        if (scene.targetsAccepted >= 1) AcceptTarget(kFirstPress);
        if (scene.targetsAccepted >= 2) AcceptTarget(kSecondPress);
        EXPECT_FALSE(state.redrawPending) << scene.name;
        Layers layers = {state.bodyImage, scene.commentShown ? comment : nullptr, scene.markers};
        EXPECT_EQ(CompareScreen(layers), "") << scene.name;
        EXPECT_EQ(WhitePixels(), 100 * static_cast<int>(scene.markers.size()))
            << scene.name << ": the white squares are the only white on the screen";
    }
}

TEST_F(Display, TraceOfEachRedrawByteForByte) {
    struct Row {
        CalibrationStep step;
        std::string trace;
    } rows[] = {
        {FirstTarget, kDraw + kDrawFirst},
        {SecondTarget, kDraw + kDrawSecond},
        {Mapping, kDraw + kDrawDefault},
    };
    for (const Row& row : rows) {
        state = NewState(pipe);
        state.bodyImage = body;
        state.commentImage = comment;
        state.step = row.step;
        state.redrawPending = true;
        OutputCapture capture = BeginCapture();
        DrawScreen(state);
        std::string trace = EndCapture(capture);
        EXPECT_EQ(trace, row.trace) << "step " << row.step;
        EXPECT_FALSE(state.redrawPending) << "step " << row.step;
    }
}

// The repository's pictures: the background and each language's card, the
// one the build installs as comment.png (TOUCHTEST_CARD) among them.
struct PictureCase {
    const char* file;
    int x, y;     // where the screen shows it
    int colours;  // at most, in its palette
};
const PictureCase kPictures[] = {
    {IMGTOUCH_DIR "/body.png", 0, 0, 4},
    {IMGTOUCH_DIR "/comment.png", kCommentX, kCommentY, 16},
    {IMGTOUCH_DIR "/comment-ko.png", kCommentX, kCommentY, 16},
};

// The background fills the screen; a card may sit anywhere, but never over a
// square a person has to find, and never off the screen. Small opaque palette
// pictures, decoded at every start on a slow core, and none of their colours
// the screen's white, which only the square may show.
TEST_F(Display, PicturesFitTheScreenAndLeaveBothSquaresClear) {
    for (const PictureCase& row : kPictures) {
        SCOPED_TRACE(row.file);
        SDL_Surface* picture = IMG_Load(row.file);
        ASSERT_NE(picture, nullptr);
        SDL_Rect place = {static_cast<Sint16>(row.x), static_cast<Sint16>(row.y), static_cast<Uint16>(picture->w),
                          static_cast<Uint16>(picture->h)};
        if (row.x == 0) {
            EXPECT_EQ(picture->w, kScreenWidth);
            EXPECT_EQ(picture->h, kScreenHeight);
        } else {
            EXPECT_LE(place.x + place.w, kScreenWidth);
            EXPECT_LE(place.y + place.h, kScreenHeight);
            for (const SDL_Rect& marker : {kFirstMarker, kSecondMarker}) {
                bool apart = marker.x + marker.w <= place.x || place.x + place.w <= marker.x ||
                             marker.y + marker.h <= place.y || place.y + place.h <= marker.y;
                EXPECT_TRUE(apart) << "the card covers the square at (" << marker.x << ", " << marker.y << ")";
            }
        }
        const SDL_Palette* palette = picture->format->palette;
        ASSERT_NE(palette, nullptr) << "not a palette picture";
        EXPECT_EQ(picture->format->BitsPerPixel, 8);
        EXPECT_LE(palette->ncolors, row.colours);
        EXPECT_FALSE(picture->flags & (SDL_SRCALPHA | SDL_SRCCOLORKEY)) << "must be opaque";
        for (int i = 0; i < palette->ncolors; i++) {
            const SDL_Color& c = palette->colors[i];
            EXPECT_FALSE(c.r >= 0xF8 && c.g >= 0xFC && c.b >= 0xF8) << "colour " << i << " is the screen's white";
        }
        SDL_FreeSurface(picture);
    }
}

// Converting once at start-up must not change a single pixel on the screen:
// the picture as loaded, blitted with conversion at every redraw, gives the same.
TEST_F(Display, ConvertedPicturesLookTheSameOnTheScreen) {
    for (const PictureCase& row : kPictures) {
        SCOPED_TRACE(row.file);
        SDL_Surface* asLoaded = IMG_Load(row.file);
        SDL_Surface* converted = LoadPicture(row.file);
        ASSERT_NE(asLoaded, nullptr);
        ASSERT_NE(converted, nullptr);
        const SDL_PixelFormat& want = *screen->format;
        const SDL_PixelFormat& got = *converted->format;
        EXPECT_TRUE(got.BitsPerPixel == want.BitsPerPixel && got.Rmask == want.Rmask && got.Gmask == want.Gmask &&
                    got.Bmask == want.Bmask)
            << "not in the screen's format, so every redraw would convert it";

        SDL_Rect place = {static_cast<Sint16>(row.x), static_cast<Sint16>(row.y), 0, 0};
        FillScreen(kStale);
        SDL_UpperBlit(asLoaded, nullptr, screen, &place);
        std::vector<Uint16> direct = ScreenPixels();
        place = {static_cast<Sint16>(row.x), static_cast<Sint16>(row.y), 0, 0};
        FillScreen(kStale);
        SDL_UpperBlit(converted, nullptr, screen, &place);
        EXPECT_TRUE(ScreenPixels() == direct) << "looks different once converted";
        SDL_FreeSurface(asLoaded);
        SDL_FreeSurface(converted);
    }
}

TEST_F(Display, MissingPictureLoadsAsNothing) {
    EXPECT_EQ(LoadPicture(IMGTOUCH_DIR "/no-such-picture.png"), nullptr);
}

// A picture in a format the build does not decode loads as nothing, as a
// missing one does; in one it decodes, at its size. The static build decodes
// PNG alone; the others what Debian's SDL_image does, these three among them
// (which shows that the files are pictures of their formats).
TEST_F(Display, APictureLoadsOnlyInAFormatTheBuildDecodes) {
#ifdef TOUCHTEST_PNG_ONLY
    const bool decoded = false;
#else
    const bool decoded = true;
#endif
    for (const char* file : {PICTURES_DIR "/body.jpg", PICTURES_DIR "/body.tif", PICTURES_DIR "/body.webp"}) {
        SDL_Surface* picture = LoadPicture(file);
        EXPECT_EQ(picture != nullptr, decoded) << file;
        if (picture) {
            EXPECT_EQ(picture->w, kScreenWidth) << file;
            EXPECT_EQ(picture->h, kScreenHeight) << file;
            SDL_FreeSurface(picture);
        }
    }
}

}  // namespace
