// FakeCommPorts: installs fake devices in place of the real ones for as long
// as it lives (platform::comm::SetDeviceFactory). Ports are named as the
// driver names them ("\\.\COM3"); a name that was not added is refused as
// no such port. The previous factory comes back at destruction.
//
//   fakecomm::FakeCommPorts ports;
//   auto com3 = ports.Add(3);
//   Win32ComLink port(2, 4096, 16384, 0);   // opens the fake COM3
//   com3->Receive("OK\r\n");
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/comm/CommDevice.h"
#include "tests/support/comm/FakeCommLine.h"

namespace fakecomm {

class FakeCommPorts {
public:
    FakeCommPorts();
    ~FakeCommPorts();
    FakeCommPorts(const FakeCommPorts&) = delete;
    FakeCommPorts& operator=(const FakeCommPorts&) = delete;

    // COM n (1 for COM1), or any name CreateFile may be given.
    std::shared_ptr<FakeCommLine> Add(int comNumber);
    std::shared_ptr<FakeCommLine> Add(const std::string& name);
    // Every name CreateFile was asked for, in order.
    std::vector<std::string> OpenRequests() const;

    static std::string NameOf(int comNumber);

private:
    std::unique_ptr<platform::comm::CommDevice> Create(const std::string& name);

    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<FakeCommLine>> m_lines;
    std::vector<std::string> m_requests;
    platform::comm::DeviceFactory m_previous;
};

}  // namespace fakecomm
