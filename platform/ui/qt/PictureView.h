// A picture or icon control: draws the resource image fitted into the
// control's rectangle, keeping its shape, at the density of the screen it is
// on (so a HiDPI screen gets a sharp image, not a blown-up one).
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QWidget>

namespace ui::qt {

class PictureView : public QWidget {
public:
    enum class Kind { kBitmap, kIcon };
    PictureView(Kind kind, int resourceId, QWidget* parent);
    Kind GetKind() const { return m_kind; }
    int ResourceId() const { return m_id; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind;
    int m_id;
    QIcon m_icon;
    QPixmap m_cache;
    QSize m_cacheSize;
    qreal m_cacheDpr = 0;
};

}  // namespace ui::qt
