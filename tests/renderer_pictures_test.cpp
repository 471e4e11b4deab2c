// Renders the looks a user sees most, writes them for a person to look at (OMREL_WRITE_PICTURES)
// and checks the pixels where faults show: antialiased corners, the shadow below the frame,
// the inset colour, pictures filling the canvas, letterboxing to a size preset.

#include "core/export/exporter.hpp"
#include "core/image/source_image.hpp"
#include "core/render/renderer.hpp"

#include "pictures.hpp"
#include "render_fixture.hpp"

#include <QPainter>
#include <QRadialGradient>

#include <cmath>

#include <gtest/gtest.h>

using namespace omrel;
using test::mark;
using test::screenshotPixels;
using test::style;

namespace {

const SourceImage& screenshot()
{
    static const SourceImage source(screenshotPixels(800, 500), 2);
    return source;
}

OmrelDocument markedDocument()
{
    OmrelDocument document;
    const auto& palette = AnnotationPalette::colors();
    document.annotations = {
        mark(shape::Rectangle{Rect(230, 40, 130, 80)}, palette[4]),
        mark(shape::Highlighter{{{60, 200}, {150, 203}, {250, 199}}}, palette[2],
             StrokeSize::large),
        mark(shape::Arrow{{330, 210}, {215, 135}}, palette[0], StrokeSize::large),
        mark(shape::Text{{240, 150}, QStringLiteral("Look here"), true}, palette[0]),
        mark(shape::Step{{40, 40}, 1}, palette[0]),
    };
    return document;
}

// A landscape-like picture: sky, sun and hills, wider than any canvas here.
QImage pictureBackground()
{
    QImage image(1200, 600, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 600);
    sky.setColorAt(0, QColor(40, 90, 170));
    sky.setColorAt(1, QColor(250, 200, 140));
    p.fillRect(image.rect(), sky);
    QRadialGradient sun(QPointF(900, 200), 90);
    sun.setColorAt(0, QColor(255, 240, 190));
    sun.setColorAt(1, QColor(255, 240, 190, 0));
    p.fillRect(image.rect(), sun);
    p.setBrush(QColor(60, 110, 70));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(300, 700), 700, 260);
    return image;
}

OmrelDocument unshadowed(OmrelDocument document)
{
    document.style.shadow = 0;
    return document;
}

std::optional<QImage> render(const PreparedImage& prepared, const OmrelDocument& document,
                             std::optional<QImage> picture = std::nullopt)
{
    return Renderer::render(prepared, document,
                            RenderOptions{std::nullopt, 1, false, std::move(picture), {}});
}

int luma(QRgb p)
{
    return (2 * qRed(p) + 7 * qGreen(p) + qBlue(p)) / 10;
}

// The frame in output pixels.
QRectF frameIn(const QImage& image, const CanvasLayout& layout)
{
    const double sx = image.width() / layout.canvasSize.width();
    const double sy = image.height() / layout.canvasSize.height();
    const Rect f = layout.frameRect;
    return {f.minX() * sx, f.minY() * sy, f.width * sx, f.height * sy};
}

// Checks the render against the same one without a shadow: just under the frame the shadow
// darkens it clearly, just over it barely; the frame's top-left corner is round and its edge
// antialiased.
void expectShadowBelowAndRoundCorners(const QImage& image, const QImage& unshadowed,
                                      const QRectF& frame)
{
    const auto darkening = [&](int x, int y) {
        return luma(unshadowed.pixel(x, y)) - luma(image.pixel(x, y));
    };
    const int x = int(frame.center().x());
    const int below = darkening(x, int(frame.bottom()) + 2);
    EXPECT_GT(below, 10);
    EXPECT_GT(below, 2 * darkening(x, int(frame.top()) - 3));
    // Along the top edge towards the corner the frame gives way to what lies behind over a
    // few blended pixels.
    const int y = int(std::ceil(frame.top())); // the first row the frame covers whole
    const QRgb behind = image.pixel(int(frame.left()) - 1, y);
    const QRgb inside = image.pixel(int(frame.center().x()), y + 2);
    int blended = 0;
    for (int d = 0; d < 30; ++d) {
        const int l = luma(image.pixel(int(frame.left()) + d, y));
        blended += l > std::min(luma(behind), luma(inside)) + 8 &&
                   l < std::max(luma(behind), luma(inside)) - 8;
    }
    EXPECT_GE(blended, 2);
    EXPECT_NEAR(luma(image.pixel(int(frame.left()), y)), luma(behind), 25);
}

} // namespace

TEST(RenderPicturesTest, DefaultStyleWithMarks)
{
    const OmrelDocument document = markedDocument();
    const auto prepared = Renderer::prepare(screenshot(), document);
    ASSERT_TRUE(prepared);
    const auto image = render(*prepared, document);
    ASSERT_TRUE(image);
    omrel::testing::writePicture("render-default", *image);
    expectShadowBelowAndRoundCorners(*image, *render(*prepared, unshadowed(document)),
                                     frameIn(*image, Renderer::layout(*prepared, document.style)));

    // With an inset, the border takes the screenshot's edge colour.
    OmrelDocument inset = document;
    inset.style.inset = 0.4;
    const auto framed = render(*prepared, inset);
    ASSERT_TRUE(framed);
    omrel::testing::writePicture("render-inset", *framed);
    const CanvasLayout layout = Renderer::layout(*prepared, inset.style);
    const QRgb border = framed->pixel(int(layout.frameRect.minX() + layout.inset / 2),
                                      int(layout.frameRect.midY()));
    EXPECT_EQ(border, test::screenshotBorder.rgb());
}

TEST(RenderPicturesTest, PictureBackground)
{
    OmrelDocument document = markedDocument();
    document.style.background = background::Image{QStringLiteral("hills.png")};
    const auto prepared = Renderer::prepare(screenshot(), document);
    const QImage picture = pictureBackground();
    const auto image = render(*prepared, document, picture);
    ASSERT_TRUE(image);
    omrel::testing::writePicture("render-picture", *image);
    // Filled by its pixel size and centred: the canvas, narrower than the picture, shows its
    // full height and its middle part across.
    const double f = double(image->height()) / picture.height();
    const double left = (image->width() - picture.width() * f) / 2;
    ASSERT_LT(left, 0);
    for (const QPoint p :
         {QPoint(2, 2), QPoint(image->width() - 3, 2), QPoint(2, image->height() - 3)}) {
        const QRgb expected = picture.pixel(int((p.x() + 0.5 - left) / f), int((p.y() + 0.5) / f));
        EXPECT_NEAR(luma(image->pixel(p)), luma(expected), 12) << p.x() << "," << p.y();
    }
    expectShadowBelowAndRoundCorners(*image, *render(*prepared, unshadowed(document), picture),
                                     frameIn(*image, Renderer::layout(*prepared, document.style)));
}

TEST(RenderPicturesTest, TransparentBackgroundExportedAsPng)
{
    OmrelDocument document = markedDocument();
    document.style.background = background::Transparent{};
    const auto prepared = Renderer::prepare(screenshot(), document);
    const auto png = Exporter::data(*prepared, document, ExportFormat::png, ExportScale::x1, {});
    ASSERT_TRUE(png);
    const QImage image = QImage::fromData(*png);
    ASSERT_FALSE(image.isNull());
    omrel::testing::writePicture("render-transparent", image);
    EXPECT_TRUE(image.hasAlphaChannel());
    const QRectF frame = frameIn(image, Renderer::layout(*prepared, document.style));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0);
    EXPECT_EQ(qAlpha(image.pixel(frame.center().toPoint())), 255);
    // The shadow is black, partly transparent, and stronger below than above.
    const QRgb below = image.pixel(int(frame.center().x()), int(frame.bottom()) + 3);
    EXPECT_GT(qAlpha(below), 20);
    EXPECT_LT(qAlpha(below), 200);
    EXPECT_EQ(qRed(below), 0);
    EXPECT_GT(qAlpha(below),
              2 * qAlpha(image.pixel(int(frame.center().x()), int(frame.top()) - 4)));
}

TEST(RenderPicturesTest, EverySizePresetLetterboxes)
{
    OmrelDocument document = markedDocument();
    document.style.background = background::Solid{RGBA::fromHex(0x2B3038)};
    const auto prepared = Renderer::prepare(screenshot(), document);
    for (const SizePreset preset : allSizePresets) {
        SCOPED_TRACE(toString(preset).toStdString());
        document.style.sizePreset = preset;
        const auto image =
            Exporter::render(*prepared, document, ExportFormat::png, ExportScale::x1, {});
        ASSERT_TRUE(image);
        omrel::testing::writePicture("render-preset-" + toString(preset), *image);
        if (const auto pixels = pixelSize(preset)) {
            EXPECT_EQ(image->size(), *pixels);
        }
        // The frame sits in the middle; the canvas grew on one axis to the preset's aspect, and
        // the background fills the bands.
        const QRectF frame = frameIn(*image, Renderer::layout(*prepared, document.style));
        EXPECT_NEAR(frame.center().x(), image->width() / 2.0, 1);
        EXPECT_NEAR(frame.center().y(), image->height() / 2.0, 1);
        for (const QPoint p : {QPoint(0, 0), QPoint(image->width() - 1, image->height() / 2),
                               QPoint(image->width() / 2, 0)}) {
            EXPECT_EQ(image->pixel(p), qRgb(0x2B, 0x30, 0x38)) << p.x() << "," << p.y();
        }
        EXPECT_NE(image->pixel(frame.center().toPoint()), qRgb(0x2B, 0x30, 0x38));
        const auto flat = Exporter::render(*prepared, unshadowed(document), ExportFormat::png,
                                           ExportScale::x1, {});
        expectShadowBelowAndRoundCorners(*image, *flat, frame);
    }
}
