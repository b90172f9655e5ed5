/*
 * Builds Qt widgets for model windows and wires their events back to the model. A window's parent
 * must have its widget first, because the host is looked up through the parent, and a control or
 * page without a host is skipped. Siblings must be made in order too: radio groups, spin buddies
 * and mnemonic labels are worked out from widgets made earlier. Callbacks carry a window handle
 * and resolve it when the event comes, so an event that arrives after the window is gone finds
 * nothing to act on. Message box buttons come later than the box itself, as ordinary controls
 * dropped into the row prepared for them.
 */
#include "platform/ui/qt/ControlFactory.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/ui/CPropertySheet.h"
#include "platform/ui/Control.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/qt/ControlLook.h"
#include "platform/ui/qt/GroupFrame.h"
#include "platform/ui/qt/MnemonicKeyFilter.h"
#include "platform/ui/qt/ModelRadioButton.h"
#include "platform/ui/qt/OutputView.h"
#include "platform/ui/qt/PictureView.h"
#include "platform/ui/qt/QtBackend.h"
#include "platform/ui/qt/RowListView.h"
#include "platform/ui/qt/SheetLayout.h"
#include "platform/ui/qt/SpinArrows.h"
#include "platform/ui/qt/StateBanner.h"
#include "platform/ui/qt/TopLevelDialog.h"

namespace ui::qt {

namespace {

QWidget* WidgetOf(const Window* w) { return QtBackend::WidgetOf(w); }

// Only bits 4 to 7 of the type choose the icon: 0x24 is masked to 0x20 and gives the question
// mark, while 0 or an unlisted value gives the warning sign. MakeMessageBox repeats this mapping
// for the icon's spoken name, so the two must change together.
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

// The model's control behind a widget's action, looked up afresh each time:
// the widget may outlive it.
auto ModelOf(const Control& c) {
    // The lambda copies the handle and not the reference, so it can still be called after c is
    // destroyed. It yields null both for a window that is gone and for one that is not a Control,
    // which is why its callers test the result.
    const HWND h = c.Handle();
    return [h] { return dynamic_cast<Control*>(FromHandle(h)); };
}

// Without WS_TABSTOP a control is left out of the Tab order but still takes the focus on a click.
Qt::FocusPolicy TabPolicy(const Control& c) {
    return (c.Template().style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus;
}

}  // namespace

// --- Top-level windows and pages ------------------------------------------------

void ControlFactory::CreateTopLevel(Window& w) {
    QWidget* qtParent = nullptr;
    if (w.Role() == WindowRole::kDialog && w.Parent()) qtParent = WidgetOf(w.Parent()->TopLevel());
    // Boxes take the active window as parent, and so does a dialog with no model parent or whose
    // parent's top level has no widget. A sheet stays without a parent.
    if (!qtParent && w.Role() != WindowRole::kSheet) qtParent = m_backend.ActiveTopLevel();
    auto* d = new TopLevelDialog(w, qtParent);
    // Registered before the Make step, so that code called from there with only the model window,
    // such as the sheet's layout, can find the widget.
    m_backend.SetWidget(w, d);
    m_backend.m_allTopLevels.emplace_back(d);
    switch (w.Role()) {
        case WindowRole::kSheet:
            MakeSheet(w, d);
            break;
        case WindowRole::kDialog:
            MakeDialog(w, d);
            break;
        case WindowRole::kMessageBox:
            MakeMessageBox(w, d);
            break;
        default:
            break;
    }
    m_backend.m_sheet.UpdateTitle(w);
}

void ControlFactory::MakeSheet(Window& w, TopLevelDialog* d) {
    const HWND h = w.Handle();
    d->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The sheet speaks in its pages' font.
    DialogUnits units;
    // The first page's template stands for all pages. With no sheet object, no page or no
    // template, the default units stay in force.
    if (CPropertySheet* ps = SheetObject(w); ps && ps->GetPageCount() > 0)
        if (const DialogTemplate* t = FindDialogTemplate(ps->GetPage(0)->TemplateId()))
            units = DialogUnits(DialogUnits::TemplateFont(t->fontName, t->fontPointSize));
    d->SetUnits(units);
    d->MakePageArea();
    auto* line = new QFrame(d);
    // No pointer to the line is kept here; the object name is what allows it to be found again
    // among the dialog's children.
    line->setObjectName(QLatin1String(SheetLayout::kSeparatorName));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    d->onEscape = [h] {
        // Esc is the Cancel button, which the user can always press.
        if (Control* cancel = GetDlgItem(FromHandle(h), IDCANCEL)) cancel->UserClick();
    };
    // This callback and the resize one capture the factory as well as the handle. Only the sheet
    // is checked for being gone, so the factory has to outlive the dialog's events.
    d->onContextMenu = [this, h](const QPoint& pos) {
        if (Window* s = FromHandle(h)) m_backend.m_sheet.ShowSystemMenu(*s, pos);
    };
    d->onResize = [this, h] {
        if (Window* s = FromHandle(h)) m_backend.m_sheet.Arrange(*s);
    };
    d->setAccessibleName(FromModel(w.Text()));
    // Comes last because the page area and the separator must exist before they can be arranged.
    m_backend.m_sheet.Layout(w);
}

void ControlFactory::MakeDialog(Window& w, TopLevelDialog* d) {
    const HWND h = w.Handle();
    d->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowCloseButtonHint);
    d->setWindowModality(Qt::ApplicationModal);
    // Must precede the sizing below, which converts through d->Units(). With a base of 6 by 13
    // pixels, a 200 by 80 template becomes 200 * 6 / 4 = 300 by 80 * 13 / 8 = 130 pixels.
    d->SetUnits(m_backend.UnitsOf(&w));
    if (const DialogTemplate* t = FindDialogTemplate(w.Id()))
        d->setFixedSize(d->Units().Size(t->cx, t->cy));
    d->setWindowTitle(FromModel(w.Text()));
    d->setAccessibleName(FromModel(w.Text()));
    // Posted, so the cancel command is handled from the queue and not inside the widget's own key
    // handling.
    d->onEscape = [h] { PostMessage(h, WM_COMMAND, IDCANCEL, 0); };
}

void ControlFactory::MakeMessageBox(Window& w, TopLevelDialog* d) {
    const HWND h = w.Handle();
    // The cast is unchecked and relies on the role: a window whose role is kMessageBox must be a
    // MessageBoxWindow.
    auto& box = static_cast<MessageBoxWindow&>(w);
    d->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    d->setWindowModality(Qt::ApplicationModal);
    d->setWindowTitle(QString::fromStdString(box.Caption()));
    d->setAccessibleName(QString::fromStdString(box.Caption()));
    d->setAccessibleDescription(FromModel(box.Text()));
    auto* outer = new QVBoxLayout(d);
    // The dialog follows its layout's size hint and cannot be resized by the user, so it grows by
    // itself as buttons are added to the row.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(d);
    int iconSize = d->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, d);
    icon->setPixmap(
        d->style()->standardIcon(BoxIcon(box.Type()), nullptr, d).pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    // A pixmap has nothing for a screen reader to say, so the icon's meaning is given as a word.
    icon->setAccessibleName((box.Type() & 0xF0) == 0x10   ? QStringLiteral("Error")
                            : (box.Type() & 0xF0) == 0x20 ? QStringLiteral("Question")
                            : (box.Type() & 0xF0) == 0x40 ? QStringLiteral("Information")
                                                          : QStringLiteral("Warning"));
    auto* text = new QLabel(d);
    text->setObjectName(QLatin1String(kBoxTextName));
    // Keeps QLabel from detecting markup: angle brackets in a message are shown as they are.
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
    // With an average character of 7 pixels the limits are 140 and 490. A longest line of 300
    // gives a minimum of 301, an empty text gives 140, and a line of 1000 gives 490, which equals
    // the maximum, so it wraps.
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
    // Two stretches with nothing between them yet: Place inserts each button before the second
    // one, which keeps the row centred.
    buttons->addStretch(1);
    buttons->addStretch(1);
    outer->addLayout(buttons);
    // Esc and the title bar's close end an OK-only box with OK.
    d->onEscape = [h] { PostMessage(h, WM_COMMAND, IDCANCEL, 0); };
}

void ControlFactory::CreatePage(Window& w) {
    Window* sheet = w.Parent();
    auto* top = dynamic_cast<TopLevelDialog*>(WidgetOf(sheet));
    QWidget* area = top ? top->PageArea() : nullptr;
    if (!area) return;
    auto* page = new QWidget(area);
    m_backend.SetWidget(w, page);
    page->setFont(m_backend.UnitsOf(&w).Font());
    // Pages all start at the area's origin and cover the same rectangle, so visibility alone
    // decides which one is seen.
    page->setGeometry(QRect(QPoint(0, 0), area->size()));
    page->setAccessibleName(FromModel(w.Text()));
    // Qt keeps a child added to an already visible parent hidden until it is shown explicitly, so
    // the model's state has to be applied here.
    page->setVisible(w.IsVisible());
}
// --- Controls -----------------------------------------------------------------

void ControlFactory::CreateControl(Control& c) {
    QWidget* host = WidgetOf(c.Parent());
    if (!host) return;
    QWidget* widget = nullptr;
    switch (c.Kind()) {
        case ControlKind::kStatic:
            widget = MakeStatic(c, host);
            break;
        case ControlKind::kEdit:
            widget = MakeEdit(c, host);
            break;
        case ControlKind::kPushButton:
            widget = MakePushButton(c, host);
            break;
        case ControlKind::kRadioButton:
            widget = MakeRadioButton(c, host);
            break;
        case ControlKind::kGroupBox:
            widget = new GroupFrame(FromModel(c.Text()), host);
            break;
        case ControlKind::kSpin:
            widget = MakeSpin(c, host);
            break;
        case ControlKind::kPicture:
            widget = new PictureView(PictureView::Kind::kBitmap, c.Template().resource, host);
            break;
        case ControlKind::kIcon:
            widget = new PictureView(PictureView::Kind::kIcon, c.Template().resource, host);
            break;
        case ControlKind::kProgress:
            widget = MakeProgress(c, host);
            break;
        case ControlKind::kBanner:
            widget = MakeBanner(c, host);
            break;
        case ControlKind::kListBox:
            widget = MakeListBox(c, host);
            break;
    }
    if (!widget) return;
    // Must come before Place, which for a control of the sheet calls a layout that receives only
    // the parent window and has to find this widget by itself.
    m_backend.SetWidget(c, widget);
    widget->setAccessibleName(AccessibleNameFor(c.Template().accessibleName, c.Template().text));
    widget->setEnabled(c.IsEnabled());
    Place(c, widget);
    // Follows Place, since it starts from the geometry given there and may move the spin and its
    // buddy again.
    if (c.Kind() == ControlKind::kSpin) JoinBuddy(c, widget);
    LinkMnemonicLabel(c, widget);
    // Repeated for each radio button, so the last one made leaves the tab stops worked out over
    // all buttons of the host.
    if (c.Kind() == ControlKind::kRadioButton) SheetLayout::UpdateRadioTabStops(host);
    // Shown last, so the control appears already named, enabled or disabled, and in its place.
    widget->setVisible(c.IsVisible());
}

QWidget* ControlFactory::MakeStatic(Control& c, QWidget* host) {
    auto* label = new QLabel(host);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(((c.Template().style & SS_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft) |
                        Qt::AlignTop);
    SetLabelText(label, FromModel(c.Text()));
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

QWidget* ControlFactory::MakeEdit(Control& c, QWidget* host) {
    const uint32_t style = c.Template().style;
    auto control = ModelOf(c);
    QWidget* widget = nullptr;
    // Both styles together mean an output box; ES_MULTILINE alone gives an editable text area, and
    // everything else a single line, read-only or not.
    if ((style & ES_MULTILINE) && (style & ES_READONLY)) {
        auto* out = new OutputView(host);
        out->logSource = [control](const OutputView::LogSink& sink) {
            Control* m = control();
            // When the control is gone this returns true without calling the sink, just as if
            // WriteLog had returned true with nothing to write.
            return !m || m->WriteLog(sink);
        };
        out->SetAll(c.Text());
        m_backend.m_outputs.emplace_back(out);
        widget = out;
    } else if (style & ES_MULTILINE) {
        auto* edit = new QPlainTextEdit(host);
        edit->setPlainText(FromModel(c.Text()));
        // Otherwise Tab would be typed into the text and the keyboard could not leave the box.
        edit->setTabChangesFocus(true);
        // textChanged also fires when code sets the text. Code that writes the model's text into
        // this widget must hold the vfSetting property true meanwhile, or the text comes back as
        // the user's typing. The first setPlainText above needs no such guard because nothing is
        // connected yet.
        QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, control] {
            Control* m = control();
            if (m && !edit->property("vfSetting").toBool())
                m->UserSetText(ToModel(edit->toPlainText()));
        });
        widget = edit;
    } else {
        auto* edit = new QLineEdit(host);
        edit->installEventFilter(MnemonicKeyFilter::Instance());
        edit->setText(FromModel(c.Text()));
        edit->setReadOnly((style & ES_READONLY) != 0);
        // Unlike textChanged, textEdited is emitted only for the user's edits, so no guard
        // property is needed here.
        QObject::connect(edit, &QLineEdit::textEdited, edit, [control](const QString& s) {
            if (Control* m = control()) m->UserSetText(ToModel(s));
        });
        widget = edit;
    }
    widget->setFocusPolicy(TabPolicy(c));
    return widget;
}

QWidget* ControlFactory::MakePushButton(Control& c, QWidget* host) {
    auto* button = new QPushButton(FromModel(c.Text()), host);
    // In a dialog an auto-default button answers Enter while it has the focus; BS_DEFPUSHBUTTON
    // picks the one that answers otherwise.
    button->setAutoDefault(true);
    button->setDefault((c.Template().style & BS_DEFPUSHBUTTON) != 0);
    QObject::connect(button, &QPushButton::clicked, button, [control = ModelOf(c)] {
        if (Control* m = control()) m->UserClick();
    });
    button->setFocusPolicy(TabPolicy(c));
    return button;
}

QWidget* ControlFactory::MakeRadioButton(Control& c, QWidget* host) {
    // A group starts at WS_GROUP or after anything that is not a radio button.
    int group = 0;
    // Only the sibling directly before counts. For radio A with WS_GROUP, radio B, a static, then
    // radio C, a fresh factory gives A group 1, B copies 1 from A, and C finds no radio button
    // before it and gets 2. Zero means no group found, which is why the counter starts at 1.
    const auto& siblings = c.Parent()->Children();
    auto me = std::find(siblings.begin(), siblings.end(), &c);
    if (!(c.Template().style & WS_GROUP) && me != siblings.begin()) {
        if (auto* prev = dynamic_cast<ModelRadioButton*>(WidgetOf(*(me - 1))))
            group = prev->Group();
    }
    if (group == 0) group = m_nextRadioGroup++;
    auto* radio = new ModelRadioButton(FromModel(c.Text()), group, host);
    radio->setChecked(c.IsChecked());
    // setChecked does not emit clicked, so a selection written from the model is not reported back
    // as a click.
    QObject::connect(radio, &QRadioButton::clicked, radio, [control = ModelOf(c)] {
        if (Control* m = control()) m->UserClick();
    });
    // The template's wish is only recorded here, because tab stops of radio buttons are settled
    // for the whole host by UpdateRadioTabStops.
    radio->setProperty("vfTabStop", (c.Template().style & WS_TABSTOP) != 0);
    return radio;
}

QWidget* ControlFactory::MakeSpin(Control& c, QWidget* host) {
    auto* spin = new SpinArrows(host);
    spin->onStep = [control = ModelOf(c)](int direction) {
        Control* m = control();
        if (!m) return;
        // The up arrow moves toward the upper bound, whichever way round the range is.
        m->UserStep(m->SpinUpper() >= m->SpinLower() ? direction : -direction);
    };
    // Clicking the arrows leaves the focus where it was, and LinkMnemonicLabel passes over the
    // spin for the same reason.
    spin->setFocusPolicy(Qt::NoFocus);
    return spin;
}

QWidget* ControlFactory::MakeProgress(Control& c, QWidget* host) {
    auto* bar = new QProgressBar(host);
    bar->setTextVisible(true);
    bar->setAlignment(Qt::AlignCenter);
    bar->setFormat(ProgressFormat(c.Text()));
    ApplyProgress(c, bar);
    ApplyProgressState(c, bar);
    bar->setFocusPolicy(Qt::NoFocus);
    return bar;
}

QWidget* ControlFactory::MakeBanner(Control& c, QWidget* host) {
    auto* banner = new StateBanner(host);
    banner->SetText(FromModel(c.Text()));
    banner->SetState(c.State());
    return banner;
}

QWidget* ControlFactory::MakeListBox(Control& c, QWidget* host) {
    const uint32_t style = c.Template().style;
    auto* list = new RowListView((style & LBS_USETABSTOPS) != 0, host);
    list->setFrameShape((style & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
    list->setVerticalScrollBarPolicy((style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded
                                                          : Qt::ScrollBarAlwaysOff);
    list->SetRows(c.Items(), c.CurSel());
    // Set after SetRows, so filling the list and restoring its selection cannot be taken for the
    // user's choice.
    list->onSelect = [control = ModelOf(c)](int row) {
        if (Control* m = control()) m->UserSelect(row);
    };
    list->setFocusPolicy(TabPolicy(c));
    return list;
}

void ControlFactory::Place(Control& c, QWidget* widget) {
    Window* parent = c.Parent();
    QWidget* host = WidgetOf(parent);
    const ControlTemplate& t = c.Template();
    const DialogUnits& units = m_backend.UnitsOf(parent);
    if (parent->Role() == WindowRole::kMessageBox) {
        if (auto* buttons = host->findChild<QHBoxLayout*>(QLatin1String(kBoxButtonsName))) {
            // A minimum and not a fixed size, so a caption wider than the template allows can
            // still widen the button.
            widget->setMinimumSize(units.Size(t.cx, t.cy));
            // The last item is the closing stretch, so count() - 1 puts the widget just before it
            // and buttons stand left to right in the order they were made.
            buttons->insertWidget(buttons->count() - 1, widget);
        }
        widget->setFocus(Qt::OtherFocusReason);
    } else if (parent->Role() == WindowRole::kSheet) {
        m_backend.m_sheet.Layout(*parent);
    } else {
        widget->setGeometry(units.Rect(t.x, t.y, t.cx, t.cy));
        // Later siblings are stacked on top in Qt, so a group box made after its contents would
        // paint its line and title over them.
        if (c.Kind() == ControlKind::kGroupBox) widget->lower();
        if (auto* label = dynamic_cast<QLabel*>(widget)) {
            SetLabelText(label, FromModel(c.Text()));  // now that it has its width
            // Needs the final text and geometry, so it follows both. A centred one-line label at x
            // 40, 80 wide, whose text needs 90, moves to x 35 and becomes 90 wide.
            FitSingleLine(label, t);
        }
        // A larger window than the template: the page's output box takes the room.
        if (parent->Role() == WindowRole::kPage) m_backend.m_sheet.StretchPage(*parent);
    }
}

void ControlFactory::JoinBuddy(Control& c, QWidget* spin) {
    const ControlTemplate& t = c.Template();
    // The buddy must have been made and placed already; without its widget the spin keeps the
    // place its template gave it.
    QWidget* buddyWidget = WidgetOf(c.Buddy());
    if (!buddyWidget) return;
    if (t.style & UDS_ALIGNRIGHT) {
        // Sits inside the right end of its buddy, which gives up that width.
        QRect b = buddyWidget->geometry();
        int w = spin->width();
        // The old rectangle b serves both calls. A buddy at x 100, 60 wide, with a spin 16 wide
        // shrinks to 44, and the spin starts at 144, so the pair still ends at 160. The buddy
        // keeps at least one pixel of width.
        buddyWidget->setGeometry(b.x(), b.y(), std::max(1, b.width() - w), b.height());
        spin->setGeometry(b.x() + b.width() - w, b.y(), w, b.height());
    }
    if (t.style & UDS_ARROWKEYS) static_cast<SpinArrows*>(spin)->HandleArrowKeysOf(buddyWidget);
    if (t.accessibleName.empty()) spin->setAccessibleName(buddyWidget->accessibleName());
}

void ControlFactory::LinkMnemonicLabel(Control& c, QWidget* widget) {
    const auto& siblings = c.Parent()->Children();
    auto me = std::find(siblings.begin(), siblings.end(), &c);
    // The first child has no label before it, and a control that cannot take the focus must not
    // use up a label meant for one that can.
    if (me == siblings.begin() || widget->focusPolicy() == Qt::NoFocus) return;
    // Only the directly preceding label qualifies, and one that already has a buddy keeps it. The
    // model's text is tested because the label's own may have lost its marks; "R&&D" has no
    // mnemonic, "&Name" has.
    if (auto* label = dynamic_cast<QLabel*>(WidgetOf(*(me - 1)));
        label && !label->buddy() && HasMnemonic(FromModel((*(me - 1))->Text()))) {
        label->setBuddy(widget);
        // SetLabelText stripped the marks while the label had no buddy, so "&Name" was showing as
        // "Name". With the buddy set, QLabel reads the mark itself and underlines the N, so the
        // raw text goes back in.
        label->setText(FromModel((*(me - 1))->Text()));
    }
}

}  // namespace ui::qt
