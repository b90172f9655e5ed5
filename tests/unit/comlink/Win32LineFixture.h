// The fixture the Win32ComLink line tests share: a port opened on the fake
// device, with the calls its opening made cleared away.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "tests/support/comm/FakeCommPorts.h"

// Named, not anonymous: the suite's tests live in more than one file and
// share this one fixture type.
namespace win32line {

using namespace platform::comm;

class Win32LineTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = std::make_unique<Win32ComLink>(0, 4096, 16384, 0);
        ASSERT_EQ(port->TakeError(), 0);
        line->ClearCalls();
    }
    const DCB& Record() { return *port->ConfigRecord(); }
    int Sends() { return line->CountOf("SetCommState"); }

    fakecomm::FakeCommPorts ports;
    std::shared_ptr<fakecomm::FakeCommLine> line = ports.Add(1);
    std::unique_ptr<Win32ComLink> port;
};

}  // namespace win32line
