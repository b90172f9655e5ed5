// The options of velkor-tnc-sim, read from its command line.
#pragma once

#include <string>
#include <vector>

#include "sim/DeviceOptions.h"

namespace velkor::sim {

class CommandLine {
public:
    enum class Result { kRun, kHelp, kVersion, kError };

    Result Parse(const std::vector<std::string>& args);  // without the program name

    const DeviceOptions& GetOptions() const { return m_options; }
    bool Verbose() const { return m_verbose; }
    const std::string& Error() const { return m_error; }

    static std::string Usage();

private:
    DeviceOptions m_options;
    bool m_verbose = false;
    std::string m_error;
};

}  // namespace velkor::sim
