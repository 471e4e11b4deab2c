#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>

namespace omrel {

// The desktop's clipboard as pasting reads it. What it holds may have to come from another
// program, which can be slow, stopped or hostile: a reader is used off the main thread, one
// thread at a time, and waits a bounded time.
class ClipboardReader {
public:
    enum class Missing {
        // The clipboard holds nothing of the type.
        absent,
        // It holds more bytes than the reader takes.
        tooLarge,
        // The program that holds it did not answer in time, or a transfer was given up
        // half-way; nothing more is asked of it.
        noAnswer,
    };

    virtual ~ClipboardReader() = default;

    // The bytes the clipboard holds as the MIME type `type`.
    virtual std::expected<QByteArray, Missing> data(const QString& type) = 0;
};

// The X11 clipboard (the CLIPBOARD selection) read over a connection of its own, so that an
// owner that never answers holds up only the thread that reads, never the program's windows.
// Each answer (and each part of a large one) is waited for at most `patience`; once an owner
// has let one wait that long it is asked nothing more, so a stopped owner costs one patience
// in all. An answer in parts is given up once it has taken `transferTime` in all, however
// steadily its parts come. Data above `maxBytes` is not taken, however it comes.
class X11ClipboardReader final : public ClipboardReader {
public:
    // Enough for a picture of a few hundred megabytes from a program that serves it as fast as
    // the X server passes it on; an owner that drips its answer costs no more than this.
    static constexpr std::chrono::seconds longestTransfer{10};

    // None when no X server answers at `display` (the DISPLAY variable when empty).
    static std::unique_ptr<X11ClipboardReader>
    connect(const QByteArray& display, std::chrono::milliseconds patience, std::int64_t maxBytes,
            std::chrono::milliseconds transferTime = longestTransfer);
    ~X11ClipboardReader() override;

    std::expected<QByteArray, Missing> data(const QString& type) override;

private:
    struct Connection;
    explicit X11ClipboardReader(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> connection_;
};

} // namespace omrel
