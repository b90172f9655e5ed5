// Does the line look as if it ran at the wrong speed? At a speed other than
// the device's, a UART receives each character as a few random bits: bytes
// with the high bit set, control characters and NULs (the framing errors
// the driver hands over as 0), where the VELKOR only ever sends text. So
// once enough bytes have arrived, mostly not text means the wrong speed, as
// do framing errors the port reports.
#pragma once

#include <cstdint>

class SpeedCheck {
public:
    // Fewer bytes than this say nothing: a switched-on device's first byte
    // can be a glitch at any speed.
    static constexpr int64_t kEnoughBytes = 16;

    void Feed(const uint8_t* bytes, int32_t count);
    void FramingErrors() { m_framingErrors = true; }
    void Reset();

    bool SawFramingErrors() const { return m_framingErrors; }
    bool LooksWrong() const;
    int64_t Bytes() const { return m_bytes; }
    int64_t NotText() const { return m_notText; }

private:
    int64_t m_bytes = 0;
    int64_t m_notText = 0;
    bool m_framingErrors = false;
};
