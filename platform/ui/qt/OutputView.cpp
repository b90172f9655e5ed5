#include "platform/ui/qt/OutputView.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace ui::qt {

OutputView::OutputView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setTabChangesFocus(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(font().pointSizeF() > 0 ? font().pointSizeF() : mono.pointSizeF());
    setFont(mono);
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kFlushIntervalMs);
    QObject::connect(&m_flushTimer, &QTimer::timeout, this, [this] { Flush(); });
}

bool OutputView::AtBottom() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

QString OutputView::Blocks(const QString& decoded) {
    QString out;
    out.reserve(decoded.size());
    for (QChar ch : decoded) {
        if (ch == QLatin1Char('\n')) {
            m_blockChars = 0;
        } else if (m_blockChars == kMaxBlockChars) {
            out += QLatin1Char('\n');
            m_blockChars = 1;
        } else {
            ++m_blockChars;
        }
        out += ch;
    }
    return out;
}

void OutputView::SetAll(const std::string& bytes) {
    m_flushTimer.stop();
    m_pending.clear();
    m_decoder.Reset();
    m_blockChars = 0;
    bool follow = AtBottom();
    setPlainText(Blocks(m_decoder.Decode(bytes.data(), bytes.size())));
    if (follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void OutputView::Append(const char* bytes, size_t count) {
    m_pending += Blocks(m_decoder.Decode(bytes, count));
    if (!m_pending.isEmpty() && !m_flushTimer.isActive()) m_flushTimer.start();
}

void OutputView::Flush() {
    m_flushTimer.stop();
    if (m_pending.isEmpty()) return;
    bool follow = AtBottom();
    // A cursor of our own: the user's selection and caret stay where they are.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(m_pending);
    m_pending.clear();
    if (follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

}  // namespace ui::qt
