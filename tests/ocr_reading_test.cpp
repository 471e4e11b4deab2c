#include "core/text/ocr_reading.hpp"

#include <gtest/gtest.h>

using namespace omrel;

namespace {

// An engine that reads "Hello" in the wide piece, nothing in the small one at its first size,
// and fails on the small one at the size it is tried at again, halfway through.
namespace fake {

int engine = 0;

int maxEngines()
{
    return 1;
}
void nothing()
{
}
void warmUp(const char*, const char*, int)
{
}
TextEngine::Engine* take(const char*, const char*)
{
    return reinterpret_cast<TextEngine::Engine*>(&engine);
}
void giveBack(TextEngine::Engine*)
{
}
void page(TextEngine::Engine*)
{
}
bool knows(TextEngine::Engine*, const char*)
{
    return false;
}
TextEngine::ReplacementCalls calls()
{
    return {};
}
bool read(TextEngine::Engine*, const QImage& grey, bool,
          std::vector<std::vector<OcrWords::Word>>& lines)
{
    lines.clear();
    if (grey.width() > 200) {
        lines.push_back({{QStringLiteral("Hello"), QRect(12, 12, 60, 16), 96, true}});
        return true;
    }
    if (grey.width() < 60)
        return true;
    lines.push_back({{QStringLiteral("Halfway"), QRect(12, 12, 60, 16), 40, false}});
    return false;
}

const TextEngine::Api api = {maxEngines, nothing, warmUp, take,  giveBack,
                             page,       page,    read,   knows, calls};

} // namespace fake

} // namespace

TEST(OcrReadingTest, AFailedRetryOfAPieceLeavesTheRestOfThePage)
{
    QImage grey(400, 120, QImage::Format_Grayscale8);
    grey.fill(255);
    OcrImage::Prepared prepared;
    prepared.grey = grey;
    prepared.xHeight = 10;
    prepared.textScale = 1;
    OcrReading::Reading reading(fake::api, {QByteArray(), {QByteArray("eng")}}, 1);
    // A small piece, which is tried again at another size when nothing is read in it, and a
    // line of text.
    reading.start(prepared, {QRect(10, 10, 20, 20), QRect(10, 60, 200, 20)});
    reading.work(0);
    const auto lines = reading.lines();
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_EQ(lines->front().text, QStringLiteral("Hello"));
}
