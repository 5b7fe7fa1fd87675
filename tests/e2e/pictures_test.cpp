// The real binary with a picture it cannot show: missing, cut short, or in a
// format the build may not decode (JPEG, TIFF and WebP bytes named as the
// PNG; the static build decodes PNG alone). A picture that does not load is
// left out of the screen, so each run calibrates as a run with a missing
// picture does, and never crashes: the worked example stored, the menu
// started, the whole trace. Nothing is said, but for libpng's own one line
// about a PNG cut short.
#include <gtest/gtest.h>

#include <string>

#include "sandbox.h"

namespace {

struct PictureCase {
    const char* name;
    const char* change;  // bash in a copy of imgtouch/; $IMGTOUCH is the original, $PICTURES tests/pictures/
    bool cutPng;         // libpng says why on standard error
};

// body.png: its header ends at byte 33, its pixels at 585; comment.png's at 2201.
const PictureCase kPictures[] = {
    {"body.png missing", "rm body.png", false},
    {"body.png cut in its header", "head -c 20 \"$IMGTOUCH/body.png\" > body.png", true},
    {"body.png cut in its pixels", "head -c 300 \"$IMGTOUCH/body.png\" > body.png", true},
    {"JPEG bytes as body.png", "cp \"$PICTURES/body.jpg\" body.png", false},
    {"TIFF bytes as body.png", "cp \"$PICTURES/body.tif\" body.png", false},
    {"WebP bytes as body.png", "cp \"$PICTURES/body.webp\" body.png", false},
    {"comment.png missing", "rm comment.png", false},
    {"comment.png cut in its pixels", "head -c 1000 \"$IMGTOUCH/comment.png\" > comment.png", true},
    {"JPEG bytes as comment.png", "cp \"$PICTURES/body.jpg\" comment.png", false},
};

void PrintTo(const PictureCase& row, std::ostream* out) {
    *out << row.name;
}

class BadPicture : public ::testing::TestWithParam<PictureCase> {};

TEST_P(BadPicture, CalibratesAsWithAMissingPicture) {
    std::string folder = NewTempFolder("pictures");
    ASSERT_FALSE(folder.empty());
    std::string made =
        CommandOutput("cd '" + folder +
                      "' && IMGTOUCH='" IMGTOUCH_DIR "' PICTURES='" PICTURES_DIR "' && cp \"$IMGTOUCH\"/*.png . && " +
                      GetParam().change + " && echo made");
    ASSERT_EQ(made, "made\n") << GetParam().change;
    SandboxOptions options;
    options.driver = CalibrationScript();
    options.imgtouch = folder;
    SandboxResult run = RunSandbox(options);
    CommandOutput("rm -rf '" + folder + "'");
    REQUIRE_SANDBOX(run);
    EXPECT_EQ(run.status, kMenuStandInStatus) << "a crash shows as 128 and its signal: " << run.stderrText;
    if (GetParam().cutPng) {
        EXPECT_EQ(run.stderrText.rfind("libpng error: ", 0), 0u) << run.stderrText;
        EXPECT_EQ(CountOf(run.stderrText, "\n"), 1u) << run.stderrText;
    } else {
        EXPECT_EQ(run.stderrText, "");
    }
    EXPECT_EQ(run.menuRecord, kMenuRecord);
    EXPECT_EQ(run.pointercal, kWorkedExampleFile);
    EXPECT_EQ(TraceSequence(run), CalibrationTraceSequence());
}

INSTANTIATE_TEST_SUITE_P(Table, BadPicture, ::testing::ValuesIn(kPictures));

}  // namespace
