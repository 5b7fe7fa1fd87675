// Simulated touch panel: turns points of the screen into the readings of a
// resistive panel (tools/panel_model.h) and writes them as the driver's
// records into the device FIFO, the way tools/simdriver does.
//
//   simpanel DEVICE [options]            a scripted stylus presses both targets
//   simpanel DEVICE --by-hand [options]  the mouse over the program's window is the stylus
//   simpanel --report FILE [options]     how well a stored calibration fits this panel
//
// Opening a FIFO for writing waits for the reader, so a run starts when the
// program opens its device. The options are listed by --help
// (simpanel/options.cpp); each part of a run has its file in simpanel/.
#include <csignal>

#include "simpanel/by_hand.h"
#include "simpanel/device.h"
#include "simpanel/options.h"
#include "simpanel/progress.h"
#include "simpanel/report.h"
#include "simpanel/scripted_stylus.h"

int main(int argc, char** argv) {
    Options options = ParseOptions(argc, argv);
    if (!options.report.empty()) return Report(options);
    OpenProgress(options.progress);
    signal(SIGPIPE, SIG_IGN);  // a closed device is seen as a failed write
    Say("%s", DescribePanel(options).c_str());
    if (!OpenDevice(options.device)) return 1;
    int status = options.byHand ? RunByHand(options) : RunScripted(options);
    CloseDevice();
    return status;
}
