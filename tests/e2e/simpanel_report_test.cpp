// The simulated panel's report on a stored calibration writes a picture of
// its error over the screen: judged here against the panel model's own error
// at every pixel, a colour for each error, and the targets outlined.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../../tools/panel_model.h"

namespace {

std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
        pclose(pipe);
    }
    return text;
}

std::string Simpanel() {
    std::string driver = SIMDRIVER_BINARY;
    return driver.substr(0, driver.rfind('/') + 1) + "simpanel";
}

using Colour = uint32_t;  // 0xRRGGBB

struct Picture {
    int width = 0, height = 0;
    std::vector<Colour> pixels;
    Colour At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// Through ImageMagick, as a person's viewer would read the file.
Picture Load(const std::string& path) {
    Picture picture;
    std::string size = Output("identify -format '%w %h' '" + path + "' 2>/dev/null");
    if (sscanf(size.c_str(), "%d %d", &picture.width, &picture.height) != 2) return picture;
    std::string bytes = Output("convert '" + path + "' -depth 8 rgb:- 2>/dev/null");
    for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
        auto byte = [&](size_t at) { return static_cast<Colour>(static_cast<unsigned char>(bytes[at])); };
        picture.pixels.push_back(byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2));
    }
    return picture;
}

struct MapCase {
    const char* name;
    const char* calibration;
};

const MapCase kMaps[] = {
    // The demo's: one noisy record per target stretches x; 0 or 1 pixel off.
    {"a stretched x axis", "5730 0 -1248450 0 4267 -867208 65536"},
    {"a skewed calibration, up to 12 pixels off", "5500 100 -1248450 -50 4267 -867208 65536"},
};

TEST(SimulatedPanelReport, PicturesTheErrorAtEveryPixel) {
    char folderTemplate[] = "/tmp/touchtest-map.XXXXXX";
    std::string folder = mkdtemp(folderTemplate);
    for (const MapCase& row : kMaps) {
        SCOPED_TRACE(row.name);
        std::ofstream(folder + "/pointercal") << row.calibration;
        std::string map = folder + "/map.png";
        std::string report = Output(Simpanel() + " --report " + folder + "/pointercal --error-map " + map);
        EXPECT_NE(report.find("pictured in " + map), std::string::npos) << report;
        Picture picture = Load(map);
        ASSERT_EQ(picture.width, kScreenWidth);
        ASSERT_EQ(picture.height, kScreenHeight);
        ASSERT_EQ(picture.pixels.size(), static_cast<size_t>(kScreenWidth * kScreenHeight));

        // Pixels of one error share one colour; the legend and the target
        // marks cover the rest.
        panel::Calibration calibration = {};
        ASSERT_TRUE(panel::ParseCalibration(row.calibration, calibration));
        std::map<long, std::map<Colour, int>> coloursByError;  // error in thousandths of a pixel
        for (int y = 0; y < kScreenHeight; y++) {
            for (int x = 0; x < kScreenWidth; x++) {
                double error = panel::ErrorAt(panel::DefaultPanel(), calibration, {x, y});
                coloursByError[std::lround(error * 1000)][picture.At(x, y)]++;
            }
        }
        auto dominant = [](const std::map<Colour, int>& colours) {
            auto best = colours.begin();
            for (auto it = colours.begin(); it != colours.end(); ++it) {
                if (it->second > best->second) best = it;
            }
            return *best;
        };
        int matching = 0;
        for (const auto& group : coloursByError) matching += dominant(group.second).second;
        EXPECT_GE(matching, kScreenWidth * kScreenHeight * 9 / 10) << "pixels in the colour of their error";
        ASSERT_GE(coloursByError.size(), 2u);
        EXPECT_NE(dominant(coloursByError.begin()->second).first, dominant(coloursByError.rbegin()->second).first)
            << "the least and the largest error in one colour";

        // The ring just outside each white square's place is white.
        for (CalibrationStep step : {FirstTarget, SecondTarget}) {
            ScreenPoint target = TargetPoint(step, kDefaultMargin);
            int left = target.x - panel::kMarkerHalf - 1, top = target.y - panel::kMarkerHalf - 1;
            int side = panel::kMarkerSize + 2, white = 0;
            for (int i = 0; i < side; i++) {
                white += (picture.At(left + i, top) == 0xFFFFFF) + (picture.At(left + i, top + side - 1) == 0xFFFFFF) +
                         (picture.At(left, top + i) == 0xFFFFFF) + (picture.At(left + side - 1, top + i) == 0xFFFFFF);
            }
            EXPECT_EQ(white, 4 * side) << "target " << step << " not outlined";
        }
    }
    system(("rm -rf " + folder).c_str());
}

}  // namespace
