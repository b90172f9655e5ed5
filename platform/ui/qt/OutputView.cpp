#include "platform/ui/qt/OutputView.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

namespace ui::qt {

OutputView::OutputView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setTabChangesFocus(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (font().pointSizeF() > 0) mono.setPointSizeF(font().pointSizeF());
    setFont(mono);
    m_controlFormat.setForeground(palette().color(QPalette::PlaceholderText));
    m_controlFormat.setBackground(palette().color(QPalette::AlternateBase));
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kFlushIntervalMs);
    QObject::connect(&m_flushTimer, &QTimer::timeout, this, [this] { Flush(); });
}

bool OutputView::AtBottom() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void OutputView::Queue(const QString& decoded,
                       const std::vector<DeviceTextDecoder::Span>& controls) {
    size_t next = 0;         // the next control span of decoded
    qsizetype spanEnd = -1;  // where the span being copied ends in decoded
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        QChar ch = decoded[i];
        if (ch == QLatin1Char('\n')) {
            m_blockChars = 0;
        } else if (m_blockChars == kMaxBlockChars) {
            m_pending += QLatin1Char('\n');
            if (spanEnd > i) ++m_pendingControls.back().length;
            m_blockChars = 1;
        } else {
            ++m_blockChars;
        }
        if (next < controls.size() && controls[next].start == i) {
            m_pendingControls.push_back({m_pending.size(), controls[next].length});
            spanEnd = i + controls[next].length;
            ++next;
        }
        m_pending += ch;
    }
}

void OutputView::SetAll(const std::string& bytes) {
    m_flushTimer.stop();
    m_pending.clear();
    m_pendingControls.clear();
    m_decoder.Reset();
    m_blockChars = 0;
    clear();
    std::vector<DeviceTextDecoder::Span> controls;
    QString decoded = m_decoder.Decode(bytes.data(), bytes.size(), &controls);
    Queue(decoded, controls);
    Flush();
}

void OutputView::Append(const char* bytes, size_t count) {
    m_decoded.clear();
    m_decodedControls.clear();
    m_decoder.DecodeAppend(bytes, count, m_decoded, &m_decodedControls);
    Queue(m_decoded, m_decodedControls);
    if (!m_pending.isEmpty() && !m_flushTimer.isActive()) m_flushTimer.start();
}

void OutputView::Flush() {
    m_flushTimer.stop();
    if (m_pending.isEmpty()) return;
    bool follow = AtBottom();
    // A cursor of our own: the user's selection and caret stay where they are.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.beginEditBlock();
    const QTextCharFormat plain;
    qsizetype at = 0;
    for (const DeviceTextDecoder::Span& span : m_pendingControls) {
        if (span.start > at) end.insertText(m_pending.mid(at, span.start - at), plain);
        end.insertText(m_pending.mid(span.start, span.length), m_controlFormat);
        at = span.start + span.length;
    }
    if (at < m_pending.size()) end.insertText(m_pending.mid(at), plain);
    end.endEditBlock();
    m_pending.clear();
    m_pendingControls.clear();
    if (follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

}  // namespace ui::qt
