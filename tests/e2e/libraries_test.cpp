// Start-up where the two SDL 1.2 libraries differ: the classic library
// (Debian 12's, the device's) and sdl12-compat, the SDL 1.2 interface over
// SDL 2 (Debian 13's). Each row holds for the library the binary under test
// loads, which tools/sdl_version reports when started the same way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "../trace_lines.h"
#include "sandbox.h"
#include "touchtest.h"
#include "xserver.h"

namespace {

struct Outcome {
    int status;               // the stand-in's after a hand-over
    bool menu;                // the menu program ran
    const char* programText;  // the program's lines on standard error
};

struct StartRow {
    const char* name;
    const char* launcher;  // bash before the binary, which it gets as "$@"
    std::vector<std::string> env;
    Outcome classic, compat;
    // The classic library as the static build makes it (scripts/static-firmware.sh),
    // with the framebuffer console and dummy drivers alone (TOUCHTEST_NO_WINDOW):
    // as `classic` but where that falls back on a driver this one lacks.
    Outcome framebufferOnly;
};
void PrintTo(const StartRow& row, std::ostream* out) {
    *out << row.name;
}

constexpr Outcome kRuns = {kMenuStandInStatus, true, ""};  // it waits for touches until SIGTERM
constexpr Outcome CannotStart(const char* text) {
    return {kStatusGraphicsFailed, false, text};
}

const StartRow kStartRows[] = {
    // The classic library probes ALSA, which may write its own "ALSA lib"
    // lines on a machine without a sound card.
    {"no sound driver named", "unset SDL_AUDIODRIVER", {}, kRuns, kRuns, kRuns},
    {"sound driver none",
     "",
     {"SDL_AUDIODRIVER=none"},
     kRuns,
     CannotStart("Couldn't initialize SDL: Audio target 'none' not available\n"),
     kRuns},
    {"sound driver dummy", "", {"SDL_AUDIODRIVER=dummy"}, kRuns, kRuns, kRuns},
    // Nothing to draw on: no X server, no framebuffer, no terminal. The
    // classic library's text-mode driver ends the process itself ("Error
    // opening terminal: unknown." from the terminal library, status 1);
    // sdl12-compat would draw into memory alone, which the program refuses;
    // the static build's library has neither to fall back on.
    {"no display and no video driver named",
     "unset SDL_VIDEODRIVER DISPLAY WAYLAND_DISPLAY TERM",
     {},
     CannotStart(""),
     CannotStart("Couldn't initialize SDL: No available video device\n"),
     CannotStart("Couldn't initialize SDL: No available video device\n")},
    // A terminal named: the classic library's text-mode driver takes it (no
    // aalib in Debian's build); the program refuses to calibrate a screen
    // that shows no panel. sdl12-compat has no text-mode driver.
    {"no display, a terminal named",
     "unset SDL_VIDEODRIVER DISPLAY WAYLAND_DISPLAY",
     {"TERM=xterm"},
     CannotStart("Couldn't initialize SDL: No available video device\n"),
     CannotStart("Couldn't initialize SDL: No available video device\n"),
     CannotStart("Couldn't initialize SDL: No available video device\n")},
    {"video driver caca",
     "",
     {"SDL_VIDEODRIVER=caca", "TERM=xterm"},
     CannotStart("Couldn't initialize SDL: No available video device\n"),
     CannotStart("Couldn't initialize SDL: caca not available\n"),
     CannotStart("Couldn't initialize SDL: No available video device\n")},
    {"video driver offscreen",
     "",
     {"SDL_VIDEODRIVER=offscreen"},
     CannotStart("Couldn't initialize SDL: No available video device\n"),
     CannotStart("Couldn't initialize SDL: No available video device\n"),
     CannotStart("Couldn't initialize SDL: No available video device\n")},
    {"a video driver that does not exist",
     "",
     {"SDL_VIDEODRIVER=no-such-driver"},
     CannotStart("Couldn't initialize SDL: No available video device\n"),
     CannotStart("Couldn't initialize SDL: no-such-driver not available\n"),
     CannotStart("Couldn't initialize SDL: No available video device\n")},
};

// The SDL 1.2 the binary under test loads, as "1.2.15 classic": tools/sdl_version
// started through the same emulator, with the same library path (the
// sandbox passes LD_LIBRARY_PATH on). An emulated binary needs the tool built
// for its machine (TOUCHTEST_SDL_VERSION); empty without it.
std::string SdlUnderTest() {
    const char* emulator = getenv("TOUCHTEST_EMULATOR");
    const char* tool = getenv("TOUCHTEST_SDL_VERSION");
    bool emulated = emulator && *emulator;
    if (emulated && !(tool && *tool)) return "";
    std::string command =
        std::string(emulated ? emulator : "") + " '" + (tool && *tool ? tool : SDL_VERSION_BINARY) + "'";
    std::string said = CommandOutput(command + " 2>/dev/null");
    return said.substr(0, said.find('\n'));
}

// What the program wrote of standard error: its lines all begin so; the
// libraries' own (ALSA's, a display server probe's) are left out.
std::string ProgramText(const std::string& stderrText) {
    std::istringstream lines(stderrText);
    std::string line, text;
    while (std::getline(lines, line)) {
        if (line.rfind("Couldn't ", 0) == 0 || line.rfind("open error ", 0) == 0) text += line + "\n";
    }
    return text;
}

class StartUpOnEachLibrary : public ::testing::TestWithParam<StartRow> {};

TEST_P(StartUpOnEachLibrary, StatusStandardErrorAndTheMenu) {
    const StartRow& row = GetParam();
    std::string library = SdlUnderTest();
    REQUIRE_OR_SKIP(!library.empty(), "CI runs the emulated binary without TOUCHTEST_SDL_VERSION",
                    "an emulated binary needs tools/sdl_version of its own machine (TOUCHTEST_SDL_VERSION)");
    bool compat = library.size() > 13 && library.compare(library.size() - 13, 13, " sdl12-compat") == 0;
    ASSERT_TRUE(compat || library.find(" classic") != std::string::npos) << "sdl_version said '" << library << "'";
    const Outcome& expected = compat ? row.compat : BinaryHasWindowDriver() ? row.classic : row.framebufferOnly;
    SCOPED_TRACE(row.name + std::string(", on SDL ") + library);

    SandboxOptions options;
    options.launcher = std::string(row.launcher) + "\nexec \"$@\"";
    options.env = row.env;
    options.setup = "rm -f /dev/fb*";  // in the sandbox's /dev: no framebuffer to fall back on
    // A program that starts waits for touches until it is asked to quit.
    SandboxResult run = expected.menu ? RunThenQuit(options) : RunSandbox(options);
    REQUIRE_SANDBOX(run);
    EXPECT_EQ(run.status, expected.status) << run.stderrText;
    EXPECT_EQ(run.menuRan, expected.menu) << run.menuRecord;
    EXPECT_EQ(ProgramText(run.stderrText), expected.programText) << "all of standard error:\n" << run.stderrText;
    if (!expected.menu) {
        // A text-mode driver writes its terminal's codes there, and no trace.
        EXPECT_EQ(CountOf(run.stdoutBytes, kDraw), 0u) << "a pass ran";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StartUpOnEachLibrary, ::testing::ValuesIn(kStartRows));

// On a terminal (a pty here, as `script` gives one) the classic library's
// text-mode driver has the screen, its alternate screen, until the library
// is down: the refusal must come once the terminal has its own screen back,
// or it goes with the driver's.
TEST(TextModeDriver, TheRefusalIsWrittenOnceTheTerminalHasItsScreenBack) {
    std::string library = SdlUnderTest();
    REQUIRE_OR_SKIP(!library.empty(), "CI runs the emulated binary without TOUCHTEST_SDL_VERSION",
                    "an emulated binary needs tools/sdl_version of its own machine (TOUCHTEST_SDL_VERSION)");
    if (library.find(" classic") == std::string::npos || !BinaryHasWindowDriver()) {
        GTEST_SKIP() << "not applicable: the binary under test loads no library with a text-mode driver";
    }
    SandboxOptions options;
    options.env = {"SDL_VIDEODRIVER=caca", "TERM=xterm"};
    // The sandbox's /dev has no terminals of its own: a private set.
    options.setup = "mount -t devpts -o newinstance,ptmxmode=0666 devpts /dev/pts && ln -sf pts/ptmx /dev/ptmx";
    options.launcher = "exec script -qfec \"$(printf '%q ' \"$@\")\" /dev/null";
    options.timeoutSeconds = 10;
    SandboxResult run = RunSandbox(options);
    REQUIRE_SANDBOX(run);
    const std::string& terminal = run.stdoutBytes;  // the program's output and errors, as the terminal got them
    const std::string screenBack = "\x1b[?1049l", refusal = "Couldn't initialize SDL: No available video device";
    EXPECT_EQ(run.status, kStatusGraphicsFailed) << terminal;
    ASSERT_NE(terminal.rfind(screenBack), std::string::npos) << "the driver never left its screen:\n" << terminal;
    EXPECT_GT(terminal.find(refusal), terminal.rfind(screenBack)) << terminal;
    EXPECT_NE(terminal.find(refusal), std::string::npos) << terminal;
}

}  // namespace
