// Where a session log may go, decided in one place for --log, the output
// box's "Save log..." and the file page: a log is text about the session,
// and no name may turn it into something else.
//
//  - Never over the firmware file, by whatever name reaches it (a link, a
//    second hard link): a slip of the keyboard in "--file fw.bin --log
//    fw.bin" would replace the image with the log.
//  - Never into a serial port or terminal: the log would be sent down the
//    line, to the VELKOR itself when it is its port.
//  - Never onto a disk (a block device), into a socket or a folder, or into a
//    folder that is not there.
// A FIFO and any other device (/dev/null) take the log as they are; "-" is
// standard output. Nothing is opened to decide (see platform::FileFacts):
// whether a FIFO has a reader, or a folder can be written, is for whoever
// opens the target to find out.
#pragma once

#include <string>

class LogTarget {
public:
    // Why `name` cannot take a session log, as a sentence about it ("it is
    // a folder: ..."), or empty when it can. `firmware` is the run's
    // firmware file (empty: none yet); every file the file page has opened
    // in this run counts as one too.
    static std::string Refusal(const std::string& name, const std::string& firmware);
    // The file page opened `name` as the firmware (interface thread).
    static void NoteFirmware(const std::string& name);
    // Save log's check: the firmware file is the one of the session shown.
    static std::string SaveRefusal(const std::string& name);
    // Whether two names reach the same file; false when either is not there.
    static bool SameFile(const std::string& a, const std::string& b);
    // The window layer's Save log asks SaveRefusal before it writes.
    static void InstallSaveCheck();
};
