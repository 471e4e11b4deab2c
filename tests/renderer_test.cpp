/*
 * Checks how a screenshot and its document become a picture, mostly by exact pixel values. Most
 * cases run in two stages: Renderer::prepare crops, balances and redacts the source, then
 * Renderer::render lays that out on a canvas and paints background, frame and marks.
 * Renderer::layout gives the same geometry in points, so tests multiply it by the render's scale
 * to find the pixel to sample. Several tests build the expected picture by a second route, such as
 * drawing through Renderer::draw with a painter of their own, and compare the two. Failure is an
 * empty optional, so results are mostly asserted before they are read.
 */
#include "core/image/image_memory.hpp"
#include "core/image/source_image.hpp"
#include "core/render/redactor.hpp"
#include "core/render/renderer.hpp"

#include "render_fixture.hpp"

#include <QColorSpace>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace omrel;
using test::largestDifference;
using test::mark;
using test::screenshotPixels;
using test::style;

namespace {

// The rectangle is in points of the whole screenshot, not of the crop. Pixelating is the default
// because its result depends on where the blocks start, which several tests rely on.
Annotation redaction(Rect rect, RedactStyle redactStyle = RedactStyle::pixelate)
{
    return mark(shape::Redact{rect, redactStyle}, RGBA::black);
}

// QImage's equality is false for two images of different formats even when they show the same
// pixels, so both sides are brought to one format before they are compared.
QImage asPremultiplied(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Renders with no fixed pixel size and no hidden marks, so the output is the canvas size times the
// scale. Tests that need either of those call Renderer::render with options of their own.
std::optional<QImage> rendered(const PreparedImage& prepared, const OmrelDocument& document,
                               double scale = 1, bool opaque = false,
                               std::optional<QImage> picture = std::nullopt)
{
    return Renderer::render(prepared, document,
                            RenderOptions{std::nullopt, scale, opaque, std::move(picture), {}});
}

} // namespace

// --- Preparing

TEST(PrepareTest, AnUneditedDocumentShowsTheWholeScreenshot)
{
    // 120 × 80 pixels at 2 pixels a point make a source rectangle of 60 × 40 points. The picture
    // is already opaque RGB32, so the prepared image can be compared with it directly, without a
    // conversion.
    const SourceImage source(screenshotPixels(120, 80), 2);
    const auto prepared = Renderer::prepare(source, OmrelDocument());
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->sourceRect, Rect(0, 0, 60, 40));
    EXPECT_EQ(prepared->scale, 2);
    EXPECT_EQ(prepared->image, source.image);
    EXPECT_EQ(prepared->edgeColor, RGBA(236 / 255.0, 238 / 255.0, 242 / 255.0, 1));
    EXPECT_TRUE(prepared->reductions);
}

TEST(PrepareTest, PixelsComeInTheFormatsDrawingIsQuickest)
{
    // Opaque pixels of any format become RGB32; any transparency keeps an alpha channel.
    QImage argb = screenshotPixels(40, 30).convertToFormat(QImage::Format_ARGB32);
    const auto opaque = Renderer::prepare(SourceImage(argb, 1), OmrelDocument());
    ASSERT_TRUE(opaque);
    EXPECT_EQ(opaque->image.format(), QImage::Format_RGB32);
    EXPECT_EQ(asPremultiplied(opaque->image), asPremultiplied(argb));
    // A single translucent pixel is enough to make the whole image keep its alpha channel.
    argb.setPixel(3, 3, qRgba(10, 20, 30, 40));
    const auto clear = Renderer::prepare(SourceImage(argb, 1), OmrelDocument());
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->image.format(), QImage::Format_ARGB32_Premultiplied);
    // QImage::pixel returns the stored value of a premultiplied image, so the expected colour is
    // premultiplied too: (10, 20, 30) at alpha 40 is stored as (2, 3, 5).
    EXPECT_EQ(clear->image.pixel(3, 3), qPremultiply(qRgba(10, 20, 30, 40)));
}

TEST(PrepareTest, ACropIsCutInWholePixels)
{
    const SourceImage source(screenshotPixels(1000, 800), 2);
    OmrelDocument document;
    // Crops are in points and cuts in pixels: at scale 2 this one becomes 200 × 100 pixels
    // starting at (20, 20).
    document.crop = Rect(10, 10, 100, 50);
    const auto prepared = Renderer::prepare(source, document);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->sourceRect, Rect(10, 10, 100, 50));
    EXPECT_EQ(prepared->image, source.image.copy(20, 20, 200, 100));
    // A crop the clamp refuses (too small) shows the whole image.
    document.crop = Rect(10, 10, 3, 3);
    EXPECT_EQ(Renderer::prepare(source, document)->sourceRect, Rect(0, 0, 500, 400));
}

TEST(PrepareTest, BalancingCutsTheCropToEqualMargins)
{
    const SourceImage source(screenshotPixels(400, 300), 2);
    OmrelDocument document;
    // In pixels this crop is 300 × 240. It starts at the origin, so coordinates inside the crop
    // are also coordinates in the source, and the balanced rectangle needs no offset below.
    document.crop = Rect(0, 0, 150, 120);
    document.style.balance = true;
    const auto prepared = Renderer::prepare(source, document);
    ASSERT_TRUE(prepared);
    const auto buffer = PixelBuffer::fromImage(source.image, Rect(0, 0, 300, 240));
    const Rect b = ImageAnalysis::balancedRect(*buffer);
    // The panel covers x 50 to 250 and y 37 to 187. Within 300 × 240 pixels that leaves 50 on the
    // left and right, but 37 above and 53 below. Without this guard the test could pass with
    // balancing doing nothing.
    ASSERT_NE(b, Rect(0, 0, 300, 240)); // the panel sits off centre
    // The analysis works in pixels while sourceRect is in points, hence the division by the scale
    // of 2. The pixels themselves are cut with the undivided rectangle.
    EXPECT_EQ(prepared->sourceRect, Rect(b.x / 2, b.y / 2, b.width / 2, b.height / 2));
    EXPECT_EQ(prepared->image, source.image.copy(b.toQRectF().toRect()));

    // A border with no dominant colour: nothing to balance.
    QImage noisy = screenshotPixels(400, 300);
    // Different remainders for each channel repeat only every 105 pixels, so no colour dominates
    // the edge. The largest values are 180, 200 and 160, within a channel's range.
    for (int x = 0; x < noisy.width(); ++x)
        noisy.setPixel(x, 0, qRgb(x % 7 * 30, x % 5 * 50, x % 3 * 80));
    for (int y = 0; y < noisy.height(); ++y)
        noisy.setPixel(0, y, qRgb(y % 7 * 30, y % 5 * 50, y % 3 * 80));
    for (int x = 0; x < noisy.width(); ++x)
        noisy.setPixel(x, noisy.height() - 1, qRgb(x % 3 * 80, x % 7 * 30, x % 5 * 50));
    // Balancing stays on while the crop goes, so the result is the full 400 × 300 pixels, or 200 ×
    // 150 points.
    document.crop.reset();
    EXPECT_EQ(Renderer::prepare(SourceImage(noisy, 2), document)->sourceRect, Rect(0, 0, 200, 150));
}

TEST(PrepareTest, RedactionsWorkOnTheWholeImageAndTheEdgeColourOnTheScreenshot)
{
    const SourceImage source(screenshotPixels(400, 300), 2);
    OmrelDocument document;
    // In pixels the crop is (100, 80, 200, 160), the rectangle cut from the redacted image below.
    document.crop = Rect(50, 40, 100, 80);
    // Straddles the crop's left edge; its blocks are anchored at its own corner in the whole
    // image, not at the crop.
    document.annotations = {redaction(Rect(37, 50, 40, 30)),
                            redaction(Rect(0, 0, 200, 150), RedactStyle::blur)};
    const auto prepared = Renderer::prepare(source, document);
    ASSERT_TRUE(prepared);
    // The expected picture is redacted first and cut afterwards. Cutting first would start the
    // blocks of the straddling redaction at x 50, the crop's edge, instead of at its own x of 37,
    // and the pixels would differ.
    const auto whole = Redactor::apply(document.redactions(), source.image, 2);
    ASSERT_TRUE(whole);
    EXPECT_EQ(asPremultiplied(prepared->image), whole->copy(100, 80, 200, 160));
    // The blur covers everything, but the inset colour is the screenshot's own.
    EXPECT_EQ(prepared->edgeColor, Renderer::prepare(source, OmrelDocument())->edgeColor);
}

TEST(PrepareTest, FailsRatherThanShowWhatWasCroppedOrRedacted)
{
    const OmrelDocument plain;
    // An image without pixels gives no result even when the document asks for no edits.
    EXPECT_FALSE(Renderer::prepare(SourceImage(QImage(), 1), plain));

    // Redactions that cannot be applied give no image at all, never the unredacted one.
    SourceImage source(screenshotPixels(100, 80), 1);
    // The NaN is written into the field after construction, so it reaches the preparation as it
    // is. A redaction's place in pixels cannot be worked out from it.
    source.scale = std::numeric_limits<double>::quiet_NaN();
    OmrelDocument redacted;
    redacted.annotations = {redaction(Rect(0, 0, 20, 20))};
    EXPECT_FALSE(Renderer::prepare(source, redacted));
    // The overload that takes the source directly has to refuse as well, since a caller using it
    // never sees the failed preparation.
    EXPECT_FALSE(Renderer::render(source, redacted, RenderOptions{}));
}

TEST(PrepareTest, ARedactionThatOverflowsWhenScaledStillHidesEverything)
{
    // Origin and size in points whose products with the scale are infinities.
    const SourceImage source(screenshotPixels(400, 300), 2);
    OmrelDocument document;
    // Twice -1e308 and twice 1.5e308 both exceed the largest double, about 1.8e308, and become
    // minus and plus infinity. Adding those to find the far edge would give NaN. In points the
    // rectangle is still finite and ends at 5e307, so it covers the whole screenshot.
    document.annotations = {redaction(Rect(-1e308, -1e308, 1.5e308, 1.5e308))};
    const auto prepared = Renderer::prepare(source, document);
    ASSERT_TRUE(prepared);
    // Blocks of the largest size, 32 points, over the whole screenshot.
    const QImage blocks = Redactor::pixelate(source.image, 64);
    EXPECT_EQ(asPremultiplied(prepared->image), blocks);

    // A 2× export shows those blocks where the screenshot goes.
    RenderOptions options;
    options.scale = 2;
    const auto exported = Renderer::render(*prepared, document, options);
    // The reference starts from a source whose pixels are already the blocks and needs no
    // redaction, so any difference comes from how the redacted image was prepared or drawn.
    const auto expected = Renderer::render(SourceImage(blocks, 2), OmrelDocument(), options);
    ASSERT_TRUE(exported && expected);
    const Rect frame = Renderer::layout(*prepared, document.style).imageRect;
    // The layout is in points and the export has 2 pixels a point. The rim of 4 pixels is left out
    // because the picture's edge may be blended with what lies around it there.
    const QRect inside = QRectF(frame.x * 2, frame.y * 2, frame.width * 2, frame.height * 2)
                             .toAlignedRect()
                             .adjusted(4, 4, -4, -4);
    EXPECT_EQ(largestDifference(exported->copy(inside), expected->copy(inside)), 0);
}

// The key decides whether two documents can share one prepared image. Something missing from it
// would let a stale picture be shown after an edit, and something needless in it would force the
// work to be repeated when only a mark or the framing changed.
TEST(PreparedImageKeyTest, HoldsWhatThePreparationDependsOn)
{
    OmrelDocument a;
    a.annotations = {redaction(Rect(1, 2, 30, 40)), mark(shape::Arrow{{0, 0}, {50, 50}})};
    // Copying keeps the redaction identical, so only the arrow, the padding and the background
    // differ between the two documents.
    OmrelDocument b = a;
    b.annotations[1] = mark(shape::Arrow{{5, 5}, {60, 60}});
    b.style.padding = 0.9;
    b.style.background = background::Transparent{};
    EXPECT_EQ(PreparedImage::Key(a), PreparedImage::Key(b)); // marks and framing do not count

    OmrelDocument c = a;
    c.crop = Rect(0, 0, 100, 100);
    EXPECT_NE(PreparedImage::Key(a), PreparedImage::Key(c));
    OmrelDocument d = a;
    d.style.balance = true;
    EXPECT_NE(PreparedImage::Key(a), PreparedImage::Key(d));
    OmrelDocument e = a;
    e.annotations[0] = redaction(Rect(1, 2, 30, 41));
    EXPECT_NE(PreparedImage::Key(a), PreparedImage::Key(e));
    EXPECT_EQ(PreparedImage::Key(c).crop, Rect(0, 0, 100, 100));
    // Of the two annotations only the redaction enters the key; the arrow is left out.
    EXPECT_EQ(PreparedImage::Key(a).redactions.size(), 1u);
}

// --- Sizes

TEST(RenderSizeTest, GivenSizesAreTruncatedDerivedOnesRounded)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // At scale 2 the height is 1284.75, which shows the rounding: a derived height becomes 1285,
    // where truncation would give 1284.
    const QSizeF canvas(1142, 642.375);
    const auto size = [&](std::optional<QSizeF> pixels, double scale) {
        return Renderer::outputSize(canvas, RenderOptions{pixels, scale, false, {}, {}});
    };
    EXPECT_EQ(size(std::nullopt, 2), QSize(2284, 1285));
    // A derived size never falls to nothing: however small the scale, each side keeps at least one
    // pixel.
    EXPECT_EQ(size(std::nullopt, 1e-9), QSize(1, 1));
    EXPECT_EQ(size(QSizeF(100.9, 50.99), 1), QSize(100, 50));
    // 400 million pixels are just allowed, and one more column is refused.
    EXPECT_EQ(size(QSizeF(20000, 20000), 1), QSize(20000, 20000));
    EXPECT_EQ(size(QSizeF(20001, 20000), 1), std::nullopt);
    EXPECT_EQ(size(QSizeF(0, 100), 1), std::nullopt);
    // A given size is truncated first, so half a pixel becomes zero and is refused. It is not
    // raised to one as a derived size is.
    EXPECT_EQ(size(QSizeF(0.5, 100), 1), std::nullopt);
    EXPECT_EQ(size(QSizeF(nan, 100), 1), std::nullopt);
    // A scale that is not a number, or one that makes the canvas far too large, yields no size at
    // all, so callers have to check before allocating a bitmap.
    EXPECT_EQ(size(std::nullopt, nan), std::nullopt);
    EXPECT_EQ(size(std::nullopt, 1e9), std::nullopt);
}

TEST(RenderSizeTest, RendersAtTheSizeAndRefusesOversizedBitmaps)
{
    // A frame with no padding, inset or shadow fills the canvas.
    const PreparedImage prepared{Rect(0, 0, 1142, 642.375), screenshotPixels(40, 30), RGBA::white,
                                 1, nullptr};
    OmrelDocument document;
    // With every amount at zero the canvas equals the source rectangle of 1142 × 642.375 points.
    // The size comes from that rectangle and not from the 40 × 30 pixels, which are stretched to
    // fit.
    document.style = style(background::Transparent{}, 0, 0, 0, 0);
    const auto image = rendered(prepared, document, 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(2284, 1285));
    EXPECT_EQ(image->format(), QImage::Format_ARGB32_Premultiplied);

    // The limits tested on outputSize above must also stop the render itself.
    EXPECT_FALSE(Renderer::render(prepared, document,
                                  RenderOptions{QSizeF(20001, 20000), 1, false, {}, {}}));
    EXPECT_FALSE(
        Renderer::render(prepared, document, RenderOptions{QSizeF(0, 100), 1, false, {}, {}}));
}

TEST(RenderSizeTest, EachAxisHasItsOwnScale)
{
    // A 100 × 100 canvas drawn into 200 × 50 pixels: the frame still fills it edge to edge.
    QImage blue(10, 10, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    const PreparedImage prepared{Rect(0, 0, 100, 100), blue, RGBA::white, 1, nullptr};
    OmrelDocument document;
    // The black background would show in a corner pixel if the blue frame missed an edge. Here x
    // is scaled by 2 and y by 0.5, so one scale for both axes could not pass.
    document.style = style(background::Solid{RGBA::black}, 0, 0, 0, 0);
    const auto image =
        Renderer::render(prepared, document, RenderOptions{QSizeF(200, 50), 1, false, {}, {}});
    ASSERT_TRUE(image);
    for (const QPoint p : {QPoint(0, 0), QPoint(199, 0), QPoint(0, 49), QPoint(199, 49)})
        EXPECT_EQ(image->pixel(p), qRgb(0, 0, 255)) << p.x() << "," << p.y();
}

// --- Drawing

TEST(RenderTest, TransparentStaysClearUnlessOpaque)
{
    const auto prepared = Renderer::prepare(SourceImage(screenshotPixels(200, 150), 1), {});
    OmrelDocument document;
    document.style.background = background::Transparent{};
    const auto clear = rendered(*prepared, document);
    const auto white = rendered(*prepared, document, 1, true);
    ASSERT_TRUE(clear && white);
    // Zero means no colour and no alpha: the shadow must not reach the canvas's top corners.
    EXPECT_EQ(clear->pixel(0, 0), 0u);
    EXPECT_EQ(clear->pixel(clear->width() - 1, 0), 0u);
    EXPECT_EQ(white->pixel(0, 0), qRgb(255, 255, 255));
    // The shadow falls below the frame: darker just under it than just over it.
    const CanvasLayout layout = Renderer::layout(*prepared, document.style);
    const int x = white->width() / 2;
    const int below = int(layout.frameRect.maxY()) + 1;
    const int above = int(layout.frameRect.minY()) - 2;
    // Over a transparent background the alpha outside the frame is the shadow alone, so it
    // measures the shadow's strength directly. On the white version the same shadow shows as a
    // lower red value.
    EXPECT_GT(qAlpha(clear->pixel(x, below)), 2 * qAlpha(clear->pixel(x, above)));
    EXPECT_GT(qAlpha(clear->pixel(x, below)), 40);
    EXPECT_LT(qRed(white->pixel(x, below)), qRed(white->pixel(x, above)) - 20);
}

// A render whose background covers the canvas opaquely says so by its format, so that encoders
// need not search it for a pixel that lets something through; the claim must hold for every
// pixel, whatever the frame holds and however the canvas maps onto the pixels.
TEST(RenderTest, AnOpaqueBackgroundGivesAnOpaqueFormat)
{
    // Only the size and format of this picture are used. It is cleared and then given one
    // translucent patch, so the frame itself lets the background through and cannot make a pixel
    // opaque by its own.
    QImage translucent = screenshotPixels(120, 90).convertToFormat(QImage::Format_ARGB32);
    translucent.fill(qRgba(0, 0, 0, 0));
    // The painter is a temporary that ends with this statement, so the image is free to be read
    // afterwards.
    QPainter(&translucent).fillRect(QRect(10, 10, 60, 40), QColor(200, 30, 30, 120));
    const auto opaqueShot = Renderer::prepare(SourceImage(screenshotPixels(120, 90), 1), {});
    const auto clearShot = Renderer::prepare(SourceImage(translucent, 1), {});
    ASSERT_TRUE(opaqueShot && clearShot);
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const RGBA half(0.2, 0.4, 0.6, 0.5);
    // An alpha of 0.999 rounds to 255 in 8 bits, yet the background must not be declared opaque:
    // the decision is made on the colour's own value.
    const RGBA nearlyWhole(0.2, 0.4, 0.6, 0.999);
    struct Case {
        Background background;
        std::optional<QImage> picture;
        bool opaque; // the background alone makes every pixel opaque
    };
    // The unknown preset and the missing picture count as opaque because the first preset is drawn
    // in their place. A picture that is present is not claimed to be opaque, even though this one
    // is. A gradient with a NaN angle paints nothing, so it cannot cover the canvas.
    const Case cases[] = {
        {background::Preset{QStringLiteral("dusk")}, std::nullopt, true},
        {background::Preset{QStringLiteral("no-such-preset")}, std::nullopt, true},
        {background::Solid{RGBA::black}, std::nullopt, true},
        {background::Solid{half}, std::nullopt, false},
        {background::Gradient{RGBA::black, RGBA::white, 33}, std::nullopt, true},
        {background::Gradient{RGBA::black, nearlyWhole, 33}, std::nullopt, false},
        {background::Gradient{RGBA::black, RGBA::white, std::nan("")}, std::nullopt, false},
        {background::Image{QStringLiteral("gone.png")}, std::nullopt, true},
        {background::Image{QStringLiteral("sea.png")}, picture, false},
        {background::Transparent{}, std::nullopt, false},
    };
    // The second size scales the two axes differently and puts edges between pixels, where a
    // background that missed the rim would leave partly clear pixels.
    const std::optional<QSizeF> sizes[] = {std::nullopt, QSizeF(333, 97)};
    for (const Case& c : cases) {
        for (const bool whiteUnder : {false, true}) {
            for (const auto& prepared : {*opaqueShot, *clearShot}) {
                for (const double inset : {0.0, 0.3}) {
                    for (const std::optional<QSizeF>& size : sizes) {
                        OmrelDocument document;
                        document.style = style(c.background, 0.37, 0.5, 0.6, inset);
                        const RenderOptions options{size, 1.7, whiteUnder, c.picture, {}};
                        const auto image = Renderer::render(prepared, document, options);
                        ASSERT_TRUE(image);
                        // White laid underneath makes any background opaque, so either condition
                        // is enough for the format without alpha.
                        const bool expected = c.opaque || whiteUnder;
                        ASSERT_EQ(image->format(), expected ? QImage::Format_RGB32
                                                            : QImage::Format_ARGB32_Premultiplied);
                        if (!expected)
                            continue;
                        // Drawn again into a bitmap with alpha, as render draws it.
                        const CanvasLayout layout = Renderer::layout(prepared, document.style);
                        // RGB32 cannot show a missing alpha, so the same drawing is repeated on a
                        // bitmap that can. Every pixel must come out opaque there, and dropping
                        // the alpha must give exactly the rendered picture.
                        QImage drawn(image->size(), QImage::Format_ARGB32_Premultiplied);
                        drawn.fill(Qt::transparent);
                        drawn.setColorSpace(image->colorSpace());
                        const double sx = drawn.width() / layout.canvasSize.width();
                        const double sy = drawn.height() / layout.canvasSize.height();
                        QPainter painter(&drawn);
                        painter.setTransform(QTransform::fromScale(sx, sy));
                        Renderer::draw(prepared, document, layout, options, painter, sx);
                        // The painter has to finish before the bitmap it draws on is examined.
                        painter.end();
                        EXPECT_TRUE(ImageMemory::everyPixelOpaque(drawn));
                        EXPECT_EQ(drawn.convertToFormat(QImage::Format_RGB32), *image);
                    }
                }
            }
        }
    }
}

TEST(RenderTest, MissingPresetsAndPicturesDrawTheFirstPreset)
{
    const auto prepared = Renderer::prepare(SourceImage(screenshotPixels(120, 90), 1), {});
    OmrelDocument dusk;
    dusk.style.background = background::Preset{QStringLiteral("dusk")};
    OmrelDocument unknown;
    unknown.style.background = background::Preset{QStringLiteral("no-such-preset")};
    OmrelDocument picture;
    picture.style.background = background::Image{QStringLiteral("gone.png")};
    const auto expected = rendered(*prepared, dusk);
    // Two empty optionals compare equal, so the comparisons below mean something only once this
    // render is known to exist.
    ASSERT_TRUE(expected);
    EXPECT_EQ(rendered(*prepared, unknown), expected);
    EXPECT_EQ(rendered(*prepared, picture), expected);
    // A null image handed in as the picture counts as no picture.
    EXPECT_EQ(rendered(*prepared, picture, 1, false, QImage()), expected);
}

TEST(RenderTest, HiddenMarksAndRedactionsAreNotDrawn)
{
    // Prepared from an empty document, so the redaction added below is not in these pixels. If it
    // were drawn as a mark, it would show.
    const auto prepared = Renderer::prepare(SourceImage(screenshotPixels(200, 150), 1), {});
    OmrelDocument bare;
    OmrelDocument marked;
    const Annotation arrow = mark(shape::Arrow{{20, 20}, {150, 100}});
    marked.annotations = {arrow, redaction(Rect(10, 10, 50, 50))};
    const auto plain = rendered(*prepared, bare);
    ASSERT_TRUE(plain);
    // The redaction is baked into a prepared image; as a mark it draws nothing.
    const auto hidden =
        Renderer::render(*prepared, marked, RenderOptions{std::nullopt, 1, false, {}, {arrow.id}});
    EXPECT_EQ(hidden, plain);
    // With the arrow no longer hidden the picture must change, which proves that the equality
    // above is due to hiding it.
    EXPECT_NE(rendered(*prepared, marked), plain);
}

TEST(RenderTest, MarksAreCutAtTheRoundedFrame)
{
    const auto prepared = Renderer::prepare(SourceImage(screenshotPixels(200, 150), 1), {});
    OmrelDocument document;
    // The shadow is off so that the padding is pure white and any red in it can only come from the
    // arrow.
    document.style = style(background::Solid{RGBA::white}, 0.5, 0.5, 0, 0);
    // An arrow running from the image out through the right edge, into the padding.
    document.annotations = {
        mark(shape::Arrow{{100, 75}, {400, 75}}, RGBA(1, 0, 0, 1), StrokeSize::large)};
    const auto image = rendered(*prepared, document);
    ASSERT_TRUE(image);
    const CanvasLayout layout = Renderer::layout(*prepared, document.style);
    // Marks are placed in points of the screenshot, so the arrow's row is 75 below the top of the
    // image, not of the canvas. At scale 1 points and pixels coincide.
    const int y = int(layout.imageRect.minY() + 75);
    EXPECT_EQ(image->pixel(int(layout.frameRect.maxX()) - 3, y), qRgb(255, 0, 0));
    EXPECT_EQ(image->pixel(int(layout.frameRect.maxX()) + 2, y), qRgb(255, 255, 255));
}

TEST(RenderTest, TheInsetShowsTheEdgeColourRoundedOutside)
{
    const QColor edge(200, 60, 40);
    QImage pixels(100, 80, QImage::Format_RGB32);
    pixels.fill(edge);
    // The fill leaves a rim of 10 pixels in the edge colour, which is what the preparation must
    // pick up although blue covers most of the picture.
    QPainter(&pixels).fillRect(10, 10, 80, 60, QColor(20, 30, 200));
    const auto prepared = Renderer::prepare(SourceImage(pixels, 1), {});
    OmrelDocument document;
    document.style = style(background::Solid{RGBA::white}, 0.5, 1, 0, 0.5);
    const auto image = rendered(*prepared, document, 2);
    ASSERT_TRUE(image);
    const CanvasLayout layout = Renderer::layout(*prepared, document.style);
    // The inset has to be wide enough that a sample from its middle is clear of the blending on
    // both sides: more than 3 points are more than 6 pixels at scale 2.
    ASSERT_GT(layout.inset, 3);
    // Between frame and image edge, the edge colour; the frame's corner is round.
    const QPoint border(int(2 * (layout.frameRect.minX() + layout.inset / 2)),
                        int(2 * layout.frameRect.midY()));
    EXPECT_EQ(image->pixel(border), edge.rgb());
    const QPoint corner(int(2 * layout.frameRect.minX()) + 1, int(2 * layout.frameRect.minY()) + 1);
    EXPECT_EQ(image->pixel(corner), qRgb(255, 255, 255));

    // With no inset the image reaches the frame's edge.
    document.style.inset = 0;
    const auto flush = rendered(*prepared, document, 2);
    const CanvasLayout tight = Renderer::layout(*prepared, document.style);
    EXPECT_EQ(flush->pixel(int(2 * tight.frameRect.minX()) + 1, int(2 * tight.frameRect.midY())),
              edge.rgb());
}

TEST(RenderTest, RoundedCornersAndFractionalEdgesAreAntialiased)
{
    QImage blue(64, 48, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    for (const double radius : {0.0, 1.0}) {
        SCOPED_TRACE(radius);
        const PreparedImage prepared{Rect(0, 0, 64, 48), blue, RGBA::white, 1, nullptr};
        OmrelDocument document;
        document.style = style(background::Transparent{}, 0.5, radius, 0, 0);
        // At 1.3 pixels a point the frame's edges fall between pixels.
        const auto image = rendered(prepared, document, 1.3);
        ASSERT_TRUE(image);
        const CanvasLayout layout = Renderer::layout(prepared, document.style);
        const QRectF frame(layout.frameRect.minX() * 1.3, layout.frameRect.minY() * 1.3,
                           layout.frameRect.width * 1.3, layout.frameRect.height * 1.3);
        // If the edge fell on a whole pixel there would be no partly covered pixels to count, and
        // the test would fail for the wrong reason.
        ASSERT_NE(frame.left(), std::floor(frame.left()));
        int partial = 0;
        for (int y = int(frame.top()) - 1; y <= int(frame.bottom()) + 1; ++y) {
            for (int x = int(frame.left()) - 1; x <= int(frame.right()) + 1; ++x) {
                const int a = qAlpha(image->pixel(x, y));
                // Over a transparent background with no shadow, an alpha strictly between 0 and
                // 255 can only come from an edge of the frame. The loops reach one pixel beyond it
                // on each side so that none is missed.
                partial += a > 0 && a < 255;
            }
        }
        // Every edge pixel of the frame is partly covered: the clip was not snapped to pixels.
        EXPECT_GE(partial, int(2 * (frame.width() + frame.height())) - 8);
        // The pixel at the corner itself: all but empty once rounded.
        if (radius > 0) {
            EXPECT_LT(qAlpha(image->pixel(int(frame.left()), int(frame.top()))), 30);
        }
    }
}

TEST(RenderTest, TheFramesQuickPathMatchesALayer)
{
    // An opaque frame is drawn straight onto the canvas with a computed shadow; the same image
    // marked as having alpha goes through a layer of its own. They must look the same.
    const SourceImage source(screenshotPixels(300, 200), 2);
    OmrelDocument document;
    document.annotations = {mark(shape::Arrow{{10, 10}, {120, 80}}),
                            mark(shape::Highlighter{{{20, 60}, {80, 62}, {130, 58}}},
                                 AnnotationPalette::highlighter())};
    for (const double inset : {0.0, 0.4}) {
        document.style.inset = inset;
        const auto quick = Renderer::prepare(source, document);
        ASSERT_TRUE(quick);
        // The quick path is for opaque frames, so this guards that the first render really is a
        // candidate for it.
        ASSERT_EQ(quick->image.format(), QImage::Format_RGB32);
        PreparedImage layered = *quick;
        layered.image = quick->image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The edge colour fills the inset, so it must be less than opaque too, or the frame might
        // still pass as opaque. An alpha of 0.999 rounds to 255 and changes nothing that can be
        // seen.
        layered.edgeColor = quick->edgeColor.withAlpha(0.999);
        for (const double scale : {0.7, 2.0}) {
            SCOPED_TRACE(::testing::Message() << "inset " << inset << " scale " << scale);
            EXPECT_LE(largestDifference(*rendered(*quick, document, scale),
                                        *rendered(layered, document, scale)),
                      8);
        }
    }
}

TEST(RenderTest, ScreenshotPixelsPutInPlaceAreThoseThePainterWouldDraw)
{
    // Shown smaller, the screenshot's pixels inside the rounded corners are put straight into
    // the picture; drawn through a painter that clips (as another caller's may), all of them go
    // through the painter. Both must give the same picture to the last bit, at fractional places
    // and sizes, with and without halvings, an inset or corners, in another colour space. (The
    // frame's shadow is left out: it too is drawn otherwise under a clip, and not to the bit.)
    QImage wide = screenshotPixels(1203, 777);
    // Tagging the image does not change its pixel values, only how they are to be read.
    wide.setColorSpace(QColorSpace::DisplayP3);
    QImage translucent = screenshotPixels(301, 203).convertToFormat(QImage::Format_ARGB32);
    {
        QPainter painter(&translucent);
        // Source mode writes the translucent colour into the pixels as it is. The default mode
        // would blend it over the opaque picture and leave no transparency.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(0, 0, 301, 20), QColor(200, 30, 30, 120));
    }
    struct Case {
        const char* name;
        SourceImage source;
        BeautifyStyle style;
        std::optional<QSizeF> pixelSize;
        double scale;
    };
    const Background dusk = background::Preset{QStringLiteral("dusk")};
    // Style amounts are padding, corners, shadow and inset. The scale counts pixels per point, so
    // the source's own scale matters: at 2 pixels a point, 0.7371 shows the screenshot at about
    // 0.37 of its pixel size. Every case shrinks the screenshot and has no shadow.
    const Case cases[] = {
        {"rounded", SourceImage(screenshotPixels(1203, 777), 2), style(dusk, 0.5, 0.5, 0, 0),
         std::nullopt, 0.7371},
        {"a canvas's size", SourceImage(screenshotPixels(2880, 1800), 2),
         style(dusk, 0.5, 0.5, 0, 0), QSizeF(1301.6, 829.3), 1},
        {"halved first", SourceImage(screenshotPixels(1203, 777), 1), style(dusk, 0.3, 1, 0, 0),
         std::nullopt, 0.2113},
        {"inset, no corners", SourceImage(screenshotPixels(603, 411), 1),
         style(dusk, 0.31, 0, 0, 0.7), std::nullopt, 0.61},
        {"inset and corners", SourceImage(screenshotPixels(603, 411), 1),
         style(background::Solid{RGBA::white}, 0.2, 0.8, 0, 0.4), std::nullopt, 0.5},
        {"no padding", SourceImage(screenshotPixels(603, 411), 1),
         style(background::Transparent{}, 0, 0.6, 0, 0), std::nullopt, 0.83},
        {"display P3", SourceImage(wide, 1), style(dusk, 0.5, 0.5, 0, 0), std::nullopt, 0.4471},
        {"translucent", SourceImage(translucent, 1), style(dusk, 0.3, 0.5, 0, 0.4), std::nullopt,
         0.77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OmrelDocument document;
        document.style = c.style;
        const auto prepared = Renderer::prepare(c.source, document);
        ASSERT_TRUE(prepared);
        const RenderOptions options{c.pixelSize, c.scale, false, std::nullopt, {}};
        const auto image = Renderer::render(*prepared, document, options);
        ASSERT_TRUE(image);

        const CanvasLayout layout = Renderer::layout(*prepared, document.style);
        QImage drawn(image->size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        drawn.setColorSpace(image->colorSpace());
        const double sx = drawn.width() / layout.canvasSize.width();
        const double sy = drawn.height() / layout.canvasSize.height();
        QPainter painter(&drawn);
        // The clip covers the whole bitmap and so cuts nothing away; it is there only because its
        // presence sends all pixels through the painter. It is set before the transform because
        // the rectangle is in pixels.
        painter.setClipRect(drawn.rect());
        painter.setTransform(QTransform::fromScale(sx, sy));
        Renderer::draw(*prepared, document, layout, options, painter, sx);
        painter.end();
        // Equality is exact. The largest channel difference is printed on failure to tell a
        // rounding error from a misplaced picture.
        EXPECT_EQ(drawn, asPremultiplied(*image)) << largestDifference(drawn, *image);
    }
}

TEST(RenderTest, StrongDownscalesDoNotAlias)
{
    // One-pixel stripes shown at a quarter of their size: an even grey, not a pattern.
    QImage stripes(800, 400, QImage::Format_RGB32);
    // One column in three is black, so the average is two thirds of 255, or 170, the grey expected
    // below.
    for (int x = 0; x < stripes.width(); ++x)
        for (int y = 0; y < stripes.height(); ++y)
            stripes.setPixel(x, y, x % 3 == 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    const auto prepared = Renderer::prepare(SourceImage(stripes, 1), {});
    OmrelDocument document;
    document.style = style(background::Transparent{}, 0, 0, 0, 0);
    // One output pixel covers about 4.2 source columns. Picking single columns would give pure
    // black and pure white, a spread of 255, while averaging keeps the spread small.
    const auto image = rendered(*prepared, document, 0.2371);
    ASSERT_TRUE(image);
    int lightest = 0;
    int darkest = 255;
    // The first and last columns are skipped so that blending at the picture's edge does not
    // count.
    for (int x = 1; x + 1 < image->width(); ++x) {
        lightest = std::max(lightest, qRed(image->pixel(x, image->height() / 2)));
        darkest = std::min(darkest, qRed(image->pixel(x, image->height() / 2)));
    }
    EXPECT_LE(lightest - darkest, 90);
    EXPECT_NEAR((lightest + darkest) / 2, 170, 30);
}

// --- Colour

TEST(RenderTest, ColoursArePaintedInTheSourcesSpace)
{
    const RGBA red(1, 0, 0, 1);
    OmrelDocument document;
    document.style = style(background::Solid{red}, 0.5, 0, 0, 0);
    document.annotations = {mark(shape::Rectangle{Rect(10, 10, 60, 40)}, red, StrokeSize::large)};

    // The image is only tagged as Display P3, so its numbers stay as they were and can be compared
    // with the output below.
    QImage wide = screenshotPixels(160, 120);
    wide.setColorSpace(QColorSpace::DisplayP3);
    const auto p3 = Renderer::render(SourceImage(wide, 1), document, RenderOptions{});
    ASSERT_TRUE(p3);
    EXPECT_EQ(p3->colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    // sRGB red in Display P3 numbers, for the background and for the marks alike.
    const QColor expected = QColorSpace(QColorSpace::SRgb)
                                .transformationToColorSpace(QColorSpace::DisplayP3)
                                .map(QColor(255, 0, 0));
    const QRgb background = p3->pixel(1, 1);
    EXPECT_NEAR(qRed(background), expected.red(), 1);
    EXPECT_NEAR(qGreen(background), expected.green(), 1);
    EXPECT_NEAR(qBlue(background), expected.blue(), 1);
    const CanvasLayout layout =
        Renderer::layout(*Renderer::prepare(SourceImage(wide, 1), document), document.style);
    // This point lies on the rectangle's left side, at x 10 and between its top at 10 and its
    // bottom at 50.
    const QRgb stroke =
        p3->pixel(int(layout.imageRect.minX() + 10), int(layout.imageRect.minY() + 30));
    // Red left unconverted would have no green at all, so this channel alone tells whether the
    // mark's colour was converted.
    EXPECT_NEAR(qGreen(stroke), expected.green(), 2);
    // The source's own pixels are not converted.
    EXPECT_EQ(p3->pixel(int(layout.imageRect.minX()) + 2, int(layout.imageRect.minY()) + 2),
              wide.pixel(2, 2));

    // Untagged and grey images render in sRGB.
    for (const QImage& plain :
         {screenshotPixels(160, 120),
          screenshotPixels(160, 120).convertToFormat(QImage::Format_Grayscale8)}) {
        // Grey pixels cannot hold the red of the background and the mark, so the output must be in
        // colour whatever the source's format is.
        const auto srgb = Renderer::render(SourceImage(plain, 1), document, RenderOptions{});
        ASSERT_TRUE(srgb);
        EXPECT_EQ(srgb->colorSpace(), QColorSpace(QColorSpace::SRgb));
        EXPECT_EQ(srgb->pixel(1, 1), qRgb(255, 0, 0));
    }
}

// --- Gradients

TEST(GradientTest, PointsReachTheCornersAlongTheAngle)
{
    const QRectF rect(0, 0, 100, 50);
    const auto near = [](QPointF a, QPointF b) {
        return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9;
    };
    // Angles turn clockwise on screen because y grows downwards: 0° runs from left to right and
    // 90° from top to bottom, each through the middle of the rectangle.
    const auto [start0, end0] = Renderer::gradientPoints(0, rect);
    EXPECT_TRUE(near(start0, QPointF(0, 25)) && near(end0, QPointF(100, 25)));
    const auto [start90, end90] = Renderer::gradientPoints(90, rect);
    EXPECT_TRUE(near(start90, QPointF(50, 0)) && near(end90, QPointF(50, 50)));
    // 135°: from the top-right corner's side towards the bottom left.
    const auto [start135, end135] = Renderer::gradientPoints(135, QRectF(0, 0, 100, 100));
    EXPECT_GT(start135.x(), 50);
    EXPECT_LT(start135.y(), 50);
    // From the centre (50, 50) the line runs about 70.7 towards the lower left, which ends exactly
    // at the corner (0, 100).
    EXPECT_NEAR(end135.x(), 0, 1e-9);
    EXPECT_NEAR(end135.y(), 100, 1e-9);
}

TEST(GradientTest, StopsAreSpreadEvenlyAndTheEndsExtended)
{
    // An odd width gives the gradient a middle column: the centre of pixel 50 is at 50.5 of 101,
    // exactly where the second of three stops lies.
    QImage image(101, 10, QImage::Format_ARGB32_Premultiplied);
    const auto paint = [&](const std::vector<RGBA>& colors, double angle, QRectF rect) {
        // Clearing first keeps one call's paint out of the next, so the cases below that draw
        // nothing really read zero.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        Renderer::fillGradient(colors, angle, painter, rect);
    };
    const std::vector<RGBA> three{RGBA(1, 0, 0, 1), RGBA(0, 1, 0, 1), RGBA(0, 0, 1, 1)};
    paint(three, 0, QRectF(0, 0, 101, 10));
    EXPECT_GE(qRed(image.pixel(0, 5)), 250);
    EXPECT_NEAR(qGreen(image.pixel(50, 5)), 255, 3);
    EXPECT_GE(qBlue(image.pixel(100, 5)), 250);
    // Across a wider rectangle at 90° the gradient runs top to bottom, the same in every
    // column.
    paint(three, 90, QRectF(0, 0, 101, 10));
    EXPECT_EQ(image.pixel(0, 0), image.pixel(100, 0));
    // The centre of the first of ten rows is at 0.05, a tenth of the way to the green stop, so red
    // is still about 230.
    EXPECT_GT(qRed(image.pixel(50, 0)), 200);
    EXPECT_GT(qBlue(image.pixel(50, 9)), 200);

    // A single colour fills the rectangle evenly, and nothing is painted outside it.
    paint({RGBA(0, 0, 1, 1)}, 0, QRectF(0, 0, 50, 10));
    EXPECT_EQ(image.pixel(10, 5), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(60, 5), 0u);
    paint({}, 0, QRectF(0, 0, 101, 10));
    EXPECT_EQ(image.pixel(10, 5), 0u);
    // An angle that is not a number has no direction, so nothing is painted, just as with an empty
    // list of colours.
    paint(three, std::numeric_limits<double>::quiet_NaN(), QRectF(0, 0, 101, 10));
    EXPECT_EQ(image.pixel(10, 5), 0u);
}
