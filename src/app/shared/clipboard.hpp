#pragma once

#include "platform/clipboard_reader.hpp"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QMimeData>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace omrel {

// The desktop's clipboard, as the editor writes to it. Tests put a recorder in its place.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Replaces everything on the clipboard.
    virtual void setContents(std::unique_ptr<QMimeData> contents) = 0;
};

// The application's clipboard (QGuiApplication::clipboard()). On X11 the program serves it
// while it runs; Qt hands it to a clipboard manager at exit.
class SystemClipboard final : public Clipboard {
public:
    void setContents(std::unique_ptr<QMimeData> contents) override;

    // How long pasting waits for the program that holds the clipboard to answer, in all.
    static constexpr std::chrono::milliseconds patience{1500};

    // A reader of `types` for pasting, made on the main thread and used on one other: another
    // program's clipboard over a connection of its own on X11; what the program holds itself
    // (or, without X11, the in-process clipboard) as a copy. Data above `maxBytes` is refused.
    static std::unique_ptr<ClipboardReader> reader(const QStringList& types, std::int64_t maxBytes);
};

// What a QMimeData holds of some types, copied on the thread that owns it so that another
// thread can read it.
class ClipboardSnapshot final : public ClipboardReader {
public:
    ClipboardSnapshot(const QMimeData* data, const QStringList& types, std::int64_t maxBytes);

    std::expected<QByteArray, Missing> data(const QString& type) override;

private:
    QHash<QString, std::expected<QByteArray, Missing>> held_;
};

namespace ClipboardData {

inline const QString pngType = QStringLiteral("image/png");
inline const QString tiffType = QStringLiteral("image/tiff");

// A copied image: the PNG file, and a TIFF of the same pixels for programs that read only
// that, when one can be made.
std::unique_ptr<QMimeData> image(const QByteArray& png, const std::optional<QByteArray>& tiff);
std::unique_ptr<QMimeData> text(const QString& text);

// The image as a TIFF file recording 72 dpi times `factor`, so that a receiver shows a 2×
// export at its size in points; LZW-compressed, which for screenshots is both smaller and
// quicker to write than raw pixels. None when no TIFF writer is installed or it fails.
std::optional<QByteArray> tiff(const QImage& image, double factor);

} // namespace ClipboardData

} // namespace omrel
