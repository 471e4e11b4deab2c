/*
 * Turns a list of absolute paths into length-prefixed messages and reads one message's payload
 * back into paths. Encoding fills payloads one after another, starting a new one when the next
 * path would not fit, and writes each payload's kind and count only after the whole list is
 * placed. Decoding walks a payload through a bounds-checked cursor and stops at the first thing
 * that doesn't fit. Both directions put every path through the same check, so a list is refused
 * whole rather than passed on in part.
 */
#include "platform/instance_message.hpp"

#include "core/base/files.hpp"

#include <QFile>
#include <QtEndian>

#include <optional>
#include <vector>

namespace omrel {

namespace instance_message {

namespace {

constexpr QByteArrayView magic = "OMRL";
// The kind stands where a version once did: a list in one message is what it always was.
constexpr char lastPart = 1;
constexpr char morePartsFollow = 2;
// The magic, the kind and the count.
constexpr qsizetype headerBytes = 9;

void appendNumber(QByteArray& bytes, quint32 number)
{
    char big[4];
    qToBigEndian(number, big);
    bytes.append(big, sizeof big);
}

// Why a path cannot travel, if it cannot.
QString pathProblem(QByteArrayView bytes)
{
    if (bytes.isEmpty() || bytes.front() != '/')
        return QStringLiteral("Not an absolute path");
    if (bytes.size() > maxPathBytes)
        return QStringLiteral("The path is too long");
    if (bytes.contains('\0'))
        return QStringLiteral("The path holds a NUL character");
    return {};
}

// A cursor over bytes it doesn't own: what it hands out are views into the payload, valid only as
// long as that is.
class Reader {
public:
    explicit Reader(QByteArrayView bytes) : bytes_(bytes) {}

    std::optional<QByteArrayView> take(qsizetype count)
    {
        // Compared with what is left rather than by adding to the position, so a huge count cannot
        // overflow. A refused take leaves the position where it was.
        if (count < 0 || count > bytes_.size() - position_)
            return std::nullopt;
        const QByteArrayView taken = bytes_.sliced(position_, count);
        position_ += count;
        return taken;
    }
    std::optional<quint32> number()
    {
        const auto bytes = take(4);
        if (!bytes)
            return std::nullopt;
        return qFromBigEndian<quint32>(bytes->data());
    }
    qsizetype left() const { return bytes_.size() - position_; }

private:
    QByteArrayView bytes_;
    qsizetype position_ = 0;
};

std::unexpected<QString> malformed(const QString& reason)
{
    return std::unexpected(QStringLiteral("Malformed message: ") + reason);
}

} // namespace

std::expected<QByteArray, QString> encode(const QByteArrayList& absolutePaths)
{
    // Each message's payload, with room for its kind and count, which are known once it is full.
    std::vector<QByteArray> payloads;
    std::vector<quint32> counts;
    qsizetype total = 0;
    const auto startMessage = [&] {
        payloads.push_back(magic.toByteArray() + QByteArray(headerBytes - magic.size(), 0));
        counts.push_back(0);
        total += headerBytes;
    };
    // Started before any path is seen, so an empty list still gives one message, with count 0.
    startMessage();
    for (const QByteArray& bytes : absolutePaths) {
        if (const QString problem = pathProblem(bytes); !problem.isEmpty())
            return std::unexpected(fileFailure(QFile::decodeName(bytes), problem));
        const qsizetype pathBytes = 4 + bytes.size();
        // A fresh payload has room for any path that passed the check: 9 + 4 + 4096 bytes is far
        // below `maxBytes`. So no path is ever split.
        if (payloads.back().size() + pathBytes > maxBytes)
            startMessage();
        total += pathBytes;
        // The total covers headers and paths but not the length prefixes, which are added only for
        // the reservation below.
        if (total > maxListBytes)
            return std::unexpected(QStringLiteral("Too many files to hand over at once"));
        appendNumber(payloads.back(), quint32(bytes.size()));
        payloads.back().append(bytes);
        ++counts.back();
    }
    QByteArray messages;
    messages.reserve(total + lengthBytes * qsizetype(payloads.size()));
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        QByteArray& payload = payloads[i];
        // The kind goes at offset 4 and the count at 5 to 8. The one path "/a" gives a payload of
        // 9 + 4 + 2 = 15 bytes, sent as 19 with its length.
        payload[magic.size()] = i + 1 == payloads.size() ? lastPart : morePartsFollow;
        qToBigEndian(counts[i], payload.data() + magic.size() + 1);
        appendNumber(messages, quint32(payload.size()));
        messages.append(payload);
    }
    return messages;
}

std::expected<Part, QString> decode(QByteArrayView payload)
{
    if (payload.size() > maxBytes)
        return malformed(QStringLiteral("too long"));
    Reader reader(payload);
    if (const auto tag = reader.take(magic.size()); !tag || *tag != magic)
        return malformed(QStringLiteral("not from this program"));
    const auto kind = reader.take(1);
    if (!kind || (kind->front() != lastPart && kind->front() != morePartsFollow))
        return malformed(QStringLiteral("an unknown kind"));
    const auto count = reader.number();
    // Each path takes at least its length, so a larger count is a lie; checked before any
    // room is made for it.
    if (!count || *count > quint32(reader.left() / 4))
        return malformed(QStringLiteral("a wrong count"));
    QByteArrayList paths;
    paths.reserve(qsizetype(*count));
    for (quint32 i = 0; i < *count; ++i) {
        const auto length = reader.number();
        if (!length || *length > quint32(maxPathBytes))
            return malformed(QStringLiteral("a path of a wrong length"));
        const auto bytes = reader.take(qsizetype(*length));
        if (!bytes)
            return malformed(QStringLiteral("cut short"));
        if (const QString problem = pathProblem(*bytes); !problem.isEmpty())
            return malformed(problem);
        // Copied, so the paths outlive the payload they were read from.
        paths << bytes->toByteArray();
    }
    // The count and the bytes must agree exactly.
    if (reader.left() != 0)
        return malformed(QStringLiteral("bytes after the last path"));
    return Part{std::move(paths), kind->front() == lastPart};
}

} // namespace instance_message

} // namespace omrel
