// The read-only multi-line edit box: the device's output. Text arrives a byte
// at a time in the worst case (one EM_REPLACESEL per received byte), so
// appended bytes are decoded at once but drawn in batches, a few dozen times
// a second at most; the document only ever grows at its end. The view
// follows the newest output unless the user has scrolled up to read, and
// follows again once they scroll back to the bottom. Stand-ins for control
// characters (see ui::DeviceText) are drawn in a format of their own, so
// a BEL and a "^G" that the device really sent look different.
//
// The document keeps the last kMaxBlocks lines; what scrolls out above
// them is counted in a note over the text (the session log keeps it all).
//
// A device may send a flood with no line break at all. A text block is laid
// out whole at every change, so one endless line would make each batch cost
// more than the last (minutes of CPU for a mebibyte); the view therefore
// starts a new block after kMaxBlockChars characters without a break. That
// only changes where the view wraps: the model keeps the bytes exactly as
// received, and anything that saves or copies the log takes them from there.
//
// The context menu (mouse, the menu key, or Shift+F10, which the view turns
// into the menu itself since window systems do not) adds "Copy all" and
// "Save log..." to the usual Copy and Select All. Both take the log from
// the model (logSource): its header, then the device's output. Save writes
// those bytes exactly as received, streamed, to a file the user names, and
// only then;
// Copy all puts the same text on the clipboard with control characters in
// the stand-ins the view shows, since a terminal the log is pasted into
// would obey them. The menu and the file dialog do not block: the
// interface thread keeps serving the flash while they are open.
#pragma once

#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCharFormat>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/DeviceText.h"

namespace ui::qt {

class OutputView : public QPlainTextEdit {
public:
    // Writes the log (header, then the device's bytes) to the sink in
    // pieces; false when the sink refused.
    using LogSink = std::function<bool(const char* bytes, size_t count)>;
    using LogWriter = std::function<bool(const LogSink&)>;

    static constexpr int kFlushIntervalMs = 40;
    // Pending text past this goes into the document at once: a device that
    // never pauses keeps the interface thread busy with its blocks, and the
    // flush timer may not get its turn before the pending text fills the
    // memory.
    static constexpr qsizetype kMaxPendingChars = 256 * 1024;
    static constexpr int kMaxBlockChars = 1024;
    // The lines (blocks) the box keeps; older ones scroll out, and a note
    // above the text says how many.
    static constexpr int kMaxBlocks = 5000;

    explicit OutputView(QWidget* parent);

    // The whole text changed (SetWindowText, or an edit not at the end).
    void SetAll(const std::string& bytes);
    // Bytes were added at the end; drawn at the next batch.
    void Append(const char* bytes, size_t count);
    // Draws the waiting bytes now.
    void Flush();
    bool HasPending() const { return !m_pending.isEmpty(); }
    // Lines that scrolled out of the box's tail so far.
    qsizetype ScrolledOutLines() const;
    // The format of the control-character stand-ins.
    const QTextCharFormat& ControlFormat() const { return m_controlFormat; }

    // Where the log comes from (the model's control).
    LogWriter logSource;
    // The log as the clipboard gets it, and the bytes a saved log holds.
    QString LogText() const;
    QByteArray LogBytes() const;
    // "Copy all": the log to the clipboard.
    void CopyAll();
    // "Save log...": asks for a file name (without blocking), then saves.
    void SaveLog();
    // Writes the log to path, replacing it whole or not at all; false, with
    // the reason in *error, when that fails, or when the system refuses the
    // name (the firmware file, a serial port: ui::Control::LogTargetRefusal)
    // before a byte is written.
    bool SaveLogTo(const QString& path, QString* error = nullptr) const;
    // The menu the user opens on the box, built fresh each time (tests).
    QMenu* BuildContextMenu();
    // A name for the log, in the user's documents (or home) folder.
    static QString DefaultLogPath();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool AtBottom() const;
    // Queues decoded text, breaking blocks after kMaxBlockChars characters
    // of one line and keeping the stand-in spans in step.
    // decoded is DeviceText's Latin-1, one character a byte.
    void Queue(const std::string& decoded, const std::vector<ui::DeviceText::Span>& controls);

    ui::DeviceText m_decoder;
    std::string m_decoded;  // scratch, kept for its capacity
    std::vector<ui::DeviceText::Span> m_decodedControls;
    QString m_pending;
    std::vector<ui::DeviceText::Span> m_pendingControls;  // counted in m_pending
    int m_blockChars = 0;                                 // characters in the document's last block
    qsizetype m_blocksAdded = 0;  // block breaks put in since the last SetAll
    QLabel* m_scrolledNote = nullptr;
    void ShowScrolledNote();
    void PlaceScrolledNote();
    QTextCharFormat m_controlFormat;
    QTimer m_flushTimer;
    void PopupMenu(const QPoint& globalPos);

    QPointer<QWidget> m_saveDialog;
    QPointer<QMenu> m_menu;
};

}  // namespace ui::qt
