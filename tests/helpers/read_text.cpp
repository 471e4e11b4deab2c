// What the program reads from picture files, for a developer's look at a screenshot:
//
//     omrel_read_text [--lines] [--prepared OUT.png] PICTURE...
//
// prints the text of each as the program reads a capture (through the engine module). With
// --lines, the engine's lines before they are arranged, each with its box in the picture's pixels.
// With --prepared, the page as it is prepared for the engines is written to OUT.png, the pieces
// that are read outlined in blue and those left out in red.

#include "core/text/ocr_image.hpp"
#include "core/text/ocr_pictures.hpp"
#include "core/text/ocr_pieces.hpp"
#include "core/text/text_recognition.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>

namespace {

void writePrepared(const QImage& image, const QString& file)
{
    const omrel::OcrImage::Prepared prepared = omrel::OcrImage::prepared(image);
    QImage shown = prepared.grey.convertToFormat(QImage::Format_RGB32);
    const auto all = omrel::OcrPieces::split(prepared.grey, prepared.xHeight);
    const auto kept = omrel::OcrPictures::textPieces(all, prepared.ink, prepared.xHeight);
    QPainter painter(&shown);
    for (const QRect& piece : all)
        if (std::none_of(kept.begin(), kept.end(),
                         [&](const QRect& read) { return piece.intersects(read); })) {
            painter.setPen(Qt::red);
            painter.drawRect(piece);
        }
    painter.setPen(Qt::blue);
    for (const QRect& piece : kept)
        painter.drawRect(piece);
    painter.end();
    shown.save(file);
    std::printf("x-height %.1f, read at %.2f times its size; %zu pieces, %zu of them read\n",
                prepared.xHeight, prepared.textScale, all.size(), kept.size());
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList languages = {QStringLiteral("en-US"), QStringLiteral("nl-NL")};
    bool lines = false;
    QString prepared;
    int status = 0;
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--lines")) {
            lines = true;
            continue;
        }
        if (argument == QLatin1String("--prepared") && i + 1 < arguments.size()) {
            prepared = arguments[++i];
            continue;
        }
        const QImage image(argument);
        if (image.isNull()) {
            std::fprintf(stderr, "read_text: %s is no picture\n", qPrintable(argument));
            status = 1;
            continue;
        }
        if (!prepared.isEmpty())
            writePrepared(image, prepared);
        if (lines) {
            const auto found = omrel::TextRecognition::recognizeLines(image, languages);
            if (!found) {
                std::fprintf(stderr, "read_text: %s could not be read\n", qPrintable(argument));
                status = 1;
                continue;
            }
            for (const auto& line : *found)
                std::printf("%5.0f %5.0f %5.0f %5.0f  %s\n", line.box.minX() * image.width(),
                            line.box.minY() * image.height(),
                            line.box.standardized().width * image.width(),
                            line.box.standardized().height * image.height(),
                            qPrintable(line.text));
            continue;
        }
        const auto text = omrel::TextRecognition::recognize(image, languages);
        if (!text) {
            std::fprintf(stderr, "read_text: %s could not be read\n", qPrintable(argument));
            status = 1;
            continue;
        }
        std::printf("%s\n", qPrintable(*text));
    }
    return status;
}
