#include "core/base/delivery.hpp"

#include "event_loop.hpp"

#include <QDeadlineTimer>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace omrel;

namespace {

TEST(DeliveryTest, AWorkersResultArrivesOnTheReceiversThreadOnATurnOfItsOwn)
{
    QObject receiver;
    QStringList received;
    bool returned = false;
    const auto deliver = deliveryTo<QString>(&receiver, [&](QString result) {
        EXPECT_TRUE(returned);
        EXPECT_EQ(QThread::currentThread(), receiver.thread());
        received << std::move(result);
    });
    std::thread([deliver] { deliver(QStringLiteral("from a worker")); }).join();
    // Delivered on the receiver's own thread, it still waits for a turn of its own.
    deliver(QStringLiteral("from here"));
    returned = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }));
    EXPECT_EQ(received,
              QStringList({QStringLiteral("from a worker"), QStringLiteral("from here")}));
}

TEST(DeliveryTest, NothingArrivesOnceTheReceiverIsGone)
{
    int calls = 0;

    // Gone before the worker delivers.
    auto receiver = std::make_unique<QObject>();
    auto deliver = deliveryTo<int>(receiver.get(), [&](int) { ++calls; });
    receiver.reset();
    std::thread([deliver] { deliver(1); }).join();
    ASSERT_TRUE(test::handleWhatIsWaiting());

    // Gone after the result was posted, before it was handled.
    receiver = std::make_unique<QObject>();
    deliver = deliveryTo<int>(receiver.get(), [&](int) { ++calls; });
    std::thread([deliver] { deliver(2); }).join();
    receiver.reset();
    ASSERT_TRUE(test::handleWhatIsWaiting());
    EXPECT_EQ(calls, 0);

    // Destroyed on its own thread while a worker delivers: the result reaches the receiver while
    // it lives or goes nowhere, never to an object being torn down (which the sanitizer build
    // would see).
    for (int round = 0; round < 200; ++round) {
        QThread home;
        auto* guest = new QObject;
        guest->moveToThread(&home);
        std::atomic<bool> destroyed = false;
        std::atomic<int> late = 0;
        QObject::connect(guest, &QObject::destroyed, [&destroyed] { destroyed = true; });
        const auto toGuest = deliveryTo<int>(guest, [&](int) { late += destroyed ? 1 : 0; });
        home.start();
        std::thread worker([toGuest, round] { toGuest(round); });
        QMetaObject::invokeMethod(
            guest,
            [guest] {
                delete guest;
                QThread::currentThread()->quit();
            },
            Qt::QueuedConnection);
        ASSERT_TRUE(home.wait(QDeadlineTimer(20000)));
        worker.join();
        EXPECT_TRUE(destroyed);
        EXPECT_EQ(late, 0);
    }
}

} // namespace
