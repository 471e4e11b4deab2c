#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>

namespace omrel::test {

// A picture whose top half is red and bottom half blue, so that turning and scaling show.
inline QImage twoToneImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QPainter(&image).fillRect(0, 0, width, height / 2, Qt::red);
    return image;
}

inline QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A JPEG that records an Exif orientation (1 to 8), as cameras write it.
inline QByteArray jpegWithOrientation(const QImage& image, quint16 orientation)
{
    QByteArray jpeg = encoded(image, "JPEG");
    const char exif[] = {
        '\xFF',
        '\xE1',
        0,
        34, // APP1 and its length
        'E',
        'x',
        'i',
        'f',
        0,
        0, // Exif header
        'M',
        'M',
        0,
        42,
        0,
        0,
        0,
        8, // big-endian TIFF, first IFD at 8
        0,
        1, // one entry
        0x01,
        0x12,
        0,
        3,
        0,
        0,
        0,
        1, // Orientation, SHORT, count 1
        char(orientation >> 8),
        char(orientation),
        0,
        0, // its value
        0,
        0,
        0,
        0, // no next IFD
    };
    jpeg.insert(2, exif, sizeof exif); // after the start-of-image marker
    return jpeg;
}

// A BMP header that records the given size and holds no pixels.
inline QByteArray bmpHeader(qint32 width, qint32 height)
{
    QByteArray bytes(54, '\0');
    const auto put = [&](int offset, quint32 value, int size) {
        for (int i = 0; i < size; ++i)
            bytes[offset + i] = char(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, 54, 4);  // file size, as recorded
    put(10, 54, 4); // pixel data offset
    put(14, 40, 4); // info header size
    put(18, quint32(width), 4);
    put(22, quint32(height), 4);
    put(26, 1, 2);  // planes
    put(28, 24, 2); // bits per pixel
    return bytes;
}

} // namespace omrel::test
