// The help display: a window of its own beside the wizard, as the platform's
// help engine opens one, showing the help text of the page in view. The texts
// are the program's own (the string table), plain text or simple HTML.
#pragma once

#include <QDialog>
#include <string>

class QTextBrowser;

namespace ui::qt {

class HelpWindow : public QDialog {
public:
    explicit HelpWindow(QWidget* parent);
    void ShowTopic(const std::string& title, const std::string& text);
    QString Text() const;

private:
    QTextBrowser* m_browser;
};

}  // namespace ui::qt
