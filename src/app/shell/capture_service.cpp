/*
 * Runs the screenshot command as a child process and turns the file it leaves, or its exit status,
 * into one Outcome. capture() chooses the file and starts the process; the process, the path and
 * the completion then wait in members until finished() or endCapture() takes them out. m_capturing
 * is cleared before a completion is called, so a completion may start the next capture.
 */
#include "app/shell/capture_service.hpp"

#include "app/shell/flow_timing.hpp"
#include "platform/displays.hpp"
#include "platform/process_leash.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

#include <utility>

namespace omrel {

namespace {

// The command says why it failed in one line; more is not worth keeping.
constexpr qint64 maxReason = 4096;
// How long a command asked to end may take before it is killed.
constexpr int endGraceMs = 1000;

// The command's status for an error; a cancelled selection is 1.
constexpr int commandError = 2;

} // namespace

CaptureService::CaptureService(QObject* parent)
    : CaptureService(Setup{tool(), PrivateTemporaryFolder::forThisUser(), &displayUnderMouse},
                     parent)
{
}

CaptureService::CaptureService(Setup setup, QObject* parent)
    : QObject(parent), m_setup(std::move(setup))
{
}

CaptureService::~CaptureService()
{
    endCapture();
}

QString CaptureService::tool()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/omrel-screencapture");
}

// A silent window capture gives "-i -W -o -x -t png"; capture() appends the output path as the
// last argument.
QStringList CaptureService::arguments(Mode mode, bool sound, int display)
{
    QStringList list;
    switch (mode) {
    case Mode::area: list = {QStringLiteral("-i")}; break;
    case Mode::window:
        list = {QStringLiteral("-i"), QStringLiteral("-W"), QStringLiteral("-o")};
        break;
    case Mode::fullScreen: list = {QStringLiteral("-D"), QString::number(display)}; break;
    }
    if (!sound)
        list.append(QStringLiteral("-x"));
    list.append({QStringLiteral("-t"), QStringLiteral("png")});
    return list;
}

int CaptureService::displayUnderMouse()
{
    return DisplayList::numberUnderPointer();
}

void CaptureService::capture(Mode mode, bool sound, Completion completion)
{
    if (m_capturing)
        return;
    m_capturing = true;

    // Without a folder of our own there is nowhere safe for the file: a failure, not a
    // cancelled capture.
    const auto folder = m_setup.folder->ensure();
    if (!folder) {
        qWarning("Omrel: no folder for the screenshot: %s", qUtf8Printable(folder.error()));
        m_capturing = false;
        completion(Failed{});
        return;
    }
    // A fresh name for each capture lets finished() take the file's existence as a sign that this
    // very command wrote it.
    const QString file = *folder + QStringLiteral("/capture-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                         QStringLiteral(".png");

    auto* process = new QProcess(this);
    process->setProgram(m_setup.command);
    process->setArguments(arguments(mode, sound, m_setup.displayUnderMouse()) << file);
    // Input and output go to the null device; standard error stays a pipe, from which finished()
    // reads the reason for a failure.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setChildProcessModifier(endWithThisProcess());
    connect(process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        finished(exitCode, status == QProcess::CrashExit);
    });
    process->start();
    // A process that does not start never emits finished, so the failure is reported here, while
    // the completion has not yet been moved into its member.
    if (!process->waitForStarted()) {
        delete process;
        m_capturing = false;
        completion(Failed{});
        return;
    }
    m_process = process;
    m_file = file;
    m_completion = std::move(completion);
}

void CaptureService::finished(int exitCode, bool crashed)
{
    FlowTiming::mark("captured");
    m_capturing = false;
    // The members are emptied into locals first: the completion may call capture(), which fills
    // them again, and the removal at the end must still name this capture's file.
    QProcess* process = std::exchange(m_process, nullptr);
    const QString file = std::exchange(m_file, QString());
    const Completion completion = std::exchange(m_completion, nullptr);
    process->setReadChannel(QProcess::StandardError);
    const QByteArray reason = process->read(maxReason).trimmed();
    // This runs inside the process's own signal, where deleting it at once would destroy the
    // sender.
    process->deleteLater();

    // A file that exists decides the outcome whatever the exit status. Without one, a crash or
    // status 2 means Failed, and any other status, such as 1, stays Cancelled.
    Outcome outcome = Cancelled{};
    if (QFileInfo::exists(file)) {
        auto image = SourceImage::load(file);
        FlowTiming::mark("loaded");
        outcome = image ? Outcome(Captured{std::move(*image)}) : Outcome(Failed{});
    } else if (crashed || exitCode == commandError) {
        // The command saying it failed is not the user cancelling.
        if (!reason.isEmpty())
            qWarning("Omrel: %s", reason.constData());
        outcome = Failed{};
    }
    completion(std::move(outcome));
    QFile::remove(file);
}

void CaptureService::endCapture()
{
    QProcess* process = std::exchange(m_process, nullptr);
    if (process == nullptr)
        return;
    // Waiting below can emit finished; still connected, it would call finished() with m_process
    // already null and run the completion.
    process->disconnect(this);
    process->terminate();
    // Blocks the calling thread for up to one second after the request to end, and up to one more
    // after the kill.
    if (!process->waitForFinished(endGraceMs)) {
        process->kill();
        process->waitForFinished(endGraceMs);
    }
    delete process;
    // The command may have written its file, whole or in part, before it ended.
    QFile::remove(std::exchange(m_file, QString()));
    m_completion = nullptr;
    m_capturing = false;
}

void CaptureService::cleanUpTemporaryFiles()
{
    if (const auto removed = m_setup.folder->removeAll(); !removed)
        qWarning("Omrel: the temporary folder stays: %s", qUtf8Printable(removed.error()));
}

} // namespace omrel
