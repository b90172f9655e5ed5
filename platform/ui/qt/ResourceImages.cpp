/*
 * Finds pictures by resource id in a list of folders and draws a small modem in code when none is
 * usable. Icon and Bitmap both start from SearchPath, which is rebuilt on each call, so a later
 * SetDirectory affects the next lookup. No picture is cached: each request looks through the
 * folders and decodes or draws again. The explicit folder is the one piece of shared state.
 */
#include "platform/ui/qt/ResourceImages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

namespace ui::qt {

namespace {

QString& ExplicitDir() {
    static QString dir;
    return dir;
}

// Returns the matches of the first folder that has any, or an empty list; folders that don't exist
// are passed over.
QStringList IconFiles(int id) {
    QStringList files;
    for (const QString& dir : ResourceImages::SearchPath()) {
        QDir d(dir);
        if (!d.exists()) continue;
        const QStringList names = d.entryList(
            {QStringLiteral("icon-%1-*.png").arg(id), QStringLiteral("icon-%1.png").arg(id),
             QStringLiteral("icon-%1.svg").arg(id)},
            QDir::Files, QDir::Name);
        for (const QString& n : names) files << d.filePath(n);
        if (!files.isEmpty()) break;  // one folder's set, not a mix of two
    }
    return files;
}

// A small modem: a rounded case with a row of lamps.
void DrawModem(QPainter& p, const QRectF& area) {
    p.setRenderHint(QPainter::Antialiasing);
    qreal w = area.width(), h = area.height();
    QRectF body(area.left() + w * 0.08, area.top() + h * 0.30, w * 0.84, h * 0.42);
    QPainterPath path;
    path.addRoundedRect(body, h * 0.08, h * 0.08);
    p.fillPath(path, QColor(0x3a, 0x4a, 0x5c));
    p.setPen(QPen(QColor(0x1e, 0x28, 0x33), qMax<qreal>(1.0, w / 64)));
    p.drawPath(path);
    const QColor lamps[] = {QColor(0x4c, 0xd9, 0x64), QColor(0xff, 0xcc, 0x00),
                            QColor(0xff, 0x3b, 0x30)};
    // The floor of one pixel keeps lamps visible in small icons: at height 16 the radius would be
    // 0.8 and becomes 1, at 256 it is 12.8.
    qreal r = qMax<qreal>(1.0, h * 0.05);
    for (int i = 0; i < 3; ++i) {
        QPointF c(body.left() + body.width() * (0.22 + 0.14 * i), body.center().y());
        p.setBrush(lamps[i]);
        p.setPen(Qt::NoPen);
        p.drawEllipse(c, r, r);
    }
    // The aerial of a packet-radio modem.
    p.setPen(QPen(QColor(0x1e, 0x28, 0x33), qMax<qreal>(1.0, w / 40)));
    p.drawLine(QPointF(body.right() - w * 0.12, body.top()),
               QPointF(body.right() - w * 0.05, area.top() + h * 0.08));
}

QPixmap PlaceholderBitmap(const QSize& size, qreal dpr) {
    // Allocated in device pixels but painted in logical ones once the ratio is set: 100x80 at
    // ratio 2 gives 200x160 pixels, while area stays 100x80.
    QPixmap pm(size * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(QColor(0xe8, 0xee, 0xf4));
    QPainter p(&pm);
    QRectF area(QPointF(0, 0), QSizeF(size));
    DrawModem(p, area.adjusted(area.width() * 0.1, 0, -area.width() * 0.1, -area.height() * 0.15));
    return pm;
}

QIcon PlaceholderIcon() {
    QIcon icon;
    for (int s : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pm(s, s);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        DrawModem(p, QRectF(0, 0, s, s));
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace

// Passing an empty dir removes the explicit folder from the search.
void ResourceImages::SetDirectory(const QString& dir) { ExplicitDir() = dir; }

// Entries aren't checked for existence here; IconFiles and FindFile do that.
QStringList ResourceImages::SearchPath() {
    QStringList dirs;
    if (!ExplicitDir().isEmpty()) dirs << ExplicitDir();
    QString env = qEnvironmentVariable("VELKOR_FLASH_IMAGE_DIR");
    if (!env.isEmpty()) dirs << env;
    QString app = QCoreApplication::applicationDirPath();
    if (!app.isEmpty()) {
        for (const char* rel : {"/../res", "/../res/images", "/../share/velkor-flash",
                                "/../share/velkor-flash/images", "/images"})
            dirs << app + QLatin1String(rel);
    }
    return dirs;
}

QString ResourceImages::FindFile(const QString& name) {
    for (const QString& dir : SearchPath()) {
        QFileInfo fi(QDir(dir), name);
        if (fi.isFile()) return fi.filePath();
    }
    return {};
}

// Goes by file names alone; nothing is decoded.
bool ResourceImages::HasIcon(int id) { return !IconFiles(id).isEmpty(); }

QIcon ResourceImages::Icon(int id) {
    QIcon icon;
    for (const QString& f : IconFiles(id)) icon.addFile(f);
    if (icon.isNull()) return PlaceholderIcon();
    return icon;
}

QPixmap ResourceImages::Bitmap(int id, const QSize& size, qreal dpr) {
    if (size.isEmpty()) return {};
    QString file = FindFile(QStringLiteral("bitmap-%1.png").arg(id));
    // The PNG is sought in every folder first, so a PNG in a late folder wins over an SVG in an
    // earlier one.
    if (file.isEmpty()) file = FindFile(QStringLiteral("bitmap-%1.svg").arg(id));
    if (!file.isEmpty()) {
        QImageReader reader(file);
        // Must be asked before reading, since the scaled size only affects a later read. A 400x300
        // picture for 200x200 at ratio 2 is fitted into 400x400, giving 400x300 pixels, shown as
        // 200x150.
        QSize natural = reader.size();
        if (natural.isValid()) {
            // Vector images are rendered at the size shown, not scaled up.
            reader.setScaledSize(natural.scaled(size * dpr, Qt::KeepAspectRatio));
        }
        QImage img = reader.read();
        if (!img.isNull()) {
            // The reader couldn't tell the size beforehand, so the decoded image is scaled here
            // instead.
            if (!natural.isValid())
                img = img.scaled(size * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            QPixmap pm = QPixmap::fromImage(img);
            pm.setDevicePixelRatio(dpr);
            return pm;
        }
    }
    // Also reached when a file was found but couldn't be decoded.
    return PlaceholderBitmap(size, dpr);
}

}  // namespace ui::qt
