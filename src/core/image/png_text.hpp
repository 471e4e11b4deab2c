#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace omrel::PngText {

// The text chunks of a PNG as Qt's decoder puts them into the image it reads.

enum class Kind { latin1, compressed, international }; // tEXt, zTXt, iTXt

struct Text {
    QString key;
    QString value;
};

// A text chunk's data: the key as Latin-1, the value as Latin-1 (UTF-8 for iTXt), both ended
// where Qt's PNG library ends them. None for a chunk that library drops, and for one beyond
// what is worth reading here: a keyword it would not check, a value inflating to more than
// 1 MiB, a stream with bytes after its end.
std::optional<Text> read(Kind kind, const std::uint8_t* data, std::size_t size);

} // namespace omrel::PngText
