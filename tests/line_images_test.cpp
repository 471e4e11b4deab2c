#include <leptonica/allheaders.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct PixDeleter {
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using OwnedPix = std::unique_ptr<PIX, PixDeleter>;

// A line image as the engine library writes it: 8-bit grey, smooth enough to compress well.
OwnedPix lineImage()
{
    OwnedPix pix(pixCreate(200, 40, 8));
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            pixSetPixel(pix.get(), x, y, static_cast<l_uint32>((x + y) % 256));
    return pix;
}

size_t writtenSize(PIX* pix)
{
    l_uint8* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(pixWriteMem(&data, &size, pix, IFF_PNG), 0);
    OwnedPix read(pixReadMem(data, size));
    lept_free(data);
    l_int32 same = 0;
    EXPECT_TRUE(read && pixEqual(read.get(), pix, &same) == 0 && same);
    return size;
}

} // namespace

// Line images written as PNG without a compression of their own are stored uncompressed, read
// back the same and keep no mark of it; a compression asked for is kept.
TEST(LineImagesTest, PngLineImagesAreStoredUnlessACompressionIsAskedFor)
{
    const OwnedPix stored = lineImage();
    EXPECT_GE(writtenSize(stored.get()), 200u * 40u);
    EXPECT_EQ(stored->special, 0);

    const OwnedPix compressed = lineImage();
    compressed->special = 19;
    EXPECT_LT(writtenSize(compressed.get()), 200u * 40u / 4);
    EXPECT_EQ(compressed->special, 19);
}
