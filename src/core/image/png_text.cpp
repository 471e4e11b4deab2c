#include "core/image/png_text.hpp"

#include <QByteArray>

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace omrel::PngText {

namespace {

constexpr std::size_t largestText = std::size_t(1) << 20;

// A whole zlib stream that inflates to at most `largest` bytes.
std::optional<QByteArray> inflated(const std::uint8_t* data, std::size_t size, std::size_t largest)
{
    std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> decompressor(
        libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
    if (!decompressor)
        throw std::bad_alloc();
    for (std::size_t room = std::min(largest, std::max<std::size_t>(256, size * 4));;
         room = std::min(largest, room * 4)) {
        QByteArray out(qsizetype(room), Qt::Uninitialized);
        std::size_t used = 0, made = 0;
        const libdeflate_result result = libdeflate_zlib_decompress_ex(
            decompressor.get(), data, size, out.data(), room, &used, &made);
        if (result == LIBDEFLATE_SUCCESS && used == size) {
            out.truncate(qsizetype(made));
            return out;
        }
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE || room == largest)
            return std::nullopt;
    }
}

// Text up to its first zero byte, where the PNG library ends it.
QByteArray untilZero(const char* text, std::size_t size)
{
    const void* zero = std::memchr(text, 0, size);
    return QByteArray(text,
                      zero ? qsizetype(static_cast<const char*>(zero) - text) : qsizetype(size));
}

// A keyword of 1 to 79 bytes, ended by a zero byte within the chunk: its length.
std::optional<std::size_t> keyword(const std::uint8_t* data, std::size_t size)
{
    const void* zero = std::memchr(data, 0, std::min<std::size_t>(size, 80));
    if (!zero)
        return std::nullopt;
    const auto length = std::size_t(static_cast<const std::uint8_t*>(zero) - data);
    if (length == 0)
        return std::nullopt;
    return length;
}

} // namespace

std::optional<Text> read(Kind kind, const std::uint8_t* data, std::size_t size)
{
    const auto key = keyword(data, size);
    if (!key)
        return std::nullopt;
    const auto* chars = reinterpret_cast<const char*>(data);
    Text text{QString::fromLatin1(chars, qsizetype(*key)), {}};
    const std::size_t after = *key + 1;
    if (kind == Kind::latin1) {
        text.value = QString::fromLatin1(untilZero(chars + after, size - after));
        return text;
    }
    if (kind == Kind::compressed) {
        // The compression method, then at least a byte of the stream.
        if (after + 2 > size || data[after] != 0)
            return std::nullopt;
        const auto value = inflated(data + after + 1, size - after - 1, largestText);
        if (!value)
            return std::nullopt;
        text.value = QString::fromLatin1(untilZero(value->constData(), std::size_t(value->size())));
        return text;
    }
    // iTXt: compression flag and method, a language tag and a translated keyword, each ended
    // by a zero byte, then the text.
    if (after + 4 > size)
        return std::nullopt;
    const bool compressed = data[after] == 1;
    if (data[after] > 1 || (compressed && data[after + 1] != 0))
        return std::nullopt;
    const auto* language =
        static_cast<const std::uint8_t*>(std::memchr(data + after + 2, 0, size - after - 2));
    if (!language)
        return std::nullopt;
    const auto* translated = static_cast<const std::uint8_t*>(
        std::memchr(language + 1, 0, size - std::size_t(language + 1 - data)));
    if (!translated)
        return std::nullopt;
    const std::size_t start = std::size_t(translated + 1 - data);
    if (!compressed) {
        text.value = QString::fromUtf8(untilZero(chars + start, size - start));
        return text;
    }
    if (start >= size)
        return std::nullopt;
    const auto value = inflated(data + start, size - start, largestText);
    if (!value)
        return std::nullopt;
    text.value = QString::fromUtf8(untilZero(value->constData(), std::size_t(value->size())));
    return text;
}

} // namespace omrel::PngText
