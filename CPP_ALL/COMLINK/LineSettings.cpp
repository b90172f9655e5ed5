/*
 * Sends a port's line parameters as one set and restores the earlier ones when the guard ends.
 * Constructor, destructor and setters write the current members first and then go through Apply,
 * the one place here that calls the port's SetLineParams.
 */
#include "CPP_ALL/COMLINK/LineSettings.h"

#include "CPP_ALL/COMLINK/ComLink.h"
#include "CPP_ALL/COMLINK/SerialChannel.h"

LineSettings::LineSettings(SerialChannel* channel)
    : m_baud(1200),
      m_parity('N'),
      m_dataBits(8),
      m_stopBits(1),
      m_savedBaud(1200),
      m_savedParity('N'),
      m_savedDataBits(8),
      m_savedStopBits(1),
      m_port(nullptr) {
    if (!channel) return;
    m_port = channel->Port();
    if (!m_port) return;
    // Must come before Apply, which overwrites the port's parameters; afterwards the earlier
    // values could no longer be fetched.
    m_port->GetLineParams(&m_savedBaud, &m_savedParity, &m_savedDataBits, &m_savedStopBits);
    // The starting set goes to the port at once; a refusal stays pending there.
    Apply();
}

LineSettings::~LineSettings() {
    if (!m_port) return;
    // Apply sends only the current set, so the saved one is copied there first.
    m_baud = m_savedBaud;
    m_parity = m_savedParity;
    m_dataBits = m_savedDataBits;
    m_stopBits = m_savedStopBits;
    Apply();
}

int LineSettings::Apply() {
    if (!m_port) return CL_FAILED;
    return m_port->SetLineParams(m_baud, m_parity, m_dataBits, m_stopBits) < 0 ? CL_FAILED : 0;
}

int LineSettings::Set(int32_t baud, char parity, int32_t dataBits, int32_t stopBits) {
    m_baud = baud;
    m_parity = parity;
    m_dataBits = dataBits;
    m_stopBits = stopBits;
    return Apply();
}

int LineSettings::SetBaud(int32_t baud) {
    const int32_t previous = m_baud;
    m_baud = baud;
    const int r = Apply();
    if (r < 0) {
        // Without this, a later SetDataBits or SetParity would send the refused baud again along
        // with its own value.
        m_baud = previous;
        return r;
    }
    return 0;
}

int LineSettings::SetDataBits(int32_t dataBits) {
    const int32_t previous = m_dataBits;
    m_dataBits = dataBits;
    const int r = Apply();
    if (r < 0) {
        m_dataBits = previous;
        return r;
    }
    return 0;
}

uint8_t LineSettings::SetParity(char parity) {
    const char previous = m_parity;
    m_parity = parity;
    if (Apply() < 0) {
        m_parity = previous;
        return 0xFF;
    }
    return 0;
}
