#pragma once

#include <QByteArrayList>
#include <QProcess>
#include <QStringList>
#include <QTest>

namespace omrel::test {

// The clipboard owner whose answer in parts never ends (tests/helpers/dripping_clipboard_owner),
// in a process of its own, with what it has said so far: "owner", then "transfer" and "part" as
// a paste goes on, and "lost" when another program takes the clipboard.
class DrippingOwner {
public:
    explicit DrippingOwner(const QStringList& arguments = {})
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(OMREL_DRIPPING_OWNER), arguments);
    }
    ~DrippingOwner()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    DrippingOwner(const DrippingOwner&) = delete;
    DrippingOwner& operator=(const DrippingOwner&) = delete;

    // Whether it has said `line` `times` times by the time `limit` (milliseconds) has passed.
    bool hasSaid(const QByteArray& line, int times, int limit)
    {
        return QTest::qWaitFor(
            [&] {
                while (process_.canReadLine())
                    said_ << process_.readLine().trimmed();
                return said_.count(line) >= times;
            },
            limit);
    }

private:
    QProcess process_;
    QByteArrayList said_;
};

} // namespace omrel::test
