// Starting the library: its sound on the dummy driver unless the environment
// names one, and the environment as it was once the library is up.
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "touchtest.h"

namespace {

const char* const kVariable = "SDL_AUDIODRIVER";

struct SoundRow {
    const char* name;
    const char* named;   // the variable's value before, or null: unset
    const char* driver;  // the driver the library starts, or null: none
};
void PrintTo(const SoundRow& row, std::ostream* out) {
    *out << row.name;
}

#ifdef TOUCHTEST_DUMMY_SOUND_ONLY
const char* const kDiskDriver = nullptr;  // the static build's library has no other
#else
const char* const kDiskDriver = "disk";
#endif

const SoundRow kSoundRows[] = {
    {"none named", nullptr, "dummy"},
    {"the dummy driver named", "dummy", "dummy"},
    {"another driver named", "disk", kDiskDriver},
};

class LibraryStart : public ::testing::TestWithParam<SoundRow> {
protected:
    void SetUp() override {
        const char* before = getenv(kVariable);
        saved = before ? before : "";
        wasSet = before != nullptr;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void TearDown() override {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        if (wasSet) {
            setenv(kVariable, saved.c_str(), 1);
        } else {
            unsetenv(kVariable);
        }
    }
    std::string saved;
    bool wasSet = false;
};

TEST_P(LibraryStart, SoundOnTheDummyDriverUnlessOneIsNamedAndTheEnvironmentPutBack) {
    const SoundRow& row = GetParam();
    if (row.named) {
        setenv(kVariable, row.named, 1);
    } else {
        unsetenv(kVariable);
    }
    ASSERT_EQ(InitLibrary(), 0) << row.name << ": " << SDL_GetError();
    char driver[32] = "";
    const char* started = SDL_AudioDriverName(driver, sizeof driver);
    EXPECT_STREQ(started, row.driver) << row.name;
    const char* after = getenv(kVariable);
    if (row.named) {
        EXPECT_STREQ(after, row.named) << row.name;
    } else {
        EXPECT_EQ(after, nullptr) << row.name << ": the variable the program set is gone again";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LibraryStart, ::testing::ValuesIn(kSoundRows));

}  // namespace
