#include "platform/instance_message.hpp"

#include "core/base/files.hpp"

#include <QFile>
#include <QtEndian>

#include <optional>

namespace omrel {

namespace instance_message {

namespace {

constexpr QByteArrayView magic = "OMRL";
constexpr char version = 1;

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

class Reader {
public:
    explicit Reader(QByteArrayView bytes) : bytes_(bytes) {}

    std::optional<QByteArrayView> take(qsizetype count)
    {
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
    QByteArray payload = magic.toByteArray();
    payload.append(version);
    appendNumber(payload, quint32(absolutePaths.size()));
    for (const QByteArray& bytes : absolutePaths) {
        if (const QString problem = pathProblem(bytes); !problem.isEmpty())
            return std::unexpected(fileFailure(QFile::decodeName(bytes), problem));
        appendNumber(payload, quint32(bytes.size()));
        payload.append(bytes);
        if (payload.size() > maxBytes)
            return std::unexpected(QStringLiteral("Too many files to hand over at once"));
    }
    QByteArray message;
    message.reserve(lengthBytes + payload.size());
    appendNumber(message, quint32(payload.size()));
    message.append(payload);
    return message;
}

std::expected<QByteArrayList, QString> decode(QByteArrayView payload)
{
    if (payload.size() > maxBytes)
        return malformed(QStringLiteral("too long"));
    Reader reader(payload);
    if (const auto tag = reader.take(magic.size()); !tag || *tag != magic)
        return malformed(QStringLiteral("not from this program"));
    const auto format = reader.take(1);
    if (!format || format->front() != version)
        return malformed(QStringLiteral("an unknown version"));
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
        paths << bytes->toByteArray();
    }
    if (reader.left() != 0)
        return malformed(QStringLiteral("bytes after the last path"));
    return paths;
}

} // namespace instance_message

} // namespace omrel
