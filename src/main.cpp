#include "app/cli/marketing.hpp"
#include "app/cli/self_test.hpp"
#include "app/shell/app_delegate.hpp"
#include "platform/termination_signals.hpp"

#include <QApplication>
#include <QByteArrayList>
#include <QStringList>

using namespace omrel;

int main(int argc, char** argv)
{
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
