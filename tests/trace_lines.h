// The trace lines the program writes, as the bytes expected on standard
// output. The Korean words are EUC-KR: "는" B4 C2, "값은" B0 AA C0 BA, "은" C0 BA.
#pragma once

#include <string>

// draw는 TRUE
inline const std::string kDraw = "draw\xB4\xC2 TRUE\n";
// draw는 TRUE   calibration=1
inline const std::string kDrawFirst = "draw\xB4\xC2 TRUE   calibration=1\n";
// draw는 TRUE   calibration=2
inline const std::string kDrawSecond = "draw\xB4\xC2 TRUE   calibration=2\n";
// draw는 TRUE   calibration=default
inline const std::string kDrawDefault = "draw\xB4\xC2 TRUE   calibration=default\n";
inline const std::string kDown = "touch down\n";
// touch down calibration 값은 0
inline const std::string kDownMapping = "touch down calibration \xB0\xAA\xC0\xBA 0\n";
// touch down calibration 값은 1
inline const std::string kDownFirst = "touch down calibration \xB0\xAA\xC0\xBA 1\n";
// touch down calibration 값은 2
inline const std::string kDownSecond = "touch down calibration \xB0\xAA\xC0\xBA 2\n";
// next_calibration 은 TRUE
inline const std::string kLift = "next_calibration \xC0\xBA TRUE\n";
// next_calibration 은 TRUE calibration 값은 1
inline const std::string kLiftFirst = "next_calibration \xC0\xBA TRUE calibration \xB0\xAA\xC0\xBA 1\n";
// next_calibration 은 TRUE calibration 값은 2
inline const std::string kLiftSecond = "next_calibration \xC0\xBA TRUE calibration \xB0\xAA\xC0\xBA 2\n";
