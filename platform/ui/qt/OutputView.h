// The read-only multi-line edit box: the device's output. Text arrives a byte
// at a time in the worst case (one EM_REPLACESEL per received byte), so
// appended bytes are decoded at once but drawn in batches, a few dozen times
// a second at most; the document only ever grows at its end. The view
// follows the newest output unless the user has scrolled up to read, and
// follows again once they scroll back to the bottom. Stand-ins for control
// characters (see DeviceTextDecoder) are drawn in a format of their own, so
// a BEL and a "^G" that the device really sent look different.
//
// A device may send a flood with no line break at all. A text block is laid
// out whole at every change, so one endless line would make each batch cost
// more than the last (minutes of CPU for a mebibyte); the view therefore
// starts a new block after kMaxBlockChars characters without a break. That
// only changes where the view wraps: the model keeps the bytes exactly as
// received, and anything that saves or copies the log takes them from there.
#pragma once

#include <QPlainTextEdit>
#include <QTextCharFormat>
#include <QTimer>
#include <string>
#include <vector>

#include "platform/ui/qt/DeviceTextDecoder.h"

namespace ui::qt {

class OutputView : public QPlainTextEdit {
public:
    static constexpr int kFlushIntervalMs = 40;
    static constexpr int kMaxBlockChars = 1024;

    explicit OutputView(QWidget* parent);

    // The whole text changed (SetWindowText, or an edit not at the end).
    void SetAll(const std::string& bytes);
    // Bytes were added at the end; drawn at the next batch.
    void Append(const char* bytes, size_t count);
    // Draws the waiting bytes now.
    void Flush();
    bool HasPending() const { return !m_pending.isEmpty(); }
    // The format of the control-character stand-ins.
    const QTextCharFormat& ControlFormat() const { return m_controlFormat; }

private:
    bool AtBottom() const;
    // Queues decoded text, breaking blocks after kMaxBlockChars characters
    // of one line and keeping the stand-in spans in step.
    void Queue(const QString& decoded, const std::vector<DeviceTextDecoder::Span>& controls);

    DeviceTextDecoder m_decoder;
    QString m_decoded;  // scratch, kept for its capacity
    std::vector<DeviceTextDecoder::Span> m_decodedControls;
    QString m_pending;
    std::vector<DeviceTextDecoder::Span> m_pendingControls;
    int m_blockChars = 0;  // characters in the document's last block
    QTextCharFormat m_controlFormat;
    QTimer m_flushTimer;
};

}  // namespace ui::qt
