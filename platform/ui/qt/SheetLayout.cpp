#include "platform/ui/qt/SheetLayout.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ui/CPropertySheet.h"
#include "platform/ui/Control.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/qt/ControlLook.h"
#include "platform/ui/qt/ModelRadioButton.h"
#include "platform/ui/qt/QtBackend.h"
#include "platform/ui/qt/TopLevelDialog.h"

namespace ui::qt {

namespace {

// The sheet's frame around its page area, in dialog units.
constexpr int kSheetMargin = 7;
constexpr int kSheetButtonGap = 7;
constexpr int kSheetDefaultPageCx = 210;
constexpr int kSheetDefaultPageCy = 154;
// Where the window's size is kept between runs (the front end's settings).
constexpr const char* kSizeKey = "size";

QPushButton* SheetButton(const Window* sheet, int id) {
    return dynamic_cast<QPushButton*>(QtBackend::ControlWidget(sheet, id));
}

QWidget* WidgetOf(const Window* w) { return QtBackend::WidgetOf(w); }
QWidget* ControlWidget(const Window* parent, int id) {
    return QtBackend::ControlWidget(parent, id);
}

}  // namespace

void SheetLayout::Layout(Window& sheet) {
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

    const QSize smallest = u.Size(width, height);
    d->setMinimumSize(smallest);
    d->setSizeGripEnabled(true);
    if (!m_sized) {
        m_sized = true;
        QSize size = smallest;
        const QSize kept = QSettings(QSettings::IniFormat, QSettings::UserScope,
                                     QStringLiteral("velkor-flash"), QStringLiteral("window"))
                               .value(QLatin1String(kSizeKey))
                               .toSize();
        if (kept.isValid()) size = kept.expandedTo(smallest);
        d->resize(size);
    } else if (d->width() < smallest.width() || d->height() < smallest.height()) {
        d->resize(d->size().expandedTo(smallest));
    }
    Arrange(sheet);
}

void SheetLayout::Arrange(Window& sheet) {
    auto* d = dynamic_cast<TopLevelDialog*>(WidgetOf(&sheet));
    if (!d || !d->PageArea()) return;
    const DialogUnits& u = d->Units();
    const QSize smallest = d->minimumSize();
    const int buttonsCy = [&sheet] {
        const Control* c = GetDlgItem(&sheet, ID_WIZNEXT);
        return c ? c->Template().cy : 14;
    }();
    const int buttonRow = u.Size(0, kSheetMargin + buttonsCy + kSheetMargin).height();
    const QSize size = d->size().expandedTo(smallest);
    const QRect area(0, 0, size.width(), size.height() - buttonRow);
    m_extraWidth = size.width() - smallest.width();
    m_extraHeight = size.height() - smallest.height();

    d->PageArea()->setGeometry(area);
    for (QObject* o : d->PageArea()->children())
        if (auto* page = dynamic_cast<QWidget*>(o))
            page->setGeometry(QRect(QPoint(0, 0), area.size()));
    const QSize margin = u.Size(kSheetMargin, kSheetMargin);
    if (auto* line = d->findChild<QFrame*>(QLatin1String(kSeparatorName)))
        line->setGeometry(margin.width(), area.height() + margin.height() / 2 - 1,
                          size.width() - 2 * margin.width(), 2);

    // Buttons, right to left: Help, Cancel, then Next and Finish in one
    // place with Back against them.
    auto sizeOf = [&sheet, &u](int id) {
        const Control* c = GetDlgItem(&sheet, id);
        return c ? u.Size(c->Template().cx, c->Template().cy) : u.Size(50, 14);
    };
    const int gap = u.Size(kSheetButtonGap, 0).width();
    const int top = area.height() + margin.height();
    int right = size.width() - margin.width();
    auto place = [&](int id, int x) {
        if (QWidget* b = ControlWidget(&sheet, id))
            b->setGeometry(QRect(QPoint(x, top), sizeOf(id)));
    };
    if (GetDlgItem(&sheet, IDHELP)) {
        place(IDHELP, right - sizeOf(IDHELP).width());
        right -= sizeOf(IDHELP).width() + gap;
    }
    place(IDCANCEL, right - sizeOf(IDCANCEL).width());
    right -= sizeOf(IDCANCEL).width() + gap;
    place(ID_WIZNEXT, right - sizeOf(ID_WIZNEXT).width());
    place(ID_WIZFINISH, right - sizeOf(ID_WIZFINISH).width());
    right -= sizeOf(ID_WIZNEXT).width();
    place(ID_WIZBACK, right - sizeOf(ID_WIZBACK).width());

    if (CPropertySheet* ps = SheetObject(sheet))
        for (int i = 0; i < ps->GetPageCount(); ++i)
            if (Window* page = ps->GetPage(i)->GetWindow()) StretchPage(*page);
    // The size to open at next time; the smallest is no choice to keep.
    if (size != smallest || m_keptSize.isValid()) {
        if (size != m_keptSize) {
            QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("velkor-flash"),
                      QStringLiteral("window"))
                .setValue(QLatin1String(kSizeKey), size);
            m_keptSize = size;
        }
    }
}

void SheetLayout::StretchPage(Window& page) {
    auto* top = dynamic_cast<TopLevelDialog*>(WidgetOf(page.Parent()));
    if (!top) return;
    const DialogUnits& u = top->Units();
    const Control* box = nullptr;
    for (const Window* child : page.Children())
        if (const auto* c = dynamic_cast<const Control*>(child);
            c && c->Kind() == ControlKind::kEdit &&
            (c->Template().style & (ES_MULTILINE | WS_VSCROLL)) == (ES_MULTILINE | WS_VSCROLL))
            box = c;
    if (!box) return;  // a page without an output box keeps its template's places
    const auto placeOf = [&u](const Control& c) {
        const ControlTemplate& t = c.Template();
        return u.Rect(t.x, t.y, t.cx, t.cy);
    };
    const QRect boxPlace = placeOf(*box);
    // The box reaches down to the page area's margin: the room the sheet's
    // largest page leaves below it, and what the user added.
    int extraHeight = m_extraHeight;
    if (QWidget* pageWidget = WidgetOf(&page); pageWidget && pageWidget->height() > 0)
        extraHeight = std::max(
            0, pageWidget->height() - u.Size(0, kSheetMargin).height() - 1 - boxPlace.bottom());
    for (const Window* child : page.Children()) {
        const auto* c = dynamic_cast<const Control*>(child);
        if (!c || c == box) continue;
        QWidget* widget = WidgetOf(c);
        if (!widget) continue;
        QRect r = placeOf(*c);
        if (r.left() >= boxPlace.right()) {
            // The column beside the box keeps its width and moves with the
            // box's right edge; where it reaches down as far as the box, it
            // grows as tall.
            r.translate(m_extraWidth, 0);
            if (r.bottom() >= boxPlace.bottom()) r.setHeight(r.height() + extraHeight);
        } else if (r.bottom() <= boxPlace.top() && r.left() >= boxPlace.left() &&
                   r.right() <= boxPlace.right()) {
            // Above the box, within its width (the status, the progress
            // bar): as wide as the box becomes.
            r.setWidth(r.width() + m_extraWidth);
        } else if (r.top() >= boxPlace.bottom()) {
            r.translate(0, extraHeight);
        } else {
            continue;
        }
        widget->setGeometry(r);
        if (auto* label = dynamic_cast<QLabel*>(widget)) SetLabelText(label, FromModel(c->Text()));
    }
    if (QWidget* widget = WidgetOf(box)) {
        QRect r = boxPlace;
        // The device's lines take the room: taller and wider.
        r.setHeight(r.height() + extraHeight);
        r.setWidth(r.width() + m_extraWidth);
        widget->setGeometry(r);
    }
}

void SheetLayout::UpdateTitle(Window& w) {
    if (w.Role() != WindowRole::kSheet) return;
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

void SheetLayout::UpdateButtons(Window& sheet) {
    QPushButton* next = SheetButton(&sheet, ID_WIZNEXT);
    QPushButton* finish = SheetButton(&sheet, ID_WIZFINISH);
    const Control* finishModel = GetDlgItem(&sheet, ID_WIZFINISH);
    bool finishShown = finishModel && finishModel->IsVisible();
    // Enter presses whichever of Next and Finish is in place.
    if (next) next->setDefault(!finishShown);
    if (finish) finish->setDefault(finishShown);
    // Qt hears of the buttons once they have all settled (the mask, the
    // sheet shown), never of one at a time: what the default button cannot
    // take now is not kept for a later change.
    if (QWidget* top = WidgetOf(&sheet))
        MoveFocus(sheet, m_focus.ButtonsSettled(sheet, ModelOf(sheet, top->focusWidget())));
}

void SheetLayout::UpdateTabOrder(Window& sheet) {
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

void SheetLayout::FocusAfterShow(Window& sheet) { MoveFocus(sheet, m_focus.SheetShown(sheet)); }

void SheetLayout::FocusAfterPageChange(Window& sheet) {
    QWidget* top = WidgetOf(&sheet);
    if (!top) return;
    MoveFocus(sheet, m_focus.AfterPageChange(sheet, SheetFocus::ActivePage(sheet),
                                             ModelOf(sheet, top->focusWidget())));
}

void SheetLayout::Hiding(Window& w) {
    if (Window* sheet = w.TopLevel(); sheet->Role() == WindowRole::kSheet)
        m_focus.Hiding(w, ModelOf(*sheet, QApplication::focusWidget()));
}

void SheetLayout::EnabledChanged(Window& w, bool hadFocus) {
    Window* sheet = w.Parent();
    if (!hadFocus || !sheet) return;
    MoveFocus(*sheet,
              SheetFocus::AfterEnabledChange(*sheet, SheetFocus::ActivePage(*sheet), w, hadFocus));
}

void SheetLayout::MoveFocus(Window& sheet, const SheetFocus::Move& move) {
    QWidget* target = WidgetOf(move.to);
    if (!target) return;
    // Into the page as the Tab key goes there; onto a button as the sheet
    // gives it.
    target->setFocus(SheetFocus::IsSheetButton(sheet, move.to) ? Qt::OtherFocusReason
                                                               : Qt::TabFocusReason);
    if (!move.selectText) return;
    if (auto* line = qobject_cast<QLineEdit*>(target))
        line->selectAll();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(target))
        plain->selectAll();
}

const Window* SheetLayout::ModelOf(Window& sheet, const QWidget* widget) {
    const auto find = [](const auto& self, const Window& w, const QWidget* x) -> const Window* {
        if (WidgetOf(&w) == x) return &w;
        for (const Window* child : w.Children())
            if (const Window* found = self(self, *child, x)) return found;
        return nullptr;
    };
    for (; widget; widget = widget->parentWidget())
        if (const Window* w = find(find, sheet, widget)) return w;
    return nullptr;
}

void SheetLayout::ShowSystemMenu(Window& sheet, const QPoint& globalPos) {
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

void SheetLayout::UpdateRadioTabStops(QWidget* container) {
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

}  // namespace ui::qt
