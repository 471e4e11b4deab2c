/*
 * Checks its two arguments, paints the icon on a transparent square and answers by exit code: 0
 * saved, 1 not saved, 2 bad arguments.
 */
#include "app/widgets/app_icon.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

// Draws the program's icon into a PNG for the desktop: render_icon SIZE OUTPUT.
int main(int argc, char** argv)
{
    // Must come before the application object, which loads its platform plugin when constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool ok = false;
    const int size = arguments.value(1).toInt(&ok);
    if (arguments.size() != 3 || !ok || size < 16 || size > 1024)
        return 2;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        omrel::paintAppIcon(painter, QRectF(0, 0, size, size));
    }
    return image.save(arguments.at(2), "PNG") ? 0 : 1;
}
