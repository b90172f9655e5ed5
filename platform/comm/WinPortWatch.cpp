// Windows opens serial ports exclusively for everyone: no other program can
// open the port while the flash holds it, so there is nothing to watch.
#include "platform/comm/PortWatch.h"

namespace platform::comm {

PortWatch::~PortWatch() { Stop(); }

bool PortWatch::Start(const std::string& /*devicePath*/, std::function<void()> /*notify*/,
                      const PortEnvironment& /*env*/) {
    return false;
}

void PortWatch::Stop() {}

std::vector<PortWatch::Opener> PortWatch::TakeNews() { return {}; }

std::vector<PortWatch::Opener> PortWatch::Seen() const { return {}; }

void PortWatch::Run(std::string /*devicePath*/, std::string /*procDir*/) {}

void PortWatch::Look(const std::string& /*devicePath*/, const std::string& /*procDir*/,
                     bool /*lastTry*/, bool* /*found*/) {}

}  // namespace platform::comm
