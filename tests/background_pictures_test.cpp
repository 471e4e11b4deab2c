#include "app/background_pictures.hpp"
#include "picture_fixture.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace omrel;
using namespace omrel::test;

namespace {

class BackgroundPicturesTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    Store store{temp.path() + QStringLiteral("/Omrel")};

    QString write(const QString& name, const QByteArray& bytes)
    {
        QDir().mkpath(store.backgroundsDirectory());
        const QString path = store.backgroundsDirectory() + u'/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }
};

// The colour at a point, to the nearest of red and blue (JPEG shifts them a little).
QString tone(const QImage& image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    return c.red() > c.blue() ? QStringLiteral("red") : QStringLiteral("blue");
}

} // namespace

TEST_F(BackgroundPicturesTest, PicturesComeUprightWithTheLongerSideAtMost4096)
{
    const QString wide =
        write(QStringLiteral("wide.png"), encoded(twoToneImage(8000, 2000), "PNG"));
    const auto scaled = loadBackgroundPicture(wide);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->size(), QSize(4096, 1024));
    EXPECT_EQ(tone(*scaled, 2000, 100), u"red");
    EXPECT_EQ(tone(*scaled, 2000, 900), u"blue");

    const QString small =
        write(QStringLiteral("small.png"), encoded(twoToneImage(300, 200), "PNG"));
    EXPECT_EQ(loadBackgroundPicture(small)->size(), QSize(300, 200));

    // Orientation 6: stored turned a quarter to the left, so the stored top ends up on the
    // right. The stored size is what the decoder scales, before it turns the picture.
    const QString photo =
        write(QStringLiteral("photo.jpg"), jpegWithOrientation(twoToneImage(6000, 1000), 6));
    const auto upright = loadBackgroundPicture(photo);
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->size(), QSize(683, 4096));
    EXPECT_EQ(tone(*upright, 600, 2000), u"red");
    EXPECT_EQ(tone(*upright, 80, 2000), u"blue");

    const QString mirrored =
        write(QStringLiteral("mirrored.jpg"), jpegWithOrientation(twoToneImage(40, 20), 4));
    const auto flipped = loadBackgroundPicture(mirrored);
    ASSERT_TRUE(flipped);
    EXPECT_EQ(flipped->size(), QSize(40, 20));
    EXPECT_EQ(tone(*flipped, 20, 2), u"blue");
    EXPECT_EQ(tone(*flipped, 20, 17), u"red");
}

TEST_F(BackgroundPicturesTest, RefusesWhatCannotBeDecodedAndOversizedHeaders)
{
    EXPECT_FALSE(loadBackgroundPicture(write(QStringLiteral("text.png"), "not a picture")));
    EXPECT_FALSE(loadBackgroundPicture(write(QStringLiteral("empty.png"), {})));
    EXPECT_FALSE(loadBackgroundPicture(store.backgroundsDirectory() + QStringLiteral("/gone")));
    // Refused by the recorded size alone: decoding it would take gigabytes.
    EXPECT_FALSE(loadBackgroundPicture(write(QStringLiteral("huge.bmp"), bmpHeader(16384, 16385))));
    EXPECT_FALSE(loadBackgroundPicture(write(QStringLiteral("vast.bmp"), bmpHeader(60000, 60000))));
}

TEST_F(BackgroundPicturesTest, DecodesOncePerNameAndAFailureOncePerVersionOfTheFile)
{
    int decodes = 0;
    BackgroundPictures pictures([&](const QString& path) {
        ++decodes;
        return loadBackgroundPicture(path);
    });

    // A missing picture costs no decode, and loads once it is there.
    EXPECT_FALSE(pictures.image(store, QStringLiteral("later.png")));
    EXPECT_EQ(decodes, 0);
    write(QStringLiteral("later.png"), encoded(twoToneImage(30, 20), "PNG"));
    ASSERT_TRUE(pictures.image(store, QStringLiteral("later.png")));
    EXPECT_EQ(decodes, 1);

    // Served from memory from then on, even when the file goes.
    QFile::remove(store.backgroundsDirectory() + QStringLiteral("/later.png"));
    const auto cached = pictures.image(store, QStringLiteral("later.png"));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->size(), QSize(30, 20));
    EXPECT_EQ(decodes, 1);

    // A broken file is tried once, however often it is asked for...
    decodes = 0;
    write(QStringLiteral("broken.png"), "not a picture");
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(pictures.image(store, QStringLiteral("broken.png")));
    EXPECT_EQ(decodes, 1);
    // ...until a picture takes its place.
    write(QStringLiteral("broken.png"), encoded(twoToneImage(40, 10), "PNG"));
    const auto mended = pictures.image(store, QStringLiteral("broken.png"));
    ASSERT_TRUE(mended);
    EXPECT_EQ(mended->size(), QSize(40, 10));
    EXPECT_EQ(decodes, 2);

    // A name that could leave the folder is never looked at.
    EXPECT_FALSE(pictures.image(store, QStringLiteral("../settings.json")));
    EXPECT_EQ(decodes, 2);
}
