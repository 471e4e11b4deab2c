#include "app/shell/single_instance.hpp"
#include "platform/termination_signals.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <unistd.h>

// The copy that runs, in a process of its own: running_copy FOLDER [--alert]. Takes the place,
// says "ready" on its standard output, then writes each request it is handed as a line of its
// paths separated by tabs. With --alert each request then shows an alert, which waits in an
// event loop of its own until a line comes on the standard input, and "answered" follows.
// Without it, a line "quit" on the standard input ends it as the tray's Quit does, and any other
// line makes it say "stalled" and keep its event loop still for a second, as a long save would.
// Ends, as the program does, on SIGTERM.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool alert = arguments.removeAll(QStringLiteral("--alert")) > 0;
    if (arguments.size() != 1)
        return 2;
    omrel::SingleInstance instance(arguments.first());
    const auto claimed = instance.claim({});
    if (!claimed || *claimed != omrel::SingleInstance::Claim::primary) {
        std::fprintf(stderr, "running_copy: %s\n",
                     claimed ? "another copy runs" : qPrintable(claimed.error()));
        return 1;
    }
    QObject::connect(
        &instance, &omrel::SingleInstance::openRequested, [alert](const QByteArrayList& files) {
            std::printf("%s\n", files.join('\t').constData());
            std::fflush(stdout);
            if (!alert)
                return;
            QMessageBox box(QMessageBox::Information, QString(), QStringLiteral("Not an image"),
                            QMessageBox::Ok);
            QSocketNotifier answer(STDIN_FILENO, QSocketNotifier::Read);
            QObject::connect(&answer, &QSocketNotifier::activated, &box, [&box] {
                char line[64];
                [[maybe_unused]] const auto read = ::read(STDIN_FILENO, line, sizeof line);
                box.accept();
            });
            box.exec();
            std::printf("answered\n");
            std::fflush(stdout);
        });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    input.setEnabled(!alert);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char line[64];
        const auto read = ::read(STDIN_FILENO, line, sizeof line);
        // Started without anyone to say anything.
        if (read <= 0)
            return input.setEnabled(false);
        if (read >= 4 && std::memcmp(line, "quit", 4) == 0)
            return QCoreApplication::exit(0);
        std::printf("stalled\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    instance.deliverRequests();
    omrel::quitOnTerminationSignals();
    std::printf("ready\n");
    std::fflush(stdout);
    const int status = QCoreApplication::exec();
    // As the program does when it quits.
    instance.stopListening();
    return status;
}
