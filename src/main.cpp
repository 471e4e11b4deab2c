#include "app/cli/marketing.hpp"
#include "app/cli/self_test.hpp"
#include "app/shell/app_delegate.hpp"
#include "core/base/detached_work.hpp"
#include "platform/instance_hand_over.hpp"
#include "platform/termination_signals.hpp"

#include <QApplication>
#include <QByteArrayList>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <optional>
#include <variant>

#include <unistd.h>

using namespace omrel;

namespace {

// A copy started while another runs gives that one its files and ends, before it connects to a
// display or makes anything else it would not use. Its exit status when it is done; none when
// no copy runs, or when the arguments hold options: the toolkit takes its own out of them (a
// "-style" and its value are no files), and the command-line modes are started below.
std::optional<int> handOverBeforeStartUp(int argc, char** argv)
{
    QByteArrayList files;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-')
            return std::nullopt;
        files << QByteArray(argv[i]);
    }
    // Without a place of its own, the program starts and says why.
    const auto folder = instance_place::folderForThisUser();
    if (!folder)
        return std::nullopt;
    const auto found = instance_place::handOverToRunningCopy(*folder, files);
    if (!found) {
        qWarning("omrel: %s", qPrintable(found.error()));
        return 1;
    }
    // The place's lock is let go here, and start-up takes it again: a copy that comes in
    // between is the one, and this one hands over to it then.
    return std::holds_alternative<instance_place::HandedOver>(*found) ? std::optional(0)
                                                                      : std::nullopt;
}

// The program itself, until it is quit or asked to end; its exit status.
int runUntilQuit(int& argc, char** argv)
{
    QApplication application(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("omrel"));
    application.setQuitOnLastWindowClosed(false);
    // Before the program takes its place, so that whatever start-up has taken is given back
    // whenever the signal comes.
    quitOnTerminationSignals();

    // Qt has taken its own options out of argc and argv by now; the rest are files to open,
    // kept as the bytes they came as: a file's name need be valid in no encoding.
    QByteArrayList files;
    for (int i = 1; i < argc; ++i)
        files << QByteArray(argv[i]);

    AppDelegate delegate(AppDelegate::Services::forThisProgram());
    if (const auto status = delegate.start(files))
        return *status;
    const int status = terminationRequested() ? 0 : QApplication::exec();
    delegate.finish();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (const auto status = handOverBeforeStartUp(argc, argv))
        return *status;

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    const bool marketing = MarketingRenderer::isRequested(arguments);
    if (marketing || SelfTest::isRequested(arguments)) {
        // A command-line mode draws its windows off screen, unless the user chose a platform.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication application(argc, argv);
        return marketing ? MarketingRenderer::run(arguments) : SelfTest::run();
    }

    const int status = runUntilQuit(argc, argv);
    // Everything the program gives back has been given back by now. A worker may still wait on
    // a program that does not answer or decode a large picture; it is not waited for, and the
    // static objects it may use are not destroyed under it.
    if (!DetachedWork::waitForAll(std::chrono::milliseconds(0))) {
        std::fflush(nullptr);
        ::_exit(status);
    }
    return status;
}
