// The wizard's words for what stands between the user and a working port:
// an adapter plugged in without a port (the braille daemon took it, no
// driver has it, a program claimed it over USB, or on Windows its driver is
// missing or failed), ModemManager about to probe the port, another program
// opening the port during the flash, and a line that seems to run at the
// wrong speed. The serial layer finds the facts; every front end (the port
// page, --list-ports, the log) shows these texts as they are.
#pragma once

#include <cstdint>
#include <string>

#include "platform/comm/OpenFailure.h"
#include "platform/comm/PortDiagnostics.h"
#include "platform/comm/PortNames.h"
#include "platform/comm/PortWatch.h"

class PortAdvice {
public:
    // How long after a port appears ModemManager is given to finish probing
    // it before the wizard opens it: its probe sends AT commands for a few
    // seconds.
    static constexpr int64_t kModemManagerSettleMs = 5000;

    // "USB 1a86:7523 (CH340)": the adapter in a few words.
    static std::string AdapterLabel(const platform::comm::StrandedAdapter& adapter);
    // Why the adapter has no port, in a few words (--list-ports' state).
    static std::string StrandedReason(const platform::comm::StrandedAdapter& adapter);
    // The whole explanation with what to do about it.
    static std::string StrandedText(const platform::comm::StrandedAdapter& adapter);

    // Empty when ModemManager leaves COM n alone.
    static std::string ModemManagerText(int port, const std::string& device,
                                        const platform::comm::ModemManagerWatch& watch);
    // The log header's line about ModemManager and the port (empty where
    // there is none, as on Windows).
    static std::string ModemManagerLogLine(int port, const std::string& device,
                                           const platform::comm::ModemManagerWatch& watch);
    // For the open port of this run (the run record's), read now: what a log
    // header adds where ModemManager runs, "ModemManager:  ...\n", else nothing.
    static std::string ModemManagerLogLineForOpenPort();
    // How long to wait before opening the port (0: at once).
    static int64_t SettleWaitMs(const platform::comm::ModemManagerWatch& watch);
    static std::string SettleText(int port, int64_t waitMs);

    // Said at once when another program opens the port during the flash.
    static std::string OpenedDuringFlash(int port, const std::string& device,
                                         const platform::comm::PortWatch::Opener& opener);
    // The end's repetition of it.
    static std::string OpenedDuringFlashEnd(int port,
                                            const platform::comm::PortWatch::Opener& opener);

    // Why a port cannot be opened, in a few words ("in use by minicom
    // (process 42)", "permission denied (group dialout)"); empty when it can.
    static std::string OpenFailureReason(const platform::comm::OpenFailure& why);

    // The line may run at the wrong speed: which one to try instead.
    static std::string WrongSpeedText(int speed, bool framingErrors);

    // A udev rule for the adapter behind COM n: leaves it to the wizard
    // (ID_MM_DEVICE_IGNORE), names it /dev/velkor-n and gives it the dialout
    // group; with where to put it and how to reload udev. False (and *why)
    // when the port is no USB adapter whose ids can be matched.
    static bool UdevRule(const platform::comm::PortInfo& port, std::string* text, std::string* why);
};
