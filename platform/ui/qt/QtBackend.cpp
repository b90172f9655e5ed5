#include "platform/ui/qt/QtBackend.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "platform/ui/CFileDialog.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/Control.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/qt/GroupFrame.h"
#include "platform/ui/qt/HelpWindow.h"
#include "platform/ui/qt/InputGate.h"
#include "platform/ui/qt/ModelRadioButton.h"
#include "platform/ui/qt/OutputView.h"
#include "platform/ui/qt/PictureView.h"
#include "platform/ui/qt/ResourceImages.h"
#include "platform/ui/qt/RowListView.h"
#include "platform/ui/qt/ScreenshotRecorder.h"
#include "platform/ui/qt/SpinArrows.h"
#include "platform/ui/qt/StateBanner.h"
#include "platform/ui/qt/TopLevelDialog.h"

namespace ui::qt {

namespace {

// The sheet's frame around its page area, in dialog units.
constexpr int kSheetMargin = 7;
constexpr int kSheetButtonGap = 7;
constexpr int kSheetDefaultPageCx = 210;
constexpr int kSheetDefaultPageCy = 154;

constexpr const char* kBoxTextName = "vfBoxText";
constexpr const char* kBoxButtonsName = "vfBoxButtons";
constexpr const char* kSeparatorName = "vfSheetSeparator";

bool IsTopLevelRole(WindowRole role) {
    return role == WindowRole::Sheet || role == WindowRole::Dialog ||
           role == WindowRole::MessageBox;
}

// The system's texts break lines with CR LF; Qt wants LF.
QString FromModel(const std::string& s) {
    QString t = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

std::string ToModel(const QString& s) { return s.toUtf8().toStdString(); }

// What a reader says for a control: its own name, else its text without
// mnemonic marks and line breaks.
QString AccessibleNameFor(const std::string& name, const std::string& text) {
    if (!name.empty()) return QString::fromStdString(name);
    QString t = FromModel(text);
    QString out;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] == QLatin1Char('&') && i + 1 < t.size()) ++i;  // "&x" is x, "&&" is &
        out += t[i] == QLatin1Char('\n') ? QLatin1Char(' ') : t[i];
    }
    return out.simplified();
}

bool HasMnemonic(const QString& t) {
    for (qsizetype i = 0; i + 1 < t.size(); ++i) {
        if (t[i] != QLatin1Char('&')) continue;
        if (t[i + 1] != QLatin1Char('&')) return true;
        ++i;
    }
    return false;
}

// Static text shows "&x" as an underlined x and "&&" as "&". QLabel does so
// only for a label with a buddy; without one we show the text as the
// platform would, marks removed.
void SetLabelText(QLabel* label, const QString& text) {
    if (label->buddy() || !text.contains(QLatin1Char('&'))) {
        label->setText(text);
        return;
    }
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    label->setText(shown);
}

// Templates size a one-line text for the platform's font; the font standing
// in for it may be a little wider. Rather than wrap the end of the text into
// a second line that the control's height cuts off, such a text keeps to
// one line and may run past the control's right edge (both edges when it is
// centred), into the space templates leave between controls.
void FitSingleLine(QLabel* label, const ControlTemplate& t) {
    if (t.cy >= 16 || label->text().contains(QLatin1Char('\n'))) return;
    label->setWordWrap(false);
    int need = label->fontMetrics().horizontalAdvance(label->text()) + 1;
    QRect r = label->geometry();
    if (need <= r.width()) return;
    int grow = need - r.width();
    if (t.style & SS_CENTER) r.setLeft(std::max(0, r.left() - grow / 2));
    r.setWidth(need);
    label->setGeometry(r);
}

QPushButton* SheetButton(const Window* sheet, int id) {
    return dynamic_cast<QPushButton*>(QtBackend::ControlWidget(sheet, id));
}

CPropertySheet* SheetObject(Window& sheet) {
    return dynamic_cast<CPropertySheet*>(GetOwnerCWnd(&sheet));
}

QStyle::StandardPixmap BoxIcon(UINT type) {
    switch (type & 0xF0) {
        case 0x10:
            return QStyle::SP_MessageBoxCritical;
        case 0x20:
            return QStyle::SP_MessageBoxQuestion;
        case 0x40:
            return QStyle::SP_MessageBoxInformation;
        default:
            return QStyle::SP_MessageBoxWarning;
    }
}

// A Qt name filter for a description and a pattern list as the platform
// takes them ("*.hex;*.h86"). "*.*" means every file there, so it becomes
// "*"; the description is shown as it is (HideNameFilterDetails drops the
// trailing pattern list we add).
QString NameFilter(const std::string& description, const std::string& pattern) {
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

// A progress bar's text is the model's words; QProgressBar would read "%p"
// and friends in it as its own placeholders.
QString ProgressFormat(const std::string& text) {
    QString t = FromModel(text);
    t.replace(QLatin1Char('%'), QLatin1String("%%"));
    return t;
}

void ApplyProgress(const Control& c, QProgressBar* bar) {
    bar->setRange(c.ProgressLower(), c.ProgressUpper());
    bar->setValue(c.ProgressPos());
}

// The bar's filled part takes the outcome's colour (the banner beside it
// carries the icon and the word).
void ApplyProgressState(const Control& c, QProgressBar* bar) {
    QPalette pal = bar->parentWidget() ? bar->parentWidget()->palette() : QApplication::palette();
    const QColor color = StateBanner::ColorFor(c.State(), pal);
    if (color.isValid() && c.State() != ControlState::Busy) {
        pal.setColor(QPalette::Highlight, color);
        pal.setColor(QPalette::HighlightedText, Qt::white);
    }
    bar->setPalette(pal);
}

}  // namespace

QtBackend::QtBackend() = default;

QtBackend::~QtBackend() { Detach(); }

void QtBackend::Attach() {
    if (m_attached || !QCoreApplication::instance()) return;
    m_gate = std::make_unique<InputGate>();
    QCoreApplication::instance()->installEventFilter(m_gate.get());
    m_waitTimer = std::make_unique<QTimer>();
    m_waitTimer->setSingleShot(true);
    m_waitTimer->setTimerType(Qt::PreciseTimer);
    {
        std::lock_guard lock(m_wakeMutex);
        m_dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread());
    }
    m_recorder = ScreenshotRecorder::FromEnvironment(*this);
    m_attached = true;
}

void QtBackend::Detach() {
    if (!m_attached) return;
    m_attached = false;
    m_recorder.reset();
    {
        std::lock_guard lock(m_wakeMutex);
        m_dispatcher = nullptr;
    }
    // Whatever is still up goes now; the model's windows keep their state
    // and simply have no widgets any more (the destroyed() hooks clear them).
    std::vector<QPointer<QWidget>> all = std::move(m_allTopLevels);
    m_allTopLevels.clear();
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
    if (includeInput) m_gate->Release();
    // Without input, the gate holds it (see InputGate): Qt is asked for
    // every event either way, so nothing stays behind in the platform's
    // queues when the pause ends.
    InputHold hold(*m_gate, !includeInput);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void QtBackend::WaitForEvents(int64_t realMs, bool includeInput) {
    if (!m_attached) {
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
        if (onIdle && onIdle()) return;
        if (m_recorder) {
            if (m_recorder->OnIdle()) return;
            int64_t poll = m_recorder->PollIntervalMs();
            if (poll >= 0 && (realMs < 0 || realMs > poll)) realMs = poll;
        }
    }
    InputHold hold(*m_gate, !includeInput);
    if (realMs == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    if (realMs > 0) m_waitTimer->start(static_cast<int>(std::min<int64_t>(realMs, INT_MAX)));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    m_waitTimer->stop();
}

void QtBackend::Wake() {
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
    QObject::connect(widget, &QObject::destroyed, [h] {
        if (Window* m = FromHandle(h)) m->m_frontEnd = nullptr;
    });
}

const DialogUnits& QtBackend::UnitsOf(const Window* container) {
    auto it = m_units.find(container);
    if (it != m_units.end()) return it->second;
    DialogUnits units;
    if (container &&
        (container->Role() == WindowRole::Page || container->Role() == WindowRole::Dialog)) {
        if (const DialogTemplate* t = FindDialogTemplate(container->Id()))
            units = DialogUnits(DialogUnits::TemplateFont(t->fontName, t->fontPointSize));
    } else if (container && container->Role() == WindowRole::MessageBox) {
        units = DialogUnits(QApplication::font());  // boxes speak in the desktop's font
    } else if (auto* top = dynamic_cast<TopLevelDialog*>(WidgetOf(container))) {
        units = top->Units();
    }
    return m_units.emplace(container, units).first->second;
}

void QtBackend::WindowCreated(Window& w) {
    if (!m_attached || w.m_frontEnd) return;
    switch (w.Role()) {
        case WindowRole::Sheet:
        case WindowRole::Dialog:
        case WindowRole::MessageBox:
            CreateTopLevel(w);
            break;
        case WindowRole::Page:
            CreatePage(w);
            break;
        case WindowRole::Control:
            if (auto* c = dynamic_cast<Control*>(&w)) CreateControl(*c);
            break;
    }
}

void QtBackend::CreateTopLevel(Window& w) {
    QWidget* qtParent = nullptr;
    if (w.Role() == WindowRole::Dialog && w.Parent()) qtParent = WidgetOf(w.Parent()->TopLevel());
    if (!qtParent && w.Role() != WindowRole::Sheet) qtParent = ActiveTopLevel();
    auto* d = new TopLevelDialog(w, qtParent);
    SetWidget(w, d);
    m_allTopLevels.emplace_back(d);
    HWND h = w.Handle();

    switch (w.Role()) {
        case WindowRole::Sheet: {
            d->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
            // The sheet speaks in its pages' font.
            DialogUnits units;
            if (CPropertySheet* ps = SheetObject(w); ps && ps->GetPageCount() > 0)
                if (const DialogTemplate* t = FindDialogTemplate(ps->GetPage(0)->TemplateId()))
                    units = DialogUnits(DialogUnits::TemplateFont(t->fontName, t->fontPointSize));
            d->SetUnits(units);
            d->MakePageArea();
            auto* line = new QFrame(d);
            line->setObjectName(QLatin1String(kSeparatorName));
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            d->onEscape = [h] {
                // Esc is the Cancel button, which the user can always press.
                if (Control* cancel = GetDlgItem(FromHandle(h), IDCANCEL)) cancel->UserClick();
            };
            d->onContextMenu = [this, h](const QPoint& pos) {
                if (Window* s = FromHandle(h)) ShowSystemMenu(*s, pos);
            };
            d->setAccessibleName(FromModel(w.Text()));
            LayoutSheet(w);
            break;
        }
        case WindowRole::Dialog: {
            d->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowCloseButtonHint);
            d->setWindowModality(Qt::ApplicationModal);
            d->SetUnits(UnitsOf(&w));
            if (const DialogTemplate* t = FindDialogTemplate(w.Id()))
                d->setFixedSize(d->Units().Size(t->cx, t->cy));
            d->setWindowTitle(FromModel(w.Text()));
            d->setAccessibleName(FromModel(w.Text()));
            d->onEscape = [h] { PostMessage(h, WM_COMMAND, IDCANCEL, 0); };
            break;
        }
        case WindowRole::MessageBox: {
            auto& box = static_cast<MessageBoxWindow&>(w);
            d->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
            d->setWindowModality(Qt::ApplicationModal);
            d->setWindowTitle(QString::fromStdString(box.Caption()));
            d->setAccessibleName(QString::fromStdString(box.Caption()));
            d->setAccessibleDescription(FromModel(box.Text()));
            auto* outer = new QVBoxLayout(d);
            outer->setSizeConstraint(QLayout::SetFixedSize);
            auto* row = new QHBoxLayout;
            auto* icon = new QLabel(d);
            int iconSize = d->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, d);
            icon->setPixmap(d->style()
                                ->standardIcon(BoxIcon(box.Type()), nullptr, d)
                                .pixmap(iconSize, iconSize));
            icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
            icon->setAccessibleName((box.Type() & 0xF0) == 0x10   ? QStringLiteral("Error")
                                    : (box.Type() & 0xF0) == 0x20 ? QStringLiteral("Question")
                                    : (box.Type() & 0xF0) == 0x40 ? QStringLiteral("Information")
                                                                  : QStringLiteral("Warning"));
            auto* text = new QLabel(d);
            text->setObjectName(QLatin1String(kBoxTextName));
            text->setTextFormat(Qt::PlainText);
            text->setWordWrap(true);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            text->setText(FromModel(box.Text()));
            // As wide as its longest line, up to a comfortable reading width;
            // longer lines wrap.
            QFontMetrics fm(text->font());
            int longest = 0;
            for (const QString& line : text->text().split(QLatin1Char('\n')))
                longest = std::max(longest, fm.horizontalAdvance(line) + 1);
            text->setMinimumWidth(
                std::clamp(longest, fm.averageCharWidth() * 20, fm.averageCharWidth() * 70));
            text->setMaximumWidth(fm.averageCharWidth() * 70);
            row->addWidget(icon, 0, Qt::AlignTop);
            row->addSpacing(fm.averageCharWidth() * 2);
            row->addWidget(text, 1);
            outer->addLayout(row);
            outer->addSpacing(fm.height() / 2);
            auto* buttons = new QHBoxLayout;
            buttons->setObjectName(QLatin1String(kBoxButtonsName));
            buttons->addStretch(1);
            buttons->addStretch(1);
            outer->addLayout(buttons);
            // Esc and the title bar's close end an OK-only box with OK.
            d->onEscape = [h] { PostMessage(h, WM_COMMAND, IDCANCEL, 0); };
            break;
        }
        default:
            break;
    }
    UpdateSheetTitle(w);
}

void QtBackend::CreatePage(Window& w) {
    Window* sheet = w.Parent();
    auto* top = dynamic_cast<TopLevelDialog*>(WidgetOf(sheet));
    QWidget* area = top ? top->PageArea() : nullptr;
    if (!area) return;
    auto* page = new QWidget(area);
    SetWidget(w, page);
    page->setFont(UnitsOf(&w).Font());
    page->setGeometry(QRect(QPoint(0, 0), area->size()));
    page->setAccessibleName(FromModel(w.Text()));
    page->setVisible(w.IsVisible());
}

void QtBackend::CreateControl(Control& c) {
    Window* parent = c.Parent();
    QWidget* host = WidgetOf(parent);
    if (!host) return;
    const ControlTemplate& t = c.Template();
    const bool inSheet = parent->Role() == WindowRole::Sheet;
    const bool inBox = parent->Role() == WindowRole::MessageBox;
    const DialogUnits& units = UnitsOf(parent);
    const QString text = FromModel(c.Text());
    const HWND h = c.Handle();
    const bool tabStop = (t.style & WS_TABSTOP) != 0;
    auto control = [h] { return dynamic_cast<Control*>(FromHandle(h)); };

    QWidget* widget = nullptr;
    switch (c.Kind()) {
        case ControlKind::Static: {
            auto* label = new QLabel(host);
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setAlignment(((t.style & SS_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft) |
                                Qt::AlignTop);
            SetLabelText(label, text);
            label->setFocusPolicy(Qt::NoFocus);
            widget = label;
            break;
        }
        case ControlKind::Edit: {
            if ((t.style & ES_MULTILINE) && (t.style & ES_READONLY)) {
                auto* out = new OutputView(host);
                out->logSource = [control] {
                    Control* m = control();
                    return m ? OutputView::Log{m->LogHeader(), m->Text()} : OutputView::Log{};
                };
                out->SetAll(c.Text());
                m_outputs.emplace_back(out);
                widget = out;
            } else if (t.style & ES_MULTILINE) {
                auto* edit = new QPlainTextEdit(host);
                edit->setPlainText(text);
                edit->setTabChangesFocus(true);
                QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, control] {
                    Control* m = control();
                    if (m && !edit->property("vfSetting").toBool())
                        m->UserSetText(ToModel(edit->toPlainText()));
                });
                widget = edit;
            } else {
                auto* edit = new QLineEdit(host);
                edit->setText(text);
                edit->setReadOnly((t.style & ES_READONLY) != 0);
                QObject::connect(edit, &QLineEdit::textEdited, edit, [control](const QString& s) {
                    if (Control* m = control()) m->UserSetText(ToModel(s));
                });
                widget = edit;
            }
            widget->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
            break;
        }
        case ControlKind::PushButton: {
            auto* button = new QPushButton(text, host);
            button->setAutoDefault(true);
            button->setDefault((t.style & BS_DEFPUSHBUTTON) != 0);
            QObject::connect(button, &QPushButton::clicked, button, [control] {
                if (Control* m = control()) m->UserClick();
            });
            button->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
            widget = button;
            break;
        }
        case ControlKind::RadioButton: {
            // A group starts at WS_GROUP or after anything that is not a radio button.
            int group = 0;
            const auto& siblings = parent->Children();
            auto me = std::find(siblings.begin(), siblings.end(), &c);
            if (!(t.style & WS_GROUP) && me != siblings.begin()) {
                if (auto* prev = dynamic_cast<ModelRadioButton*>(WidgetOf(*(me - 1))))
                    group = prev->Group();
            }
            if (group == 0) group = m_nextRadioGroup++;
            auto* radio = new ModelRadioButton(text, group, host);
            radio->setChecked(c.IsChecked());
            QObject::connect(radio, &QRadioButton::clicked, radio, [control] {
                if (Control* m = control()) m->UserClick();
            });
            radio->setProperty("vfTabStop", tabStop);
            widget = radio;
            break;
        }
        case ControlKind::GroupBox:
            widget = new GroupFrame(text, host);
            break;
        case ControlKind::Spin: {
            auto* spin = new SpinArrows(host);
            spin->onStep = [control](int direction) {
                Control* m = control();
                if (!m) return;
                // The up arrow moves toward the upper bound, whichever way round the range is.
                m->UserStep(m->SpinUpper() >= m->SpinLower() ? direction : -direction);
            };
            spin->setFocusPolicy(Qt::NoFocus);
            widget = spin;
            break;
        }
        case ControlKind::Picture:
            widget = new PictureView(PictureView::Kind::Bitmap, t.resource, host);
            break;
        case ControlKind::Icon:
            widget = new PictureView(PictureView::Kind::Icon, t.resource, host);
            break;
        case ControlKind::Progress: {
            auto* bar = new QProgressBar(host);
            bar->setTextVisible(true);
            bar->setAlignment(Qt::AlignCenter);
            bar->setFormat(ProgressFormat(c.Text()));
            ApplyProgress(c, bar);
            ApplyProgressState(c, bar);
            bar->setFocusPolicy(Qt::NoFocus);
            widget = bar;
            break;
        }
        case ControlKind::Banner: {
            auto* banner = new StateBanner(host);
            banner->SetText(text);
            banner->SetState(c.State());
            widget = banner;
            break;
        }
        case ControlKind::ListBox: {
            auto* list = new RowListView((t.style & LBS_USETABSTOPS) != 0, host);
            list->setFrameShape((t.style & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
            list->setVerticalScrollBarPolicy((t.style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded
                                                                    : Qt::ScrollBarAlwaysOff);
            list->SetRows(c.Items(), c.CurSel());
            list->onSelect = [control](int row) {
                if (Control* m = control()) m->UserSelect(row);
            };
            list->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
            widget = list;
            break;
        }
    }
    if (!widget) return;
    SetWidget(c, widget);
    widget->setAccessibleName(AccessibleNameFor(t.accessibleName, t.text));
    widget->setEnabled(c.IsEnabled());

    if (inBox) {
        if (auto* buttons = host->findChild<QHBoxLayout*>(QLatin1String(kBoxButtonsName))) {
            widget->setMinimumSize(units.Size(t.cx, t.cy));
            buttons->insertWidget(buttons->count() - 1, widget);
        }
        widget->setFocus(Qt::OtherFocusReason);
    } else if (inSheet) {
        LayoutSheet(*parent);
    } else {
        widget->setGeometry(units.Rect(t.x, t.y, t.cx, t.cy));
        if (c.Kind() == ControlKind::GroupBox) widget->lower();
        if (auto* label = dynamic_cast<QLabel*>(widget)) FitSingleLine(label, t);
    }

    if (c.Kind() == ControlKind::Spin) {
        Control* buddy = c.Buddy();
        QWidget* buddyWidget = WidgetOf(buddy);
        if (buddyWidget && (t.style & UDS_ALIGNRIGHT)) {
            // Sits inside the right end of its buddy, which gives up that width.
            QRect b = buddyWidget->geometry();
            int w = widget->width();
            buddyWidget->setGeometry(b.x(), b.y(), std::max(1, b.width() - w), b.height());
            widget->setGeometry(b.x() + b.width() - w, b.y(), w, b.height());
        }
        if (buddyWidget && (t.style & UDS_ARROWKEYS))
            static_cast<SpinArrows*>(widget)->HandleArrowKeysOf(buddyWidget);
        if (buddyWidget && t.accessibleName.empty())
            widget->setAccessibleName(buddyWidget->accessibleName());
    }

    // A static text with a mnemonic hands the focus to the control after it.
    const auto& siblings = parent->Children();
    auto me = std::find(siblings.begin(), siblings.end(), &c);
    if (me != siblings.begin() && widget->focusPolicy() != Qt::NoFocus) {
        if (auto* label = dynamic_cast<QLabel*>(WidgetOf(*(me - 1)));
            label && !label->buddy() && HasMnemonic(FromModel((*(me - 1))->Text()))) {
            label->setBuddy(widget);
            label->setText(FromModel((*(me - 1))->Text()));
        }
    }
    if (c.Kind() == ControlKind::RadioButton) UpdateRadioTabStops(host);
    widget->setVisible(c.IsVisible());
}

void QtBackend::UpdateRadioTabStops(QWidget* container) {
    // As with the platform's groups: Tab reaches a group once, at its checked
    // button (or its first when none is), and the arrow keys move inside it.
    std::unordered_map<int, std::vector<ModelRadioButton*>> groups;
    std::vector<int> order;
    for (QObject* o : container->children()) {
        if (auto* r = dynamic_cast<ModelRadioButton*>(o)) {
            if (!groups.count(r->Group())) order.push_back(r->Group());
            groups[r->Group()].push_back(r);
        }
    }
    for (int g : order) {
        auto& members = groups[g];
        bool tabStop = members.front()->property("vfTabStop").toBool();
        ModelRadioButton* stop = members.front();
        for (ModelRadioButton* r : members)
            if (r->isChecked()) stop = r;
        for (ModelRadioButton* r : members)
            r->setFocusPolicy(tabStop && r == stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

void QtBackend::LayoutSheet(Window& sheet) {
    auto* d = dynamic_cast<TopLevelDialog*>(WidgetOf(&sheet));
    if (!d || !d->PageArea()) return;
    const DialogUnits& u = d->Units();
    // The page area holds the largest page; smaller pages sit at its top left.
    int cx = 0, cy = 0;
    if (CPropertySheet* ps = SheetObject(sheet)) {
        for (int i = 0; i < ps->GetPageCount(); ++i) {
            if (const DialogTemplate* t = FindDialogTemplate(ps->GetPage(i)->TemplateId())) {
                cx = std::max(cx, t->cx);
                cy = std::max(cy, t->cy);
            }
        }
    }
    if (cx == 0 || cy == 0) {
        cx = kSheetDefaultPageCx;
        cy = kSheetDefaultPageCy;
    }
    // Buttons, right to left: Help, Cancel, then Next and Finish in one
    // place with Back against them.
    auto sizeOf = [&sheet](int id) {
        const Control* c = GetDlgItem(&sheet, id);
        return c ? std::pair(c->Template().cx, c->Template().cy) : std::pair(50, 14);
    };
    int buttonsCx = 0;
    for (int id : {ID_WIZBACK, ID_WIZNEXT, IDCANCEL, IDHELP})
        if (GetDlgItem(&sheet, id))
            buttonsCx += sizeOf(id).first + (id == ID_WIZBACK ? 0 : kSheetButtonGap);
    int width = std::max(cx, buttonsCx + 2 * kSheetMargin);
    int buttonsTop = cy + kSheetMargin;
    int buttonsCy = sizeOf(ID_WIZNEXT).second;
    int height = buttonsTop + buttonsCy + kSheetMargin;

    d->PageArea()->setGeometry(u.Rect(0, 0, width, cy));
    for (QObject* o : d->PageArea()->children())
        if (auto* page = dynamic_cast<QWidget*>(o))
            page->setGeometry(QRect(QPoint(0, 0), d->PageArea()->size()));
    if (auto* line = d->findChild<QFrame*>(QLatin1String(kSeparatorName)))
        line->setGeometry(
            u.Rect(kSheetMargin, cy + kSheetMargin / 2 - 1, width - 2 * kSheetMargin, 2));

    int right = width - kSheetMargin;
    auto place = [&](int id, int x) {
        if (QWidget* b = ControlWidget(&sheet, id))
            b->setGeometry(u.Rect(x, buttonsTop, sizeOf(id).first, sizeOf(id).second));
    };
    if (GetDlgItem(&sheet, IDHELP)) {
        place(IDHELP, right - sizeOf(IDHELP).first);
        right -= sizeOf(IDHELP).first + kSheetButtonGap;
    }
    place(IDCANCEL, right - sizeOf(IDCANCEL).first);
    right -= sizeOf(IDCANCEL).first + kSheetButtonGap;
    place(ID_WIZNEXT, right - sizeOf(ID_WIZNEXT).first);
    place(ID_WIZFINISH, right - sizeOf(ID_WIZFINISH).first);
    right -= sizeOf(ID_WIZNEXT).first;
    place(ID_WIZBACK, right - sizeOf(ID_WIZBACK).first);

    d->setFixedSize(u.Size(width, height));
}

void QtBackend::UpdateSheetTitle(Window& w) {
    if (w.Role() != WindowRole::Sheet) return;
    auto* d = WidgetOf(&w);
    if (!d) return;
    // A wizard's title bar names the page in view; the sheet's own caption
    // stands in before there is one.
    QString title = FromModel(w.Text());
    if (CPropertySheet* ps = SheetObject(w))
        if (CPropertyPage* page = ps->GetActivePage(); page && !page->Caption().empty())
            title = FromModel(page->Caption());
    d->setWindowTitle(title);
}

void QtBackend::UpdateSheetButtons(Window& sheet) {
    QPushButton* next = SheetButton(&sheet, ID_WIZNEXT);
    QPushButton* finish = SheetButton(&sheet, ID_WIZFINISH);
    const Control* finishModel = GetDlgItem(&sheet, ID_WIZFINISH);
    bool finishShown = finishModel && finishModel->IsVisible();
    // Enter presses whichever of Next and Finish is in place.
    if (next) next->setDefault(!finishShown);
    if (finish) finish->setDefault(finishShown);
    if (m_refocusDefault) {
        m_refocusDefault = false;
        QPushButton* target = finishShown ? finish : next;
        if (target && target->isEnabled() && target->isVisible())
            target->setFocus(Qt::OtherFocusReason);
    }
}

void QtBackend::UpdateTabOrder(Window& sheet) {
    std::vector<QWidget*> chain;
    if (CPropertySheet* ps = SheetObject(sheet))
        if (CPropertyPage* page = ps->GetActivePage(); page && page->GetWindow())
            for (Window* child : page->GetWindow()->Children())
                if (QWidget* cw = WidgetOf(child); cw && cw->focusPolicy() != Qt::NoFocus)
                    chain.push_back(cw);
    for (int id : {ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH, IDCANCEL, IDHELP})
        if (QWidget* b = ControlWidget(&sheet, id)) chain.push_back(b);
    for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void QtBackend::FocusAfterPageChange(Window& sheet) {
    QWidget* top = WidgetOf(&sheet);
    if (!top) return;
    QWidget* focus = top->focusWidget();
    bool onButton = false;
    for (int id : {ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH, IDCANCEL, IDHELP})
        if (focus && focus == ControlWidget(&sheet, id)) onButton = true;
    const bool leftWithPage = m_focusLeftWithPage;
    m_focusLeftWithPage = false;
    if (onButton && focus->isVisible() && focus->isEnabled() && !leftWithPage) return;
    // The focus was in the page that went away.
    FocusIntoPage(sheet);
}

void QtBackend::FocusIntoPage(Window& sheet) {
    // The page's first control that takes the focus, else the default button.
    if (CPropertySheet* ps = SheetObject(sheet))
        if (CPropertyPage* page = ps->GetActivePage(); page && page->GetWindow())
            for (Window* child : page->GetWindow()->Children())
                if (QWidget* cw = WidgetOf(child);
                    cw && (cw->focusPolicy() & Qt::TabFocus) && cw->isEnabled()) {
                    cw->setFocus(Qt::TabFocusReason);
                    return;
                }
    m_refocusDefault = true;
    UpdateSheetButtons(sheet);
}

void QtBackend::ShowSystemMenu(Window& sheet, const QPoint& globalPos) {
    QWidget* top = WidgetOf(&sheet);
    CPropertySheet* ps = SheetObject(sheet);
    if (!top || !ps) return;
    HWND h = sheet.Handle();
    auto* menu = new QMenu(top);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("vfSystemMenu"));
    auto addItem = [menu, h](const QString& text, UINT id) {
        QAction* a = menu->addAction(text);
        QObject::connect(a, &QAction::triggered, menu,
                         [h, id] { PostMessage(h, WM_SYSCOMMAND, id, 0); });
    };
    addItem(QStringLiteral("&Close"), SC_CLOSE);
    // The items the sheet appended to its system menu (the About entry).
    if (CMenu* sys = ps->GetSystemMenu(FALSE)) {
        for (const MenuItem& item : sys->Items()) {
            if (item.flags & MF_SEPARATOR)
                menu->addSeparator();
            else
                addItem(QString::fromStdString(item.text), item.id);
        }
    }
    menu->popup(globalPos);
}

void QtBackend::ShowTopLevel(Window& w, bool show) {
    QWidget* d = WidgetOf(&w);
    if (!d) return;
    std::erase_if(m_topLevels, [d](const QPointer<QWidget>& p) { return !p || p == d; });
    if (!show) {
        d->hide();
        if (QWidget* next = ActiveTopLevel()) next->activateWindow();  // as the owner gets it back
        if (m_recorder) m_recorder->SceneChanged();
        return;
    }
    m_topLevels.emplace_back(d);
    if (w.Role() == WindowRole::Sheet) {
        LayoutSheet(w);
        UpdateSheetTitle(w);
        UpdateTabOrder(w);
        UpdateSheetButtons(w);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect avail = screen->availableGeometry();
            d->move(avail.center() - QPoint(d->width() / 2, d->height() / 2));
        }
    } else if (w.Role() == WindowRole::MessageBox) {
        d->adjustSize();
    }
    d->show();
    d->raise();
    d->activateWindow();
    if (w.Role() == WindowRole::Sheet) {
        m_refocusDefault = true;
        UpdateSheetButtons(w);
    } else if (w.Role() == WindowRole::Dialog) {
        for (Window* child : w.Children())
            if (auto* b = dynamic_cast<QPushButton*>(WidgetOf(child)); b && b->isDefault())
                b->setFocus();
    }
    if (m_recorder) m_recorder->SceneChanged();
}

void QtBackend::ApplyText(Window& w, QWidget* widget) {
    switch (w.Role()) {
        case WindowRole::Sheet:
            UpdateSheetTitle(w);
            widget->setAccessibleName(FromModel(w.Text()));
            return;
        case WindowRole::Dialog:
            widget->setWindowTitle(FromModel(w.Text()));
            return;
        case WindowRole::MessageBox:
            if (auto* label = widget->findChild<QLabel*>(QLatin1String(kBoxTextName)))
                label->setText(FromModel(w.Text()));
            return;
        case WindowRole::Page:
            widget->setAccessibleName(FromModel(w.Text()));
            if (w.Parent()) UpdateSheetTitle(*w.Parent());
            return;
        case WindowRole::Control:
            break;
    }
    const QString text = FromModel(w.Text());
    if (auto* out = dynamic_cast<OutputView*>(widget)) {
        out->SetAll(w.Text());
    } else if (auto* banner = dynamic_cast<StateBanner*>(widget)) {
        banner->SetText(text);
    } else if (auto* bar = dynamic_cast<QProgressBar*>(widget)) {
        bar->setFormat(ProgressFormat(w.Text()));
    } else if (auto* label = dynamic_cast<QLabel*>(widget)) {
        SetLabelText(label, text);
        if (auto* c = dynamic_cast<Control*>(&w);
            c && w.Parent() && w.Parent()->Role() != WindowRole::Sheet) {
            const ControlTemplate& t = c->Template();
            label->setGeometry(UnitsOf(w.Parent()).Rect(t.x, t.y, t.cx, t.cy));
            FitSingleLine(label, t);
        }
    } else if (auto* edit = dynamic_cast<QLineEdit*>(widget)) {
        if (edit->text() != text) edit->setText(text);
    } else if (auto* plain = dynamic_cast<QPlainTextEdit*>(widget)) {
        if (plain->toPlainText() != text) {
            plain->setProperty("vfSetting", true);
            plain->setPlainText(text);
            plain->setProperty("vfSetting", false);
        }
    } else if (auto* button = dynamic_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* frame = dynamic_cast<GroupFrame*>(widget)) {
        frame->SetTitle(text);
    }
    if (m_recorder) m_recorder->SceneChanged();
}

void QtBackend::WindowChanged(Window& w, Change what) {
    if (!m_attached) return;
    QWidget* widget = WidgetOf(&w);
    if (!widget) return;
    switch (what) {
        case Change::Text:
            ApplyText(w, widget);
            break;
        case Change::Appended: {
            auto* out = dynamic_cast<OutputView*>(widget);
            auto* c = dynamic_cast<Control*>(&w);
            if (out && c) {
                const std::string& all = c->Text();
                size_t n = std::min(c->AppendedBytes(), all.size());
                out->Append(all.data() + all.size() - n, n);
            } else {
                ApplyText(w, widget);
            }
            break;
        }
        case Change::Enabled:
            // A disabled top-level window takes no input (InputGate) but is
            // not greyed out, as the platform leaves the wizard under a box.
            if (!IsTopLevelRole(w.Role())) {
                const bool hadFocus = widget->hasFocus();
                widget->setEnabled(w.IsEnabled());
                // A sheet button disabled under the focus (Next while the
                // flash runs): Qt would pass the focus to the next button,
                // Cancel, where a later Enter would cancel instead of
                // pressing the default button. The page takes it instead.
                if (hadFocus && !w.IsEnabled() && w.Parent() &&
                    w.Parent()->Role() == WindowRole::Sheet)
                    FocusIntoPage(*w.Parent());
            }
            break;
        case Change::Shown:
            if (IsTopLevelRole(w.Role())) {
                ShowTopLevel(w, w.IsVisible());
            } else {
                if (!w.IsVisible() && widget->hasFocus() && w.Parent() &&
                    w.Parent()->Role() == WindowRole::Sheet)
                    m_refocusDefault = true;
                // A page that goes away with the focus in it: Qt hands the
                // focus on down its chain (to Back), which is no choice of
                // the user's; the new page decides (FocusAfterPageChange).
                if (!w.IsVisible() && w.Role() == WindowRole::Page &&
                    widget->isAncestorOf(QApplication::focusWidget()))
                    m_focusLeftWithPage = true;
                widget->setVisible(w.IsVisible());
            }
            break;
        case Change::Checked:
            if (auto* b = dynamic_cast<QAbstractButton*>(widget); b && dynamic_cast<Control*>(&w)) {
                b->setChecked(static_cast<Control&>(w).IsChecked());
                if (b->parentWidget()) UpdateRadioTabStops(b->parentWidget());
            }
            break;
        case Change::ActivePage:
            UpdateSheetTitle(w);
            UpdateTabOrder(w);
            FocusAfterPageChange(w);
            if (m_recorder) m_recorder->SceneChanged();
            break;
        case Change::WizButtons:
            UpdateSheetButtons(w);
            if (m_recorder) m_recorder->SceneChanged();
            break;
        case Change::Icon:
            if (CPropertySheet* ps = SheetObject(w)) {
                HICON big = ps->GetIcon(TRUE), small = ps->GetIcon(FALSE);
                if (big || small) {
                    QIcon icon = ResourceImages::Icon(static_cast<int>(big ? big : small));
                    widget->setWindowIcon(icon);
                    // The sheet is the main window: its boxes and dialogs carry its icon too.
                    QGuiApplication::setWindowIcon(icon);
                }
            }
            break;
        case Change::Progress:
            if (auto* bar = dynamic_cast<QProgressBar*>(widget); bar && dynamic_cast<Control*>(&w))
                ApplyProgress(static_cast<Control&>(w), bar);
            break;
        case Change::State:
            if (auto* c = dynamic_cast<Control*>(&w)) {
                if (auto* banner = dynamic_cast<StateBanner*>(widget)) banner->SetState(c->State());
                if (auto* bar = dynamic_cast<QProgressBar*>(widget)) ApplyProgressState(*c, bar);
            }
            if (m_recorder) m_recorder->SceneChanged();
            break;
        case Change::Items:
        case Change::Selection:
            if (auto* list = dynamic_cast<RowListView*>(widget)) {
                if (auto* c = dynamic_cast<Control*>(&w)) {
                    if (what == Change::Items)
                        list->SetRows(c->Items(), c->CurSel());
                    else
                        list->SetCurrentRow(c->CurSel());
                }
            }
            break;
        case Change::SpinRange:
        case Change::SpinPos:
        case Change::Menu:
        case Change::Focus:
            break;
    }
}

void QtBackend::WindowDestroyed(Window& w) {
    QWidget* widget = WidgetOf(&w);
    m_units.erase(&w);
    if (!widget) return;
    w.m_frontEnd = nullptr;
    std::erase_if(m_topLevels, [widget](const QPointer<QWidget>& p) { return !p || p == widget; });
    std::erase_if(m_allTopLevels,
                  [widget](const QPointer<QWidget>& p) { return !p || p == widget; });
    std::erase_if(m_outputs, [widget](const QPointer<OutputView>& p) { return !p || p == widget; });
    delete widget;
    if (QWidget* next = IsTopLevelRole(w.Role()) ? ActiveTopLevel() : nullptr)
        next->activateWindow();
    if (m_recorder && IsTopLevelRole(w.Role())) m_recorder->SceneChanged();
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
    if (!request.initialName.empty())
        dialog.selectFile(QFile::decodeName(request.initialName.c_str()));

    bool done = false;
    int result = QDialog::Rejected;
    QObject::connect(&dialog, &QDialog::finished, &dialog, [&done, &result](int r) {
        result = r;
        done = true;
        PostMessage(nullptr, WM_NULL, 0, 0);  // lets the modal loop look at done
    });
    m_topLevels.emplace_back(&dialog);
    dialog.open();
    // The window layer's loop, not Qt's: messages sent from other threads
    // (received data) keep arriving while the user picks a file.
    bool ended = RunModalLoop(&done);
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
    std::string text = LoadString(kHelpStringBase + contextId);
    if (text.empty()) text = LoadString(kHelpStringBase);
    if (text.empty()) text = "No help is available for this page.";
    if (!m_help) m_help = new HelpWindow(nullptr);
    m_help->ShowTopic(title, text);
    if (m_recorder) m_recorder->SceneChanged(m_help);
}

}  // namespace ui::qt
