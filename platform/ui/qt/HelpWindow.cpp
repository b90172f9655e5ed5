/*
 * Builds one reusable help window, which ShowTopic fills and brings to the front. Closing only
 * hides it, so the same object can show the next topic.
 */
#include "platform/ui/qt/HelpWindow.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace ui::qt {

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent), m_browser(new QTextBrowser(this)) {
    setWindowFlags(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // A clicked link must not make the browser load another document over the topic.
    m_browser->setOpenLinks(false);
    m_browser->setAccessibleName(QStringLiteral("Help text"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setAccessibleName(QStringLiteral("Close"));
    // The Close button has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_browser);
    layout->addWidget(buttons);
    QFontMetrics fm(font());
    resize(fm.averageCharWidth() * 72, fm.height() * 28);
}

void HelpWindow::ShowTopic(const std::string& title, const std::string& text) {
    setWindowTitle(title.empty() ? QStringLiteral("Help")
                                 : QString::fromStdString(title) + QStringLiteral(" - Help"));
    setAccessibleName(windowTitle());
    QString t = QString::fromStdString(text);
    // Qt guesses from the look of the text; plain text keeps its line breaks, which HTML would
    // fold into spaces.
    if (Qt::mightBeRichText(t))
        m_browser->setHtml(t);
    else
        m_browser->setPlainText(t);
    show();
    raise();
    activateWindow();
}

QString HelpWindow::Text() const { return m_browser->toPlainText(); }

}  // namespace ui::qt
