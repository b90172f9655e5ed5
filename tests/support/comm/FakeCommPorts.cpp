/*
 * Routes device opens to fake lines while the object lives. The constructor swaps in a factory
 * that calls Create, which looks the name up among the lines given to Add, and the destructor puts
 * the old factory back.
 */
#include "tests/support/comm/FakeCommPorts.h"

#include "tests/support/comm/FakeCommDevice.h"

namespace fakecomm {

using namespace platform::comm;

FakeCommPorts::FakeCommPorts() {
    // The factory holds this, so the object must outlive every open made through it.
    m_previous = SetDeviceFactory([this](const std::string& name) { return Create(name); });
}

FakeCommPorts::~FakeCommPorts() { SetDeviceFactory(std::move(m_previous)); }

std::string FakeCommPorts::NameOf(int comNumber) {
    return "\\\\.\\COM" + std::to_string(comNumber);
}

std::shared_ptr<FakeCommLine> FakeCommPorts::Add(int comNumber) { return Add(NameOf(comNumber)); }

std::shared_ptr<FakeCommLine> FakeCommPorts::Add(const std::string& name) {
    std::lock_guard lock(m_mutex);
    auto line = std::make_shared<FakeCommLine>();
    // Adding a name again replaces its line for later opens; holders of the old pointer keep the
    // old line.
    m_lines[name] = line;
    return line;
}

std::vector<std::string> FakeCommPorts::OpenRequests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::unique_ptr<CommDevice> FakeCommPorts::Create(const std::string& name) {
    std::shared_ptr<FakeCommLine> line;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(name);
        const auto it = m_lines.find(name);
        if (it != m_lines.end()) line = it->second;
    }
    if (!line) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    {
        std::lock_guard lock(line->m_mutex);
        // Logged before the refusal check, so a refused open also counts as a CreateFile call.
        line->Record("CreateFile");
        if (line->m_refuseOpen != 0) {
            if (line->m_refuseOpenCause.code == line->m_refuseOpen)
                SetLastCommError(line->m_refuseOpenCause);
            else
                SetLastError(line->m_refuseOpen);
            return nullptr;
        }
    }
    return std::make_unique<FakeCommDevice>(line);
}

}  // namespace fakecomm
