// The read-only multi-line edit box: the device's output. Text arrives a byte
// at a time in the worst case (one EM_REPLACESEL per received byte), so
// appended bytes are decoded at once but drawn in batches, a few dozen times
// a second at most; the document only ever grows at its end. The view
// follows the newest output unless the user has scrolled up to read, and
// follows again once they scroll back to the bottom.
#pragma once

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>
#include <string>

#include "platform/ui/qt/DeviceTextDecoder.h"

namespace ui::qt {

class OutputView : public QPlainTextEdit {
public:
    static constexpr int kFlushIntervalMs = 40;

    explicit OutputView(QWidget* parent);

    // The whole text changed (SetWindowText, or an edit not at the end).
    void SetAll(const std::string& bytes);
    // Bytes were added at the end; drawn at the next batch.
    void Append(const char* bytes, size_t count);
    // Draws the waiting bytes now.
    void Flush();
    bool HasPending() const { return !m_pending.isEmpty(); }

private:
    bool AtBottom() const;

    DeviceTextDecoder m_decoder;
    QString m_pending;
    QTimer m_flushTimer;
};

}  // namespace ui::qt
