// The window of a top-level model window: the wizard sheet, a dialog (the
// About box) or a message box. It only forwards: closing it from the title
// bar posts WM_CLOSE to the model and leaves the window up (the model decides
// whether and when it goes); Esc and the context menu are handed to the
// backend. Enter presses the default button, as QDialog does.
#pragma once

#include <QDialog>
#include <functional>

#include "platform/ui/Window.h"
#include "platform/ui/qt/DialogUnits.h"

namespace ui::qt {

class TopLevelDialog : public QDialog {
public:
    TopLevelDialog(const Window& model, QWidget* parent);

    HWND Hwnd() const { return m_hwnd; }
    const DialogUnits& Units() const { return m_units; }
    void SetUnits(const DialogUnits& units);

    // The sheet's page area (null for other windows).
    QWidget* PageArea() const { return m_pageArea; }
    void MakePageArea();

    std::function<void()> onEscape;
    std::function<void(const QPoint& globalPos)> onContextMenu;
    // The window's size changed (the user dragged its edge).
    std::function<void()> onResize;

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    HWND m_hwnd;
    DialogUnits m_units;
    QWidget* m_pageArea = nullptr;
};

}  // namespace ui::qt
