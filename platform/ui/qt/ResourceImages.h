// The pictures that templates name by resource id: icons (the application
// icon 128) and bitmaps (the welcome picture 129). They are image files in a
// folder:
//   icon-<id>-<size>.png   one per size (16, 32, 48, 64, 128, 256 ...)
//   icon-<id>.png / icon-<id>.svg
//   bitmap-<id>.png / bitmap-<id>.svg
// searched in the folder set with SetDirectory, then $VELKOR_FLASH_IMAGE_DIR,
// then beside the program: ../res and ../res/images (the build tree),
// ../share/velkor-flash and ../share/velkor-flash/images (an installed
// program), images/. A picture
// that is not found is drawn as a plain placeholder, so a page never shows a
// hole.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

namespace ui::qt {

class ResourceImages {
public:
    static void SetDirectory(const QString& dir);
    static QStringList SearchPath();

    // Every size found; a drawn placeholder when there is none.
    static QIcon Icon(int id);
    // The bitmap scaled to fit size (logical pixels) keeping its shape, at
    // the given device pixel ratio; a drawn placeholder when there is none.
    static QPixmap Bitmap(int id, const QSize& size, qreal dpr);
    static bool HasIcon(int id);
    static bool HasBitmap(int id);

private:
    static QString FindFile(const QString& name);
};

}  // namespace ui::qt
