/*
 * Shows the device's output in a read-only box and copies or saves the log. Bytes pass from Append
 * through the decoder and Queue into m_pending, and Flush moves them into the document when the
 * timer fires or too much waits. SetAll takes the same path after emptying everything. The
 * counters Queue keeps describe the document as the next Flush will leave it, so they are reset
 * together with the text. "Copy all" and "Save log" bypass the document and run logSource, which
 * feeds the log to a sink piece by piece.
 */
#include "platform/ui/qt/OutputView.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "platform/ui/Control.h"

namespace ui::qt {

OutputView::OutputView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setTabChangesFocus(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A font sized in pixels reports a point size of -1; the fixed font then keeps its own size.
    if (font().pointSizeF() > 0) mono.setPointSizeF(font().pointSizeF());
    setFont(mono);
    m_controlFormat.setForeground(palette().color(QPalette::PlaceholderText));
    m_controlFormat.setBackground(palette().color(QPalette::AlternateBase));
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kFlushIntervalMs);
    QObject::connect(&m_flushTimer, &QTimer::timeout, this, [this] { Flush(); });
    // The box keeps a tail: a device that talks for an hour must not fill
    // the memory with lines nobody scrolls back to (the log keeps them all).
    setMaximumBlockCount(kMaxBlocks);
    m_scrolledNote = new QLabel(this);
    m_scrolledNote->setObjectName(QStringLiteral("vfScrolledOutNote"));
    m_scrolledNote->setAutoFillBackground(true);
    m_scrolledNote->setBackgroundRole(QPalette::AlternateBase);
    m_scrolledNote->hide();
}

qsizetype OutputView::ScrolledOutLines() const {
    // An empty document already has one block, hence the 1. With 5000 breaks added the text has
    // 5001 blocks, the document keeps 5000, and one line is gone.
    return std::max<qsizetype>(0, m_blocksAdded + 1 - document()->blockCount());
}

void OutputView::ShowScrolledNote() {
    const qsizetype gone = ScrolledOutLines();
    if (gone == 0) {
        if (m_scrolledNote->isVisible()) {
            m_scrolledNote->hide();
            setViewportMargins(0, 0, 0, 0);
        }
        return;
    }
    m_scrolledNote->setText(
        QStringLiteral("%1 earlier lines scrolled out of this box; Save log keeps all of the "
                       "output.")
            .arg(gone));
    if (!m_scrolledNote->isVisible()) {
        const int height = m_scrolledNote->sizeHint().height();
        setViewportMargins(0, height, 0, 0);
        m_scrolledNote->show();
    }
    PlaceScrolledNote();
}

void OutputView::PlaceScrolledNote() {
    // The note lies in the strip that the viewport margin leaves free, so it is placed in the
    // frame's contents rectangle and not in the viewport.
    const QRect area = contentsRect();
    m_scrolledNote->setGeometry(area.left(), area.top(), area.width(),
                                m_scrolledNote->sizeHint().height());
}

void OutputView::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    if (m_scrolledNote->isVisible()) PlaceScrolledNote();
}

bool OutputView::AtBottom() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void OutputView::Queue(const std::string& decoded,
                       const std::vector<ui::DeviceText::Span>& controls) {
    // Characters are copied one at a time, since a forced break shifts everything after it: the
    // positions of the spans are therefore taken from m_pending and not from decoded.
    size_t next = 0;     // the next control span of decoded
    size_t spanEnd = 0;  // where the span being copied ends in decoded
    for (size_t i = 0; i < decoded.size(); ++i) {
        const QChar ch(static_cast<unsigned char>(decoded[i]));
        if (ch == QLatin1Char('\n')) {
            m_blockChars = 0;
            ++m_blocksAdded;
        } else if (m_blockChars == kMaxBlockChars) {
            // The 1025th character of a line gets a break in front of it and is the first of the
            // new block, so m_blockChars restarts at 1 and not 0.
            m_pending += QLatin1Char('\n');
            ++m_blocksAdded;
            if (spanEnd > i) ++m_pendingControls.back().length;
            m_blockChars = 1;
        } else {
            ++m_blockChars;
        }
        if (next < controls.size() && controls[next].start == i) {
            m_pendingControls.push_back(
                {static_cast<size_t>(m_pending.size()), controls[next].length});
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
    // The decoder carries state from one call to the next, so it starts afresh; otherwise bytes of
    // the old text could affect how the new text is read.
    m_decoder.Reset();
    m_blockChars = 0;
    m_blocksAdded = 0;
    clear();
    m_decoded.clear();
    m_decodedControls.clear();
    m_decoder.DecodeAppend(bytes, m_decoded, &m_decodedControls);
    Queue(m_decoded, m_decodedControls);
    Flush();
}

void OutputView::Append(const char* bytes, size_t count) {
    m_decoded.clear();
    m_decodedControls.clear();
    m_decoder.DecodeAppend(std::string_view(bytes, count), m_decoded, &m_decodedControls);
    Queue(m_decoded, m_decodedControls);
    if (m_pending.size() >= kMaxPendingChars) {
        Flush();
        return;
    }
    // A running timer is left alone. Restarting it at every byte would put the drawing off for as
    // long as bytes keep coming within 40 ms of each other.
    if (!m_pending.isEmpty() && !m_flushTimer.isActive()) m_flushTimer.start();
}

void OutputView::Flush() {
    m_flushTimer.stop();
    if (m_pending.isEmpty()) return;
    // Asked before the insertion, because new lines raise the scroll bar's maximum and a view that
    // was at the bottom would no longer look so.
    bool follow = AtBottom();
    // A cursor of our own: the user's selection and caret stay where they are.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.beginEditBlock();
    const QTextCharFormat plain;
    qsizetype at = 0;
    for (const ui::DeviceText::Span& span : m_pendingControls) {
        const auto start = static_cast<qsizetype>(span.start);
        const auto length = static_cast<qsizetype>(span.length);
        if (start > at) end.insertText(m_pending.mid(at, start - at), plain);
        end.insertText(m_pending.mid(start, length), m_controlFormat);
        at = start + length;
    }
    if (at < m_pending.size()) end.insertText(m_pending.mid(at), plain);
    end.endEditBlock();
    m_pending.clear();
    m_pendingControls.clear();
    if (follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    // Only now do m_blocksAdded and the document's block count cover the same breaks.
    ShowScrolledNote();
}

QString OutputView::LogText() const {
    // The header is ASCII and UTF-8 in visible form: the decoder shows it as
    // it is, and the device's bytes with their stand-ins.
    ui::DeviceText decoder;
    std::string text;
    if (logSource)
        logSource([&](const char* bytes, size_t count) {
            // One decoder serves all the pieces, so its state carries over from each to the next.
            // It is a local one, as m_decoder belongs to the live output.
            decoder.DecodeAppend(std::string_view(bytes, count), text);
            return true;
        });
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QByteArray OutputView::LogBytes() const {
    QByteArray bytes;
    if (logSource)
        logSource([&](const char* piece, size_t count) {
            bytes.append(piece, static_cast<qsizetype>(count));
            return true;
        });
    return bytes;
}

void OutputView::CopyAll() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(LogText());
}

QString OutputView::DefaultLogPath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty() || !QDir(dir).exists()) dir = QDir::homePath();
    // The stamp has no colons, which Windows does not allow in file names, and names made this way
    // sort by time.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    return QDir(dir).filePath(QStringLiteral("velkor-flash-%1.log").arg(stamp));
}

bool OutputView::SaveLogTo(const QString& path, QString* error) const {
    if (const std::string refusal = Control::LogTargetRefusal(path.toStdString());
        !refusal.empty()) {
        if (error) {
            *error = QString::fromStdString(refusal);
            if (!error->isEmpty()) (*error)[0] = error->at(0).toUpper();
        }
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in place of the target in commit(). After a
    // short write commit() is skipped, and a file already there stays as it was. Without a
    // logSource an empty log is saved.
    QSaveFile file(path);
    const bool written =
        file.open(QIODevice::WriteOnly) &&
        (!logSource || logSource([&file](const char* bytes, size_t count) {
            return file.write(bytes, static_cast<qint64>(count)) == static_cast<qint64>(count);
        }));
    if (!written || !file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

void OutputView::SaveLog() {
    // One dialog at a time. It deletes itself when closed, and m_saveDialog, a QPointer, turns
    // null with it.
    if (m_saveDialog) {
        m_saveDialog->raise();
        m_saveDialog->activateWindow();
        return;
    }
    auto* dialog = new QFileDialog(window(), QStringLiteral("Save log"));
    dialog->setObjectName(QStringLiteral("vfSaveLogDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QStringLiteral("log"));
    dialog->setNameFilters(
        {QStringLiteral("Log files (*.log *.txt)"), QStringLiteral("All files (*)")});
    dialog->selectFile(DefaultLogPath());
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        QString error;
        if (SaveLogTo(path, &error)) return;
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Save log"),
                                    QStringLiteral("The log could not be saved to %1:\n%2")
                                        .arg(QDir::toNativeSeparators(path), error),
                                    QMessageBox::Ok, window());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    // The keyboard comes back to the box, whatever the window system does
    // with the activation.
    QObject::connect(dialog, &QDialog::finished, this, [this] {
        if (QWidget* top = window()) top->activateWindow();
        setFocus(Qt::OtherFocusReason);
    });
    m_saveDialog = dialog;
    // open(), not exec(): a loop of Qt's own here would stop the flash
    // procedure, which runs further up this thread's stack.
    dialog->open();
}

QMenu* OutputView::BuildContextMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("vfOutputMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* copySelection = menu->addAction(QStringLiteral("&Copy"), this, [this] { copy(); });
    copySelection->setEnabled(textCursor().hasSelection());
    menu->addAction(QStringLiteral("Select A&ll"), this, [this] { selectAll(); });
    menu->addSeparator();
    QAction* copyAll = menu->addAction(QStringLiteral("Copy &all"), this, [this] { CopyAll(); });
    copyAll->setObjectName(QStringLiteral("vfCopyAll"));
    QAction* save = menu->addAction(QStringLiteral("&Save log..."), this, [this] { SaveLog(); });
    save->setObjectName(QStringLiteral("vfSaveLog"));
    return menu;
}

void OutputView::PopupMenu(const QPoint& globalPos) {
    // A request made while the menu is still up is ignored; a closed menu deletes itself, which
    // clears m_menu.
    if (m_menu && m_menu->isVisible()) return;
    m_menu = BuildContextMenu();
    // popup(), not exec(): see SaveLog.
    m_menu->popup(globalPos);
}

void OutputView::contextMenuEvent(QContextMenuEvent* event) {
    PopupMenu(event->globalPos());
    event->accept();
}

void OutputView::keyPressEvent(QKeyEvent* event) {
    // The modifiers must match exactly: Ctrl+Shift+F10, for one, goes on to the base class.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        // At the caret, as the menu key puts it.
        PopupMenu(viewport()->mapToGlobal(cursorRect().bottomLeft()));
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

}  // namespace ui::qt
