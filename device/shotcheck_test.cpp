// The screenshot check of the virtual handheld (shotcheck), run on small
// pictures made here: a dark panel with one white 10x10 square, and the
// pictures a wrong drawing would give.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The pictures' size; the boxes of the test have to lie inside it, because WritePicture paints
// them without clipping.
constexpr int kWidth = 320, kHeight = 240;

// A filled rectangle and its colour. Boxes are painted in list order, so a later one covers an
// earlier one where they overlap.
struct Box {
    int x, y, w, h;
    unsigned char r, g, b;
};

// A panel of dark blue with the boxes painted over it, as a PPM like
// QEMU's screendump.
std::string WritePicture(const std::string& folder, const std::string& name, const std::vector<Box>& boxes) {
    std::vector<unsigned char> rgb(static_cast<size_t>(kWidth * kHeight * 3));
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 0x10, rgb[i + 1] = 0x20, rgb[i + 2] = 0x30;
    }
    for (const Box& box : boxes) {
        for (int y = box.y; y < box.y + box.h; y++) {
            for (int x = box.x; x < box.x + box.w; x++) {
                unsigned char* pixel = &rgb[static_cast<size_t>((y * kWidth + x) * 3)];
                pixel[0] = box.r, pixel[1] = box.g, pixel[2] = box.b;
            }
        }
    }
    std::string path = folder + "/" + name + ".ppm";
    FILE* file = fopen(path.c_str(), "wb");
    fprintf(file, "P6\n%d %d\n255\n", kWidth, kHeight);
    fwrite(rgb.data(), 1, rgb.size(), file);
    fclose(file);
    return path;
}

// The lowest values that shotcheck still takes for white, so the rows that use it also pin down
// its limits.
Box White(int x, int y, int w = 10, int h = 10) {
    return {x, y, w, h, 0xF8, 0xFC, 0xF8};  // 16-bit white, low bits zero
}

// Goes through the shell, which splits the string into arguments; paths in it must therefore hold
// no blanks. The messages of checks meant to fail are thrown away. A run that did not exit
// normally gives -1, which no row expects.
int RunCheck(const std::string& arguments) {
    int status = system((std::string(SHOTCHECK_BINARY) + " " + arguments + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One row: the picture to check, the checks as typed on the command line, and the exit status
// wanted: 0 when all hold, 1 when one fails, 2 when the picture or command line cannot be used.
struct CheckCase {
    const char* name;
    std::string shot;
    std::string checks;
    int status;
};

TEST(ShotCheck, FindsWhatThePanelShows) {
    char made[] = "/tmp/shotcheck-test.XXXXXX";
    // mkdtemp writes the folder's name into the array. Without a folder no picture can be written,
    // so the test stops here.
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::string folder = made;
    const std::string first = WritePicture(folder, "first", {White(25, 25)});
    const std::string second = WritePicture(folder, "second", {White(284, 204)});
    // Eleven columns, 25 to 35: column 35 falls in the ring around a 10x10 square at (25, 25), so
    // only the look at the ring can catch it.
    const std::string wide = WritePicture(folder, "wide", {White(25, 25, 11, 10)});
    // Starts at column 26. A clear check at (17, 25) covers columns 17 to 26 and so meets just
    // this square's first column.
    const std::string moved = WritePicture(folder, "moved", {White(26, 25)});
    const std::string grey = WritePicture(folder, "grey", {{25, 25, 10, 10, 0xF0, 0xF0, 0xF0}});
    // The same as the first picture but for one black pixel at (100, 100), the smallest difference
    // that like must report and a 1x1 except must hide.
    const std::string marked = WritePicture(folder, "marked", {White(25, 25), {100, 100, 1, 1, 0, 0, 0}});
    const std::string bare = WritePicture(folder, "bare", {});
    const CheckCase rows[] = {
        {"the square where it is drawn", first, "square 25 25", 0},
        {"no square where nothing is drawn", first, "square 284 204", 1},
        {"a square one pixel off", moved, "square 25 25", 1},
        {"a rectangle one pixel wider", wide, "square 25 25", 1},
        {"light grey is not white", grey, "square 25 25", 1},
        {"clear where nothing is drawn", first, "clear 284 204", 0},
        {"not clear where a pixel of the square is", moved, "clear 17 25", 1},
        {"every check must hold", first, "square 25 25 clear 25 25", 1},
        {"the same picture is like itself", first, "like " + first, 0},
        {"one pixel makes it unlike", marked, "like " + first, 1},
        {"unless it is left out", marked, "like " + first + " except 100 100 1 1", 0},
        {"two left-out rectangles", second, "like " + first + " except 25 25 10 10 except 284 204 10 10", 0},
        {"one rectangle is not enough", second, "like " + first + " except 25 25 10 10", 1},
        {"unlike where the square went away", bare, "unlike " + first + " 25 25 10 10", 0},
        {"not unlike where nothing changed", bare, "unlike " + first + " 80 60 160 120", 1},
        {"a missing picture", folder + "/none.ppm", "square 25 25", 2},
        {"an unknown check", first, "round 25 25", 2},
        {"a check without its numbers", first, "square 25", 2},
    };
    for (const CheckCase& row : rows) {
        // EXPECT rather than ASSERT, so a failing row is named and the others still run, and the
        // folder is removed afterwards.
        EXPECT_EQ(RunCheck(row.shot + " " + row.checks), row.status) << row.name;
    }
    system(("rm -rf " + folder).c_str());
}

}  // namespace
