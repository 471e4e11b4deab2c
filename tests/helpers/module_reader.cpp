#include "core/text/text_recognition.hpp"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>

#include <cstdio>

namespace {

bool engineMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libtesseract");
}

} // namespace

// Reads a line of text as the program does, through the engine module rather than engines
// linked in: the module must not be mapped until text is read, and must read it then. Exits 0
// when both hold, 1 otherwise.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (engineMapped()) {
        std::fprintf(stderr, "module_reader: the engine is mapped before any text is read\n");
        return 1;
    }
    QImage image(600, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QFont font;
        font.setPixelSize(28);
        painter.setFont(font);
        painter.drawText(10, 50, QStringLiteral("Read through the module"));
    }
    const auto text = omrel::TextRecognition::recognize(image, {QStringLiteral("en-US")});
    if (!text || *text != QStringLiteral("Read through the module")) {
        std::fprintf(stderr, "module_reader: read \"%s\"\n", text ? qPrintable(*text) : "(failed)");
        return 1;
    }
    return engineMapped() ? 0 : 1;
}
