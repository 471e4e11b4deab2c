#pragma once

#include <QByteArray>
#include <QImage>
#include <QMimeData>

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
