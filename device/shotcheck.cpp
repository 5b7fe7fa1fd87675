// Checks a screenshot of the virtual handheld's panel (the PPM that QEMU's
// screendump writes) against what the program should show: the checks are
// listed in kHelp below (shotcheck --help).
//
// Exits 0 when every check holds; otherwise 1, with a line on standard error
// for each check that does not. 2, with one line, when a picture cannot be
// read or the command line is wrong; --help (or -h) prints the usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Side in pixels of the square that "square" and "clear" look at. kHelp and the message in
// RunCheck spell out 10x10 themselves, so a new value has to be written there too.
constexpr int kSquare = 10;

// rgb holds three bytes a pixel, row after row without padding, so its size is width * height * 3
// once ReadShot has succeeded.
struct Shot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

struct Rect {
    int x, y, w, h;
};

// The right and bottom edges are exclusive: {10, 20, 5, 5} covers x 10 to 14 and y 20 to 24, and a
// width or height of 0 covers nothing.
bool Inside(const Rect& r, int x, int y) {
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// The next number of a PPM header, past blanks and comments.
bool HeaderNumber(FILE* file, int& value) {
    int c = fgetc(file);
    while (c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        // The newline that ends a comment is dropped by the fgetc below; at the end of the file
        // the outer loop ends too, and the digit test refuses EOF.
        if (c == '#') {
            while (c != '\n' && c != EOF) c = fgetc(file);
        }
        c = fgetc(file);
    }
    value = 0;
    if (c < '0' || c > '9') return false;
    for (; c >= '0' && c <= '9'; c = fgetc(file)) value = value * 10 + (c - '0');
    return true;  // the one blank after the last number is consumed here
}

bool ReadShot(const char* path, Shot& shot) {
    FILE* file = fopen(path, "rb");
    if (!file) return false;
    int maxValue = 0;
    // Each call moves the file on, so the order of these terms is the order of the header. A
    // maximum of 255 means one byte per colour value, which the size below relies on.
    bool read = fgetc(file) == 'P' && fgetc(file) == '6' && HeaderNumber(file, shot.width) &&
                HeaderNumber(file, shot.height) && HeaderNumber(file, maxValue) && maxValue == 255 && shot.width > 0 &&
                shot.height > 0;
    if (read) {
        shot.rgb.resize(static_cast<size_t>(shot.width) * static_cast<size_t>(shot.height) * 3);
        // A file that ends before its last pixel is refused; bytes after the picture are not
        // looked at.
        read = fread(shot.rgb.data(), 1, shot.rgb.size(), file) == shot.rgb.size();
    }
    fclose(file);
    return read;
}

// Does no bounds check, so callers keep x and y within the picture. In a picture 320 wide, (2, 1)
// starts at byte (320 + 2) * 3 = 966.
const unsigned char* Pixel(const Shot& shot, int x, int y) {
    return &shot.rgb[(static_cast<size_t>(y) * static_cast<size_t>(shot.width) + static_cast<size_t>(x)) * 3];
}

// The 16-bit white reaches the 24-bit picture with its low bits zero or
// copied (at least F8 FC F8).
bool IsWhite(const Shot& shot, int x, int y) {
    // A place off the picture counts as not white, so a square at (0, 0) can pass although its
    // ring lies partly at -1.
    if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) return false;
    const unsigned char* rgb = Pixel(shot, x, y);
    return rgb[0] >= 0xF8 && rgb[1] >= 0xFC && rgb[2] >= 0xF8;
}

// Walks the square and the ring one pixel wide around it, 12x12 in all. For atX = 30 it reads
// columns 29 to 40, and only 30 to 39 may be white; a larger white area therefore fails at the
// ring.
bool SquareAt(const Shot& shot, int atX, int atY) {
    for (int y = atY - 1; y <= atY + kSquare; y++) {
        for (int x = atX - 1; x <= atX + kSquare; x++) {
            bool inside = x >= atX && x < atX + kSquare && y >= atY && y < atY + kSquare;
            if (IsWhite(shot, x, y) != inside) return false;
        }
    }
    return true;
}

bool ClearAt(const Shot& shot, int atX, int atY) {
    for (int y = atY; y < atY + kSquare; y++) {
        for (int x = atX; x < atX + kSquare; x++) {
            if (IsWhite(shot, x, y)) return false;
        }
    }
    return true;
}

// Both pictures must have the same size, which ReadLikeShot ensures for the second one.
bool SamePixel(const Shot& a, const Shot& b, int x, int y) {
    return memcmp(Pixel(a, x, y), Pixel(b, x, y), 3) == 0;
}

// Pixels that differ outside the rectangles left out.
long DifferingOutside(const Shot& shot, const Shot& other, const std::vector<Rect>& leftOut) {
    long differing = 0;
    for (int y = 0; y < shot.height; y++) {
        for (int x = 0; x < shot.width; x++) {
            bool left = false;
            for (const Rect& r : leftOut) left = left || Inside(r, x, y);
            if (!left && !SamePixel(shot, other, x, y)) differing++;
        }
    }
    return differing;
}

// The rectangle is cut off at the right and bottom edges of the picture. An empty one, or one
// wholly outside, has no differing pixel, so "unlike" fails on it.
bool DiffersIn(const Shot& shot, const Shot& other, const Rect& r) {
    for (int y = r.y; y < r.y + r.h && y < shot.height; y++) {
        for (int x = r.x; x < r.x + r.w && x < shot.width; x++) {
            if (!SamePixel(shot, other, x, y)) return true;
        }
    }
    return false;
}

// The whole text must be the number: "12a", an empty argument and "-1" are refused. The upper
// limit keeps sums such as x + w well within an int.
bool Number(const char* text, int& value) {
    char* end = nullptr;
    long parsed = strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < 0 || parsed > 100000) return false;
    value = static_cast<int>(parsed);
    return true;
}

// Checks that enough arguments are left before reading any of them. On false, some values may
// already be written.
bool Numbers(char** argv, int argc, int from, int count, int* values) {
    if (from + count > argc) return false;
    for (int i = 0; i < count; i++) {
        if (!Number(argv[from + i], values[i])) return false;
    }
    return true;
}

const char kHelp[] =
    "usage: shotcheck SHOT.ppm CHECK...   checks a screenshot of the panel (8-bit PPM); exits 1 if a check fails\n"
    "  square X Y                 a white 10x10 square at (X, Y), no white in the ring around it\n"
    "  clear X Y                  no white in the 10x10 square at (X, Y)\n"
    "  like OTHER.ppm             every pixel as in OTHER ...\n"
    "    except X Y W H           ... outside these rectangles (any number of them)\n"
    "  unlike OTHER.ppm X Y W H   some pixel of the rectangle differs from OTHER\n";

// Since this never returns, RunCheck can end with a call to it and no return value.
[[noreturn]] void Usage(const char* why) {
    fprintf(stderr, "shotcheck: %s (shotcheck --help)\n", why);
    exit(2);
}

Shot ReadOrExit(const char* path) {
    Shot shot;
    if (!ReadShot(path, shot)) {
        fprintf(stderr, "shotcheck: %s is no 8-bit PPM picture\n", path);
        exit(2);
    }
    return shot;
}

// A different size is an error of the command (exit 2), not a failed check: pixels are compared at
// equal coordinates.
Shot ReadLikeShot(const char* path, const Shot& shot) {
    Shot other = ReadOrExit(path);
    if (other.width != shot.width || other.height != shot.height) {
        fprintf(stderr, "shotcheck: %s is not the size of the shot\n", path);
        exit(2);
    }
    return other;
}

// Runs the check at argv[i]; returns the index of the next one, and counts a
// check that fails.
int RunCheck(const char* name, const Shot& shot, char** argv, int argc, int i, int& failed) {
    const char* word = argv[i];
    int v[4];
    if (strcmp(word, "square") == 0 || strcmp(word, "clear") == 0) {
        if (!Numbers(argv, argc, i + 1, 2, v)) Usage("square and clear take X Y");
        // Only the two words tested above get here, so the first letter tells them apart.
        bool square = word[0] == 's';
        if (square ? !SquareAt(shot, v[0], v[1]) : !ClearAt(shot, v[0], v[1])) {
            fprintf(stderr, "%s: %s at (%d, %d)\n", name, square ? "no white 10x10 square" : "white", v[0], v[1]);
            failed++;
        }
        return i + 3;
    }
    if (strcmp(word, "like") == 0) {
        if (i + 1 >= argc) Usage("like takes a picture");
        Shot other = ReadLikeShot(argv[i + 1], shot);
        std::vector<Rect> leftOut;
        // Each "except" takes five arguments, the word and four numbers. With "like" at 2 and its
        // picture at 3, the first "except" is at 4 and the next check or "except" at 9.
        int next = i + 2;
        for (; next < argc && strcmp(argv[next], "except") == 0; next += 5) {
            if (!Numbers(argv, argc, next + 1, 4, v)) Usage("except takes X Y W H");
            leftOut.push_back({v[0], v[1], v[2], v[3]});
        }
        long differing = DifferingOutside(shot, other, leftOut);
        if (differing > 0) {
            fprintf(stderr, "%s: %ld pixels differ from %s\n", name, differing, argv[i + 1]);
            failed++;
        }
        return next;
    }
    if (strcmp(word, "unlike") == 0) {
        if (i + 1 >= argc || !Numbers(argv, argc, i + 2, 4, v)) Usage("unlike takes a picture and X Y W H");
        Shot other = ReadLikeShot(argv[i + 1], shot);
        if (!DiffersIn(shot, other, {v[0], v[1], v[2], v[3]})) {
            fprintf(stderr, "%s: the %dx%d at (%d, %d) is as in %s\n", name, v[2], v[3], v[0], v[1], argv[i + 1]);
            failed++;
        }
        // Past the word, the picture and the four numbers.
        return i + 6;
    }
    Usage((std::string("unknown check: ") + word).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(kHelp, stdout);
        return 0;
    }
    if (argc < 3) Usage("no checks");
    Shot shot = ReadOrExit(argv[1]);
    int failed = 0;
    // RunCheck moves i past the check's operands. A failed check does not stop the loop, so the
    // later ones are still run and reported; a malformed one exits with 2 at once.
    for (int i = 2; i < argc;) {
        i = RunCheck(argv[1], shot, argv, argc, i, failed);
    }
    return failed == 0 ? 0 : 1;
}
