#pragma once

// Screenshots of the pages of the corpus as real programs show them on the display of this
// process: xterm for the terminals, `text_window` for the toolkit's windows, under a window
// manager, taken from the display by the program's own screenshot command and cut to the window
// with a margin of the desktop around it, as a person would choose the area.

#include "text_corpus.hpp"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <optional>

namespace omrel::testing::corpus {

// The desktop's colour, behind the windows.
inline QColor desktop()
{
    return QColor(0x2e, 0x5a, 0x78);
}

class Shots {
public:
    // `screencapture` and `textWindow` are the paths of the two programs.
    Shots(QString screencapture, QString textWindow)
        : m_screencapture(std::move(screencapture)), m_textWindow(std::move(textWindow))
    {
        QProcess::execute(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), desktop().name()});
    }

    // The page as shown, or a null image with `error` set.
    QImage take(const Page& page, QString& error)
    {
        QProcess program;
        if (page.kind == Kind::terminal) {
            const QString file = m_folder.filePath(QStringLiteral("page.txt"));
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                error = QStringLiteral("cannot write %1").arg(file);
                return {};
            }
            for (const QString& line : page.lines)
                out.write((page.bold.contains(line) ? "\x1b[1m" + line.toUtf8() + "\x1b[0m"
                                                    : line.toUtf8()) +
                          "\n");
            out.close();
            program.start(QStringLiteral("xterm"),
                          {QStringLiteral("-T"), page.title, QStringLiteral("-fa"), page.font,
                           QStringLiteral("-fs"), QString::number(page.points),
                           QStringLiteral("-fg"), page.foreground, QStringLiteral("-bg"),
                           page.background, QStringLiteral("-geometry"),
                           QStringLiteral("100x32+60+60"), QStringLiteral("-e"),
                           QStringLiteral("sh"), QStringLiteral("-c"),
                           QStringLiteral("printf '\\033[?25l'; cat \"$1\"; exec sleep 100000"),
                           QStringLiteral("sh"), file});
        } else {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(page.scale));
            program.setProcessEnvironment(environment);
            program.start(m_textWindow, {page.window});
        }
        if (!program.waitForStarted(10000)) {
            error = QStringLiteral("%1 did not start").arg(program.program());
            return {};
        }
        QImage shot = settled(error);
        // Ended as a window manager closes it: xterm then hangs up on what runs in it.
        program.terminate();
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished(10000);
        }
        // Gone from the screen before the next page comes.
        settledOnDesktop();
        return shot;
    }

private:
    std::optional<QImage> grab()
    {
        const QString file = m_folder.filePath(QStringLiteral("screen.png"));
        QFile::remove(file);
        if (QProcess::execute(m_screencapture,
                              {QStringLiteral("-D"), QStringLiteral("1"), QStringLiteral("-x"),
                               QStringLiteral("-t"), QStringLiteral("png"), file}) != 0)
            return std::nullopt;
        const QImage image(file);
        if (image.isNull())
            return std::nullopt;
        return image.convertToFormat(QImage::Format_RGB32);
    }

    // The box of what is not desktop, with a margin of desktop around it.
    static QRect window(const QImage& screen)
    {
        const QRgb background = desktop().rgb();
        QRect box;
        for (int y = 0; y < screen.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
            int first = -1;
            int last = -1;
            for (int x = 0; x < screen.width(); ++x)
                if ((line[x] & 0xffffff) != (background & 0xffffff)) {
                    if (first < 0)
                        first = x;
                    last = x;
                }
            if (first >= 0)
                box |= QRect(first, y, last - first + 1, 1);
        }
        constexpr int margin = 16;
        return box.isEmpty() ? box : box.adjusted(-margin, -margin, margin, margin) & screen.rect();
    }

    // The window, once two screenshots in a row show it alike: drawn in full.
    QImage settled(QString& error)
    {
        std::optional<QImage> previous;
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::optional<QImage> screen = grab();
            if (!screen) {
                error = QStringLiteral("the screenshot command failed");
                return {};
            }
            const QRect box = window(*screen);
            if (!box.isEmpty() && previous && *previous == *screen)
                return screen->copy(box);
            previous = std::move(screen);
            QThread::msleep(100);
        }
        error = QStringLiteral("the window did not settle");
        return {};
    }

    void settledOnDesktop()
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::optional<QImage> screen = grab();
            if (!screen || window(*screen).isEmpty())
                return;
            QThread::msleep(100);
        }
    }

    QString m_screencapture;
    QString m_textWindow;
    QTemporaryDir m_folder;
};

} // namespace omrel::testing::corpus
