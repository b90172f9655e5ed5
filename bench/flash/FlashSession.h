// One firmware update from the first page to the last: the simulated VELKOR
// on a pseudo-terminal as COM1, the wizard under the test front end, and a
// user who presses Next, switches the device on when asked and Finish at the
// end. Measures what the session cost and how it was paced.
#pragma once

#include <string>

struct SessionFigures {
    bool ok = false;
    std::string failure;
    double wallSeconds = 0;
    double cpuSeconds = 0;        // the whole process
    double deviceCpuSeconds = 0;  // of that, the simulated device's thread
    int pieces = 0;
    double uploadSeconds = 0;  // "Uploading Flash Bios" to the end of the last piece's wait
    // From the write that hands the last byte of "JUMPER" to the host to
    // the status text's change.
    double jumperToStatusMs = 0;
};

// How the simulated line runs.
struct SessionLine {
    int baud = 19200;
    std::string model = "usb";  // a line model of the simulator
    bool paced = true;
    bool watchPort = true;  // the flash page's port watch
};

class FlashSession {
public:
    // clockFactor 1 is real time; more makes the wizard's waits shorter (and
    // the line's times with them).
    FlashSession(int imageBytes, double clockFactor, SessionLine line);
    SessionFigures Run();

private:
    int m_imageBytes;
    double m_clockFactor;
    SessionLine m_line;
};
