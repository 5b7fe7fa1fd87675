// The program's touch device as the panel sees it: the writing end of the
// FIFO, fed the driver's records.
#pragma once

#include <cstdint>
#include <string>

#include "../panel_model.h"

// Opening a FIFO for writing waits for its reader, the program; then the
// panel waits until the program is ready (tools/driver_ready.h), so that no
// press lands in what it drops at start-up. False (and said) when the device
// cannot be opened.
bool OpenDevice(const std::string& path);

// Before a press, as a user: a pen-up record, then a wait until the program
// has read it (it has drawn the target the press is for), then kUserPauseMs
// (tools/driver_ready.h). The panel ends (status 0) if the program has gone.
void WaitAsAUser();

// One record. When the program has closed its device the run is over, and
// the panel ends (status 0).
void WriteRecord(int16_t status, panel::Reading raw);

// The reading end is closed: the program has ended.
bool DeviceClosed();

void CloseDevice();
