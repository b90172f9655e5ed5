/*
 * Keeps Qt widgets in step with the model's windows and runs Qt's events on the interface thread.
 * WindowCreated hands a new window to the factory, SetWidget ties window and widget together,
 * WindowChanged passes a change on to the matching Apply method or the sheet's layout, and
 * WindowDestroyed deletes the widget. Attach must come first; before it and after Detach there are
 * no widgets to change, and Wake and WaitForEvents work through a condition variable. m_topLevels
 * holds the windows in the order they were shown, the last in front, and decides which one is
 * activated next.
 */
#include "platform/ui/qt/QtBackend.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "platform/ui/CFileDialog.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/Control.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/qt/ControlLook.h"
#include "platform/ui/qt/GroupFrame.h"
#include "platform/ui/qt/HelpWindow.h"
#include "platform/ui/qt/InputGate.h"
#include "platform/ui/qt/OutputView.h"
#include "platform/ui/qt/ResourceImages.h"
#include "platform/ui/qt/RowListView.h"
#include "platform/ui/qt/ScreenshotRecorder.h"
#include "platform/ui/qt/StateBanner.h"
#include "platform/ui/qt/TopLevelDialog.h"

namespace ui::qt {

namespace {

// A Qt name filter for a description and a pattern list as the platform
// takes them ("*.hex;*.h86"). "*.*" means every file there, so it becomes
// "*"; the description is shown as it is (HideNameFilterDetails drops the
// trailing pattern list we add).
QString NameFilter(const std::string& description, const std::string& pattern) {
    // For "Hex files" and "*.hex;*.*" the result is "Hex files (*.hex *)". An empty pattern list
    // also becomes "*", so the filter hides nothing.
    QStringList patterns;
    for (const QString& p :
         QString::fromStdString(pattern).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        QString q = p.trimmed();
        patterns << (q == QLatin1String("*.*") ? QStringLiteral("*") : q);
    }
    if (patterns.isEmpty()) patterns << QStringLiteral("*");
    return QString::fromStdString(description) + QStringLiteral(" (") +
           patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

}  // namespace

QtBackend::QtBackend() = default;

QtBackend::~QtBackend() { Detach(); }

void QtBackend::Attach() {
    if (m_attached || !QCoreApplication::instance()) return;
    m_gate = std::make_unique<InputGate>();
    // Installed on the application object, the filter sees the events of every object in the
    // interface thread before the object does.
    QCoreApplication::instance()->installEventFilter(m_gate.get());
    m_waitTimer = std::make_unique<QTimer>();
    m_waitTimer->setSingleShot(true);
    m_waitTimer->setTimerType(Qt::PreciseTimer);
    {
        std::lock_guard lock(m_wakeMutex);
        m_dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread());
    }
#if VF_DEV_TOOLS
    m_recorder = ScreenshotRecorder::FromEnvironment(*this);
#endif
    m_attached = true;
}

void QtBackend::Detach() {
    if (!m_attached) return;
    m_attached = false;
    m_recorder.reset();
    {
        std::lock_guard lock(m_wakeMutex);
        // From here on Wake signals the condition variable and no longer touches Qt's dispatcher,
        // which goes away with the application.
        m_dispatcher = nullptr;
    }
    // Whatever is still up goes now; the model's windows keep their state
    // and simply have no widgets any more (the destroyed() hooks clear them).
    std::vector<QPointer<QWidget>> all = std::move(m_allTopLevels);
    m_allTopLevels.clear();
    // The list was moved out first, so nothing that happens during a deletion can change it under
    // the loop. A widget already deleted, say with its parent, left a null pointer, and deleting
    // null does nothing.
    for (QPointer<QWidget>& w : all) delete w.data();
    delete m_help.data();
    m_topLevels.clear();
    m_outputs.clear();
    m_units.clear();
    if (QCoreApplication::instance() && m_gate)
        QCoreApplication::instance()->removeEventFilter(m_gate.get());
    m_gate.reset();
    m_waitTimer.reset();
}

// --- Events and waiting -----------------------------------------------------

void QtBackend::ProcessEvents(bool includeInput) {
    if (!m_attached) return;
    // What an earlier pause held goes out before Qt is asked for newer input, which keeps the
    // order. It has to come before the hold below, as Release does nothing while one is active.
    if (includeInput) m_gate->Release();
    // Without input, the gate holds it (see InputGate): Qt is asked for
    // every event either way, so nothing stays behind in the platform's
    // queues when the pause ends.
    InputHold hold(*m_gate, !includeInput);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // processEvents() alone does not carry out deleteLater() when no Qt loop is running. Windows
    // that delete themselves on closing, such as the log's file dialog, would otherwise pile up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void QtBackend::WaitForEvents(int64_t realMs, bool includeInput) {
    if (!m_attached) {
        // Without Qt the thread sleeps on the condition variable. m_wakePending remembers a Wake
        // that came before the wait, so it is not lost, and is used up here. A negative realMs
        // waits without limit.
        std::unique_lock lock(m_wakeMutex);
        if (realMs < 0)
            m_wakeCv.wait(lock, [this] { return m_wakePending; });
        else
            m_wakeCv.wait_for(lock, std::chrono::milliseconds(realMs),
                              [this] { return m_wakePending; });
        m_wakePending = false;
        return;
    }
    if (includeInput) {
        m_gate->Release();
        // When onIdle returns true the call ends without sleeping, so that the caller gets to run
        // again at once.
        if (onIdle && onIdle()) return;
#if VF_DEV_TOOLS
        if (m_recorder) {
            if (m_recorder->OnIdle()) return;
            int64_t poll = m_recorder->PollIntervalMs();
            // The recorder wants to be asked again after poll ms, so a longer or unlimited wait is
            // cut: with a poll of 50, both -1 and 200 become 50, while 20 stays.
            if (poll >= 0 && (realMs < 0 || realMs > poll)) realMs = poll;
        }
#endif
    }
    InputHold hold(*m_gate, !includeInput);
    if (realMs == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // Nothing here is connected to the timer; its timeout is merely an event that ends the wait
    // below. QTimer takes an int, so anything above INT_MAX ms, about 24 days, is cut to that.
    // With a negative realMs no timer runs, and the wait lasts until an event or a Wake.
    if (realMs > 0) m_waitTimer->start(static_cast<int>(std::min<int64_t>(realMs, INT_MAX)));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // If something else ended the wait, the timer must not be left to cut a later one short.
    m_waitTimer->stop();
}

void QtBackend::Wake() {
    // Other threads may call this. The lock is held over the call to wakeUp(), so Detach cannot
    // clear the dispatcher in between.
    std::lock_guard lock(m_wakeMutex);
    if (m_dispatcher) {
        m_dispatcher->wakeUp();
    } else {
        m_wakePending = true;
        m_wakeCv.notify_all();
    }
}

void QtBackend::FlushRendering() {
    for (QPointer<OutputView>& o : m_outputs)
        if (o) o->Flush();
}

HelpWindow* QtBackend::Help() const { return m_help.data(); }

QWidget* QtBackend::ActiveTopLevel() const {
    for (auto it = m_topLevels.rbegin(); it != m_topLevels.rend(); ++it)
        if (*it && (*it)->isVisible()) return it->data();
    return nullptr;
}

void QtBackend::SceneChanged(QWidget* front) {
#if VF_DEV_TOOLS
    if (m_recorder) m_recorder->SceneChanged(front);
#else
    (void)front;
#endif
}

// --- Model to widgets ---------------------------------------------------------

QWidget* QtBackend::WidgetOf(const Window* w) {
    return w ? static_cast<QWidget*>(w->m_frontEnd) : nullptr;
}

QWidget* QtBackend::ControlWidget(const Window* parent, int id) {
    return parent ? WidgetOf(parent->Child(id)) : nullptr;
}

void QtBackend::SetWidget(Window& w, QWidget* widget) {
    w.m_frontEnd = widget;
    InputGate::Tag(widget, w);
    HWND h = w.Handle();
    // The hook keeps the handle and not the window, which may be gone before its widget.
    // FromHandle is asked when the widget dies, and a null answer means there is nothing left to
    // clear.
    QObject::connect(widget, &QObject::destroyed, [h] {
        if (Window* m = FromHandle(h)) m->m_frontEnd = nullptr;
    });
}

const DialogUnits& QtBackend::UnitsOf(const Window* container) {
    // The units are worked out once for each container and kept. The key is the window's address,
    // so WindowDestroyed must erase the entry, or a new window at the same address would get the
    // old units. A page or dialog without a template gets default units.
    auto it = m_units.find(container);
    if (it != m_units.end()) return it->second;
    DialogUnits units;
    if (container &&
        (container->Role() == WindowRole::kPage || container->Role() == WindowRole::kDialog)) {
        if (const DialogTemplate* t = FindDialogTemplate(container->Id()))
            units = DialogUnits(DialogUnits::TemplateFont(t->fontName, t->fontPointSize));
    } else if (container && container->Role() == WindowRole::kMessageBox) {
        units = DialogUnits(QApplication::font());  // boxes speak in the desktop's font
    } else if (auto* top = dynamic_cast<TopLevelDialog*>(WidgetOf(container))) {
        units = top->Units();
    }
    return m_units.emplace(container, units).first->second;
}

void QtBackend::WindowCreated(Window& w) {
    if (!m_attached || w.m_frontEnd) return;
    switch (w.Role()) {
        case WindowRole::kSheet:
        case WindowRole::kDialog:
        case WindowRole::kMessageBox:
            m_factory.CreateTopLevel(w);
            break;
        case WindowRole::kPage:
            m_factory.CreatePage(w);
            break;
        case WindowRole::kControl:
            if (auto* c = dynamic_cast<Control*>(&w)) m_factory.CreateControl(*c);
            break;
    }
}

void QtBackend::ShowTopLevel(Window& w, bool show) {
    QWidget* d = WidgetOf(&w);
    if (!d) return;
    // Taken out first in either case: a window shown again moves to the end of the list, which
    // stands for the front of the screen, and is not listed twice.
    std::erase_if(m_topLevels, [d](const QPointer<QWidget>& p) { return !p || p == d; });
    if (!show) {
        d->hide();
        if (QWidget* next = ActiveTopLevel()) next->activateWindow();  // as the owner gets it back
        SceneChanged();
        return;
    }
    m_topLevels.emplace_back(d);
    if (w.Role() == WindowRole::kSheet) {
        m_sheet.Layout(w);
        m_sheet.UpdateTitle(w);
        m_sheet.UpdateTabOrder(w);
        m_sheet.UpdateButtons(w);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect avail = screen->availableGeometry();
            // This comes after Layout, so that the size used is the laid-out one. An area of 1920
            // by 1040 at the origin has its centre at (959, 519); a window of 600 by 400 goes to
            // (659, 319).
            d->move(avail.center() - QPoint(d->width() / 2, d->height() / 2));
        }
    } else if (w.Role() == WindowRole::kMessageBox) {
        d->adjustSize();
    }
    d->show();
    d->raise();
    d->activateWindow();
    if (w.Role() == WindowRole::kSheet) {
        m_sheet.FocusAfterShow(w);
    } else if (w.Role() == WindowRole::kDialog) {
        for (Window* child : w.Children())
            if (auto* b = dynamic_cast<QPushButton*>(WidgetOf(child)); b && b->isDefault())
                b->setFocus();
    }
    SceneChanged();
}

void QtBackend::ApplyText(Window& w, QWidget* widget) {
    switch (w.Role()) {
        case WindowRole::kSheet:
            m_sheet.UpdateTitle(w);
            widget->setAccessibleName(FromModel(w.Text()));
            return;
        case WindowRole::kDialog:
            widget->setWindowTitle(FromModel(w.Text()));
            return;
        case WindowRole::kMessageBox:
            if (auto* label =
                    widget->findChild<QLabel*>(QLatin1String(ControlFactory::kBoxTextName)))
                label->setText(FromModel(w.Text()));
            return;
        case WindowRole::kPage:
            widget->setAccessibleName(FromModel(w.Text()));
            if (w.Parent()) m_sheet.UpdateTitle(*w.Parent());
            return;
        case WindowRole::kControl:
            break;
    }
    const QString text = FromModel(w.Text());
    // The order counts: an OutputView is also a QPlainTextEdit and has to be caught before that
    // branch. It gets the model's bytes, not the converted text, because it does its own decoding.
    if (auto* out = dynamic_cast<OutputView*>(widget)) {
        out->SetAll(w.Text());
    } else if (auto* banner = dynamic_cast<StateBanner*>(widget)) {
        banner->SetText(text);
    } else if (auto* bar = dynamic_cast<QProgressBar*>(widget)) {
        bar->setFormat(ProgressFormat(w.Text()));
    } else if (auto* label = dynamic_cast<QLabel*>(widget)) {
        SetLabelText(label, text);
        if (auto* c = dynamic_cast<Control*>(&w);
            c && w.Parent() && w.Parent()->Role() != WindowRole::kSheet) {
            const ControlTemplate& t = c->Template();
            label->setGeometry(UnitsOf(w.Parent()).Rect(t.x, t.y, t.cx, t.cy));
            FitSingleLine(label, t);
            // A page the window's size stretched keeps its stretch: the
            // label goes back where the larger window puts it.
            if (w.Parent()->Role() == WindowRole::kPage) m_sheet.StretchPage(*w.Parent());
        }
    } else if (auto* edit = dynamic_cast<QLineEdit*>(widget)) {
        // Text the box already shows is not set again, since setText() would move the caret to the
        // end while the user types. An empty box with the focus counts as all selected, both
        // strings being empty, so what is filled in ends up selected.
        if (edit->text() != text) {
            // A box whose text is all selected keeps it so when the page
            // fills it in (the port page's number as it appears): the next
            // key still replaces what the box shows.
            const bool allSelected =
                edit->selectedText() == edit->text() && edit->window()->focusWidget() == edit;
            edit->setText(text);
            if (allSelected) edit->selectAll();
        }
    } else if (auto* plain = dynamic_cast<QPlainTextEdit*>(widget)) {
        if (plain->toPlainText() != text) {
            // setPlainText() emits textChanged before it returns; with the property set, a handler
            // can tell this from the user's typing.
            plain->setProperty("vfSetting", true);
            plain->setPlainText(text);
            plain->setProperty("vfSetting", false);
        }
    } else if (auto* button = dynamic_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* frame = dynamic_cast<GroupFrame*>(widget)) {
        frame->SetTitle(text);
    }
    SceneChanged();
}

void QtBackend::WindowChanged(Window& w, Change what) {
    if (!m_attached) return;
    QWidget* widget = WidgetOf(&w);
    if (!widget) return;
    auto* c = dynamic_cast<Control*>(&w);
    switch (what) {
        case Change::kText:
            ApplyText(w, widget);
            break;
        case Change::kAppended:
            ApplyAppended(w, widget);
            break;
        case Change::kEnabled:
            ApplyEnabled(w, widget);
            break;
        case Change::kShown:
            ApplyShown(w, widget);
            break;
        case Change::kChecked:
            if (auto* b = dynamic_cast<QAbstractButton*>(widget); b && c) ApplyChecked(*c, b);
            break;
        case Change::kActivePage:
            m_sheet.UpdateTitle(w);
            m_sheet.UpdateTabOrder(w);
            m_sheet.FocusAfterPageChange(w);
            SceneChanged();
            break;
        case Change::kWizButtons:
            m_sheet.UpdateButtons(w);
            SceneChanged();
            break;
        case Change::kIcon:
            ApplyIcon(w, widget);
            break;
        case Change::kProgress:
            if (auto* bar = dynamic_cast<QProgressBar*>(widget); bar && c) ApplyProgress(*c, bar);
            break;
        case Change::kState:
            if (c) {
                if (auto* banner = dynamic_cast<StateBanner*>(widget)) banner->SetState(c->State());
                if (auto* bar = dynamic_cast<QProgressBar*>(widget)) ApplyProgressState(*c, bar);
            }
            SceneChanged();
            break;
        case Change::kItems:
            if (auto* list = dynamic_cast<RowListView*>(widget); list && c)
                list->SetRows(c->Items(), c->CurSel());
            break;
        case Change::kSelection:
            if (auto* list = dynamic_cast<RowListView*>(widget); list && c)
                list->SetCurrentRow(c->CurSel());
            break;
        case Change::kSpinRange:
        case Change::kSpinPos:
        case Change::kMenu:
        case Change::kFocus:
            break;
    }
}

void QtBackend::ApplyChecked(const Control& c, QAbstractButton* button) {
    button->setChecked(c.IsChecked());
    if (button->parentWidget()) SheetLayout::UpdateRadioTabStops(button->parentWidget());
}

void QtBackend::ApplyAppended(Window& w, QWidget* widget) {
    auto* out = dynamic_cast<OutputView*>(widget);
    auto* c = dynamic_cast<Control*>(&w);
    if (!out || !c) {
        ApplyText(w, widget);
        return;
    }
    const std::string& all = c->Text();
    // The new bytes are the tail of the text. With 1000 bytes of which 3 were appended, Append
    // gets those from offset 997. The cap keeps the offset from going below zero.
    const size_t n = std::min(c->AppendedBytes(), all.size());
    out->Append(all.data() + all.size() - n, n);
}

void QtBackend::ApplyEnabled(Window& w, QWidget* widget) {
    // A disabled top-level window takes no input (InputGate) but is not
    // greyed out, as the platform leaves the wizard under a box.
    if (IsTopLevelRole(w.Role())) return;
    // Read beforehand, because disabling a widget takes the focus from it.
    const bool hadFocus = widget->hasFocus();
    widget->setEnabled(w.IsEnabled());
    // A sheet button disabled under the focus (Next while the flash runs):
    // Qt would pass the focus to the next button, Cancel, where a later
    // Enter would cancel instead of pressing the default button. The page
    // takes it instead.
    m_sheet.EnabledChanged(w, hadFocus);
}

void QtBackend::ApplyShown(Window& w, QWidget* widget) {
    if (IsTopLevelRole(w.Role())) {
        ShowTopLevel(w, w.IsVisible());
        return;
    }
    // A page or a button that goes away with the focus in it: Qt hands the
    // focus on down its chain (to Back), which is no choice of the user's;
    // the new page or the default button takes it.
    if (!w.IsVisible()) m_sheet.Hiding(w);
    widget->setVisible(w.IsVisible());
}

void QtBackend::ApplyIcon(Window& w, QWidget* widget) {
    CPropertySheet* ps = SheetObject(w);
    if (!ps) return;
    HICON big = ps->GetIcon(TRUE), small = ps->GetIcon(FALSE);
    if (!big && !small) return;
    // The icon handle serves as the resource number here. The big icon is preferred; the small one
    // is used when there is no big one.
    QIcon icon = ResourceImages::Icon(static_cast<int>(big ? big : small));
    widget->setWindowIcon(icon);
    // The sheet is the main window: its boxes and dialogs carry its icon too.
    QGuiApplication::setWindowIcon(icon);
}

void QtBackend::WindowDestroyed(Window& w) {
    QWidget* widget = WidgetOf(&w);
    // Done even without a widget, since UnitsOf may have been asked about such a window.
    m_units.erase(&w);
    if (!widget) return;
    // The link and the lists are cleared before the deletion, so nothing leads to a dying widget.
    // Child widgets go with it, and their destroyed() hooks clear the links of their own windows.
    w.m_frontEnd = nullptr;
    std::erase_if(m_topLevels, [widget](const QPointer<QWidget>& p) { return !p || p == widget; });
    std::erase_if(m_allTopLevels,
                  [widget](const QPointer<QWidget>& p) { return !p || p == widget; });
    std::erase_if(m_outputs, [widget](const QPointer<OutputView>& p) { return !p || p == widget; });
    delete widget;
    if (QWidget* next = IsTopLevelRole(w.Role()) ? ActiveTopLevel() : nullptr)
        next->activateWindow();
    if (IsTopLevelRole(w.Role())) SceneChanged();
}

// --- File dialog and help -----------------------------------------------------

bool QtBackend::RunFileDialog(FileDialogRequest& request) {
    if (!m_attached) return false;
    QFileDialog dialog(ActiveTopLevel(), QStringLiteral("Open"));
    // Qt's own dialog: the same everywhere, and it keeps to our filters.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    constexpr uint32_t kFileMustExist = 0x00001000;
    dialog.setFileMode((request.flags & kFileMustExist) ? QFileDialog::ExistingFile
                                                        : QFileDialog::AnyFile);
    dialog.setWindowModality(Qt::ApplicationModal);
    QStringList filters;
    for (const auto& [description, pattern] : request.filters)
        filters << NameFilter(description, pattern);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!request.defaultExtension.empty())
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    // Names pass between the file system's byte encoding and Qt's strings by decodeName() here and
    // encodeName() below, so both directions use the same encoding.
    if (!request.initialName.empty())
        dialog.selectFile(QFile::decodeName(request.initialName.c_str()));

    bool done = false;
    int result = QDialog::Rejected;
    QObject::connect(&dialog, &QDialog::finished, &dialog, [&done, &result](int r) {
        result = r;
        done = true;
        PostMessage(nullptr, WM_NULL, 0, 0);  // lets the modal loop look at done
    });
    // Listed while open, the dialog counts as the front window. It is kept out of m_allTopLevels,
    // whose entries Detach deletes, because it lives on the stack.
    m_topLevels.emplace_back(&dialog);
    dialog.open();
    // The window layer's loop, not Qt's: messages sent from other threads
    // (received data) keep arriving while the user picks a file.
    bool ended = RunModalLoop(&done);
    // The slot writes to done and result, which are destroyed before the dialog. If the loop ended
    // with the dialog still open, a late finished() must not reach them.
    QObject::disconnect(&dialog, &QDialog::finished, nullptr, nullptr);
    std::erase_if(m_topLevels,
                  [&dialog](const QPointer<QWidget>& p) { return !p || p == &dialog; });
    if (!ended || result != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    request.chosenPath = QFile::encodeName(chosen.first()).toStdString();
    return true;
}

void QtBackend::ShowHelp(int contextId, const std::string& title) {
    if (!m_attached) return;
    // Tries the text at kHelpStringBase plus the context id, then the general one at the base,
    // then a fixed sentence, so the window does not open empty.
    std::string text = LoadString(kHelpStringBase + contextId);
    if (text.empty()) text = LoadString(kHelpStringBase);
    if (text.empty()) text = "No help is available for this page.";
    if (!m_help) m_help = new HelpWindow(nullptr);
    m_help->ShowTopic(title, text);
    SceneChanged(m_help);
}

}  // namespace ui::qt
