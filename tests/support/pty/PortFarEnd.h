// The far end of a serial port the wizard may listen on: a pseudo-terminal
// whose slave is published as COM n (a link comN in the port folder), with
// the test on the master side.
//
//  - kSilent says nothing; kChatter sends lines of random lower-case words
//    every few milliseconds (never "N)" or "FILE"), as a GPS or a terminal
//    session would; kGarble sends what a UART at the wrong speed receives
//    (bytes with the high bit set, control bytes, NULs); kHeld is held by
//    another program: a child process that
//    has the slave open with its lock taken (as a second wizard or a
//    terminal program holds a port), which runs `sleep`.
//  - The far end keeps its own slave descriptor open, so the port closing is
//    no hang-up for it, and never sets the master's attributes: tcgetattr
//    there shows the line as the port side left it.
//  - What the port side wrote is read off the master at any time
//    (Received()), and the line's settings compared with those it had when
//    it was made (Settings(), SettingsAtStart()).
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <string>
#include <thread>

class PortFarEnd {
public:
    enum class Kind { kSilent, kChatter, kGarble, kHeld };

    // The line's settings, field by field (speeds included).
    struct Line {
        tcflag_t iflag = 0, oflag = 0, cflag = 0, lflag = 0;
        cc_t cc[NCCS] = {};
        speed_t ispeed = 0, ospeed = 0;
        bool operator==(const Line& other) const;
        std::string Describe() const;
    };

    PortFarEnd(Kind kind, int com, const std::string& portDir);
    ~PortFarEnd();
    PortFarEnd(const PortFarEnd&) = delete;
    PortFarEnd& operator=(const PortFarEnd&) = delete;

    Kind GetKind() const { return m_kind; }
    int Com() const { return m_com; }
    const std::string& SlavePath() const { return m_slavePath; }
    pid_t HolderPid() const { return m_holder; }
    // Everything the port side wrote so far.
    std::string Received();
    Line Settings() const;
    const Line& SettingsAtStart() const { return m_start; }
    // Stops the chatter (the line goes quiet).
    void Hush();

private:
    void Chatter();

    Kind m_kind;
    int m_com;
    int m_master = -1;
    int m_keepSlave = -1;
    std::string m_slavePath;
    std::string m_link;
    std::string m_received;
    Line m_start;
    pid_t m_holder = -1;
    std::atomic<bool> m_hush{false};
    std::thread m_chatter;
};
