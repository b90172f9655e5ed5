// Everything one run of the wizard learns and decides, from the port page to
// the end: what the command line asked for, the port as it was opened, the
// firmware image the file page accepted, the session record, how the last
// attempt ended and the outcome, and the flash page's line watch while it
// runs.
//
// Principles of operation:
//  - The wizard sheet makes one record when it is made, and g_run names it;
//    a second run of the wizard in the same process gets a new one, so
//    nothing an earlier run learnt (a port, a file, an end) carries over.
//  - After the sheet closes the application keeps the record: the exit
//    status and the --log file are made from it once the front end is gone.
//  - Interface thread only, like the pages that fill it in.
#pragma once

#include "pages/FirmwareImage.h"
#include "pages/RunPort.h"
#include "pages/SessionRecord.h"
#include "state/FlashEnd.h"
#include "state/FlashOutcome.h"
#include "state/RunOptions.h"

class FlashLineWatch;

class RunRecord {
public:
    explicit RunRecord(RunOptions runOptions = {});
    // A record that goes is no longer the run's: g_run forgets it.
    ~RunRecord();
    RunRecord(const RunRecord&) = delete;
    RunRecord& operator=(const RunRecord&) = delete;

    RunOptions options;  // set once, before the first page shows
    RunPort port;        // the port the later pages use; empty until one opens
    // The port page left the port to the search ("Find the VELKOR").
    bool findThePort = false;
    FirmwareImage image;
    SessionRecord session;  // its header reads the digest from `image`
    FlashEnd end;
    FlashOutcome outcome = FlashOutcome::kNotStarted;
    // The flash procedure's watch while it runs, else null.
    FlashLineWatch* lineWatch = nullptr;
};
