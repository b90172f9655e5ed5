// The one call of the device layer that differs by platform: opening a real
// device by the name CreateFile was given. PosixCommDevice.cpp and
// WinCommDevice.cpp each define it; CMake builds one of them.
#pragma once

#include <memory>
#include <string>

#include "platform/comm/CommDevice.h"

namespace platform::comm {

// Null with GetLastError() set, as CreateFile describes.
std::unique_ptr<CommDevice> OpenSystemDevice(const std::string& name);

}  // namespace platform::comm
