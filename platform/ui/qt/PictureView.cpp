/*
 * Paints a resource image in the middle of the widget: an icon is loaded once in the constructor,
 * a bitmap is rendered by paintEvent and cached.
 */
#include "platform/ui/qt/PictureView.h"

#include <QPainter>

#include "platform/ui/qt/ResourceImages.h"

namespace ui::qt {

PictureView::PictureView(Kind kind, int resourceId, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_id(resourceId) {
    setFocusPolicy(Qt::NoFocus);
    if (m_kind == Kind::kIcon) m_icon = ResourceImages::Icon(m_id);
}

void PictureView::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    if (m_kind == Kind::kIcon) {
        m_icon.paint(&p, rect(), Qt::AlignCenter);
        return;
    }
    qreal dpr = devicePixelRatioF();
    // The bitmap is rendered again only for a new size or pixel density, as when the window moves
    // to another screen.
    if (m_cache.isNull() || m_cacheDpr != dpr || m_cacheSize != size()) {
        m_cache = ResourceImages::Bitmap(m_id, size(), dpr);
        m_cacheDpr = dpr;
        m_cacheSize = size();
    }
    QSizeF shown = m_cache.deviceIndependentSize();
    QPointF at((width() - shown.width()) / 2, (height() - shown.height()) / 2);
    p.drawPixmap(at, m_cache);
}

}  // namespace ui::qt
