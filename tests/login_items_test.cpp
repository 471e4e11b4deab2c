/*
 * Checks the login entry by reading it back the way a desktop would, not by comparing it with the
 * writer's own rules. A path goes through execValue or entry, execLine cuts the Exec value out of
 * the entry, and desktopArguments turns that value into an argument list that must name the same
 * program. One test goes further and starts the resulting command. The fixture tests follow an
 * entry on disk through registerItem, status and unregisterItem inside a temporary configuration
 * folder, including the cases where the folder or entry path is blocked. The last test covers how
 * the configuration folder is chosen from the environment.
 */
#include "platform/login_items.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace omrel;

namespace {

using Status = LoginItems::Status;

// What a desktop does with an Exec value, written from the desktop entry rules rather than
// from our writer: undo the string escapes, then the field codes, then split into arguments.
// None when the value breaks a rule (an escape or field code that is not allowed, a reserved
// character outside quotes, an unfinished quote).
std::optional<QStringList> desktopArguments(const QString& value)
{
    // Each pass works on the whole output of the pass before, so the order matters: four
    // backslashes in the file are two after this pass and one after the quote pass.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // Control characters may only arrive as escapes: a tab has to be written as a backslash
        // and "t", never as the raw character.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
        if (c != u'\\') {
            unescaped += c;
            continue;
        }
        // The index moves on to the character after the backslash; a backslash at the very end has
        // none and breaks the rules.
        if (++i == value.size())
            return std::nullopt;
        switch (value[i].unicode()) {
        case u's': unescaped += u' '; break;
        case u'n': unescaped += u'\n'; break;
        case u't': unescaped += u'\t'; break;
        case u'r': unescaped += u'\r'; break;
        case u'\\': unescaped += u'\\'; break;
        default: return std::nullopt;
        }
    }

    QString expanded;
    // Only "%%" survives, as a single "%": "50%%" becomes "50%", while "%f" or a "%" at the end is
    // refused.
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        if (unescaped[i] != u'%') {
            expanded += unescaped[i];
            continue;
        }
        if (++i == unescaped.size() || unescaped[i] != u'%')
            return std::nullopt; // a field code the desktop would replace
        expanded += u'%';
    }

    // These may not stand bare outside quotes. The space is not among them because it separates
    // arguments and is handled before this list is asked.
    const QString reserved = QStringLiteral("\t\n\"'\\><~|&;$*?#()`");
    QStringList arguments;
    QString current;
    // Kept apart from current so that a pair of quotes with nothing between them still counts as
    // an argument. The empty path among the tests below relies on this.
    bool inArgument = false;
    for (qsizetype i = 0; i < expanded.size(); ++i) {
        const QChar c = expanded[i];
        if (c == u' ') {
            if (inArgument)
                arguments << current;
            // Clearing both makes a run of several spaces act as one separator instead of yielding
            // empty arguments.
            current.clear();
            inArgument = false;
        } else if (c == u'"') {
            // Quotes do not end the argument they stand in: a"b c"d is the single argument "ab
            // cd".
            inArgument = true;
            // This loop moves the outer index itself and has no end condition, since running out
            // of text inside quotes is an error. It leaves the index on the closing quote, which
            // the outer loop then steps over.
            for (++i;; ++i) {
                if (i == expanded.size())
                    return std::nullopt;
                if (expanded[i] == u'"')
                    break;
                if (expanded[i] == u'\\') {
                    if (++i == expanded.size())
                        return std::nullopt;
                    const QChar escaped = expanded[i];
                    // Inside quotes a backslash may only precede these four characters, and just
                    // the character after it is kept.
                    if (escaped != u'"' && escaped != u'`' && escaped != u'$' && escaped != u'\\')
                        return std::nullopt;
                }
                current += expanded[i];
            }
        } else if (reserved.contains(c)) {
            return std::nullopt;
        } else {
            inArgument = true;
            current += c;
        }
    }
    if (inArgument)
        arguments << current;
    return arguments;
}

// The asserts end only this helper, not the test that calls it, though the test is still marked as
// failed. Missing parent folders are created, and the file is closed on return so that later reads
// see all of it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that cannot be opened reads the same as an empty one.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The Exec value of a written entry; it must sit on one line of its own.
QString execLine(const QByteArray& entry)
{
    // The last matching line wins on purpose of the test: if a raw newline in a path let
    // "Exec=/bin/evil" start a line, that value would be returned and the comparison would fail.
    QString exec;
    for (const QByteArray& line : entry.split('\n')) {
        if (line.startsWith("Exec="))
            exec = QString::fromUtf8(line.mid(5));
    }
    return exec;
}

// The members are initialised from top to bottom and each uses those above it, so their order must
// stay. The config folder is only named here, not created, and the program's path has a space so
// that its Exec value needs quotes.
class XdgAutostartTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    QString config = temp.path() + QStringLiteral("/config");
    QString program = QStringLiteral("/opt/Omrel Tools/bin/omrel");
    XdgAutostart autostart{config, program};
};

} // namespace

TEST(XdgAutostartExec, EveryPathRunsExactlyThatProgram)
{
    // The paths cover each layer of the format: quotes, dollars, backticks and backslashes for the
    // quoting, "%" for field codes, newlines and tabs for the string escapes, and leading spaces
    // and an empty path for the splitting.
    const QStringList paths = {
        QStringLiteral("/usr/bin/omrel"),
        QStringLiteral("/home/ann/My Programs/omrel"),
        QStringLiteral("/tmp/a\"b\"c"),
        QStringLiteral("/tmp/$HOME/${PATH}/omrel"),
        QStringLiteral("/tmp/100%/%f %u %%/omrel"),
        QStringLiteral("/tmp/back\\slash\\\\/omrel"),
        QStringLiteral("/tmp/`id`/$(id)/omrel"),
        QStringLiteral("/tmp/x; rm -rf ~ && echo | cat > out < in"),
        QStringLiteral("/tmp/it's/*?#/omrel"),
        QStringLiteral("/tmp/new\nline\nExec=/bin/evil/omrel"),
        QStringLiteral("/tmp/tab\there\rreturn/omrel"),
        QStringLiteral("/tmp/\\s\\n/omrel"),
        QStringLiteral("/home/jörg/Bilder ünd €/omrel"),
        QStringLiteral(" leading and trailing "),
        QString(),
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const auto exec = XdgAutostart::execValue(path);
        ASSERT_TRUE(exec.has_value());
        // GLib-based desktops cannot find a program whose own path holds "%".
        const QStringList expected =
            path.contains(u'%') ? QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                              QStringLiteral("exec \"$0\""), path}
                                : QStringList{path};
        // For a path with "%", sh takes the argument after the -c script as $0, so the path
        // reaches exec as data and is never parsed as shell text.
        EXPECT_EQ(desktopArguments(*exec), expected) << exec->toStdString();

        const auto entry = XdgAutostart::entry(path);
        ASSERT_TRUE(entry.has_value());
        // The count is the same for each path, so a path that brought a raw newline into the entry
        // would raise it.
        EXPECT_EQ(entry->count('\n'), 5) << "one line per key, nothing injected";
        EXPECT_EQ(execLine(*entry), *exec);
    }
}

TEST(XdgAutostartExec, QuotesOnlyWhatNeedsQuoting)
{
    EXPECT_EQ(XdgAutostart::execValue(QStringLiteral("/usr/bin/omrel")).value(),
              QStringLiteral("/usr/bin/omrel"));
    // Read from the file inwards: the string escapes turn \\" into \" and \\$ into \$, then the
    // quotes turn those into " and $, which leaves the script exec "$0". The path needs no quotes,
    // only its "%" doubled.
    EXPECT_EQ(XdgAutostart::execValue(QStringLiteral("/opt/50%/omrel")).value(),
              QStringLiteral("/bin/sh -c \"exec \\\\\"\\\\$0\\\\\"\" /opt/50%%/omrel"));
    // The rules' own example: a literal dollar in a quoted argument is written \\$.
    EXPECT_EQ(XdgAutostart::execValue(QStringLiteral("/a b/$x")).value(),
              QStringLiteral("\"/a b/\\\\$x\""));
    // One backslash in the path is doubled for the quotes and doubled again for the string
    // escapes, so four stand in the file.
    EXPECT_EQ(XdgAutostart::execValue(QStringLiteral("/a\\b")).value(),
              QStringLiteral("\"/a\\\\\\\\b\""));
}

TEST(XdgAutostartExec, RefusesControlCharactersAnEntryCannotHold)
{
    // Newline, tab and carriage return are missing here because they have a string escape and are
    // accepted above; these four have none.
    for (const char16_t c : {u'\x01', u'\x1b', u'\x7f', u'\0'}) {
        const QString path = QStringLiteral("/tmp/a") + QChar(c) + QStringLiteral("b/omrel");
        const auto exec = XdgAutostart::execValue(path);
        ASSERT_FALSE(exec.has_value()) << int(c);
        EXPECT_FALSE(exec.error().description.isEmpty());
        // Registering has to fail for the same path and leave no entry on disk.
        XdgAutostart autostart(QDir::tempPath() + QStringLiteral("/omrel-never-written"), path);
        EXPECT_FALSE(autostart.registerItem().has_value());
        EXPECT_FALSE(QFileInfo::exists(autostart.entryPath()));
    }
}

TEST(XdgAutostartExec, TheEntryStartsExactlyThatProgram)
{
    // Programs that say where they were started from, at paths a desktop could misread: "="
    // is what env takes for a variable, "%" what desktops take for a field code.
    QTemporaryDir temp;
    const QString marker = temp.path() + QStringLiteral("/started");
    const QStringList programs = {
        temp.path() + QStringLiteral("/plain/omrel"),
        temp.path() + QStringLiteral("/with space/omrel"),
        temp.path() + QStringLiteral("/a=b/omrel"),
        temp.path() + QStringLiteral("/100%/omrel"),
        temp.path() + QStringLiteral("/x=1%y/z=2%%w \"$q\""),
    };
    for (const QString& program : programs) {
        SCOPED_TRACE(program.toStdString());
        QDir().mkpath(QFileInfo(program).path());
        // The script writes the path it was started by into the file named in OMREL_MARKER, so the
        // marker tells which program really ran.
        writeFile(program, "#!/bin/sh\nprintf '%s' \"$0\" > \"$OMREL_MARKER\"\n");
        ASSERT_TRUE(
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Without this, a program that never wrote its marker would be reported with the path of
        // the one before.
        QFile::remove(marker);

        const auto entry = XdgAutostart::entry(program);
        ASSERT_TRUE(entry.has_value());
        const auto arguments = desktopArguments(execLine(*entry));
        ASSERT_TRUE(arguments.has_value());
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OMREL_MARKER"), marker);
        process.setProcessEnvironment(environment);
        // QProcess takes the program and its arguments as separate strings, so no shell splits
        // them a second time.
        process.start(arguments->front(), arguments->mid(1));
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(QString::fromUtf8(readFile(marker)), program)
            << arguments->join(u'|').toStdString();
    }
}

TEST(XdgAutostartExec, APathThatIsNotUtf8IsRefusedNotMangled)
{
    QTemporaryDir temp;
    const QString config = temp.path() + QStringLiteral("/config");
    // The byte E9 opens a three-byte sequence in UTF-8, which "/" cannot continue. The path is
    // passed as bytes because decoding it to a QString first would already have replaced the bad
    // byte. Construction succeeds; the refusal comes from registerItem.
    XdgAutostart autostart(config, QByteArray("/opt/caf\xE9/omrel"));
    const auto registered = autostart.registerItem();
    ASSERT_FALSE(registered.has_value());
    EXPECT_TRUE(registered.error().description.contains(u"UTF-8"))
        << registered.error().description.toStdString();
    EXPECT_FALSE(QFileInfo::exists(autostart.entryPath()));
    EXPECT_EQ(autostart.status(), Status::notRegistered);

    // The same path in UTF-8 is written as it stands.
    XdgAutostart valid(config, QByteArray("/opt/caf\xC3\xA9/omrel"));
    ASSERT_TRUE(valid.registerItem().has_value());
    EXPECT_EQ(desktopArguments(execLine(readFile(valid.entryPath()))),
              QStringList{QStringLiteral("/opt/café/omrel")});
}

TEST_F(XdgAutostartTest, RegisterWritesTheEntryAndUnregisterRemovesIt)
{
    EXPECT_EQ(autostart.entryPath(), config + QStringLiteral("/autostart/omrel.desktop"));
    EXPECT_EQ(autostart.status(), Status::notRegistered);
    // Asking for the path and the status above must not have created the folder as a side effect.
    EXPECT_FALSE(QFileInfo::exists(config)) << "reading creates nothing";

    ASSERT_TRUE(autostart.registerItem().has_value());
    EXPECT_EQ(autostart.status(), Status::enabled);
    const QByteArray entry = readFile(autostart.entryPath());
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(entry.contains("\nType=Application\n"));
    EXPECT_EQ(desktopArguments(execLine(entry)), QStringList{program});
    // Only the entry itself: the atomic write leaves no temporary file behind.
    EXPECT_EQ(QDir(config + QStringLiteral("/autostart")).entryList(QDir::Files | QDir::Hidden),
              QStringList{XdgAutostart::fileName});

    // Registering again replaces an entry the desktop had switched off.
    writeFile(autostart.entryPath(), entry + "Hidden=true\n");
    // The file still exists and still has its Exec line, yet the status is the same as for no file
    // at all.
    EXPECT_EQ(autostart.status(), Status::notRegistered);
    ASSERT_TRUE(autostart.registerItem().has_value());
    // Equal to the first entry byte for byte: the old content is replaced as a whole, not merged,
    // so the Hidden line is gone.
    EXPECT_EQ(readFile(autostart.entryPath()), entry);
    EXPECT_EQ(autostart.status(), Status::enabled);

    ASSERT_TRUE(autostart.unregisterItem().has_value());
    EXPECT_FALSE(QFileInfo::exists(autostart.entryPath()));
    EXPECT_EQ(autostart.status(), Status::notRegistered);
    EXPECT_TRUE(autostart.unregisterItem().has_value()) << "a missing entry is already removed";
}

TEST_F(XdgAutostartTest, StatusReadsWhatTheDesktopWouldDo)
{
    // An entry that is switched off counts as notRegistered, like a missing one. A file that
    // exists but is no usable application entry, through a wrong type, a missing Exec, another
    // group or other content, is notFound.
    const struct {
        const char* text;
        Status status;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=/usr/bin/omrel\n", Status::enabled},
        {"# by hand\n[Desktop Entry]\nType = Application\nExec = omrel\nHidden=false\n",
         Status::enabled},
        {"[Desktop Entry]\nType=Application\nExec=omrel\nHidden=true\n", Status::notRegistered},
        {"[Desktop Entry]\nType=Application\nExec=omrel\nX-GNOME-Autostart-enabled=false\n",
         Status::notRegistered},
        {"[Desktop Entry]\nType=Link\nURL=https://example.com\n", Status::notFound},
        {"[Desktop Entry]\nType=Application\n", Status::notFound},
        {"[Other]\nType=Application\nExec=omrel\n", Status::notFound},
        {"", Status::notFound},
        {"\x89PNG\r\n\x1a\n", Status::notFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(autostart.entryPath(), c.text);
        EXPECT_EQ(autostart.status(), c.status);
    }
    // The text before the padding would be enabled by itself and the padding is only a comment
    // line, so the size alone decides this case.
    writeFile(autostart.entryPath(), "[Desktop Entry]\nType=Application\nExec=omrel\n" +
                                         QByteArray(XdgAutostart::maxEntrySize, '#'));
    EXPECT_EQ(autostart.status(), Status::notFound);
}

TEST_F(XdgAutostartTest, FailuresAreReportedWithThePath)
{
    // A folder where the entry belongs can be neither replaced nor removed.
    ASSERT_TRUE(QDir().mkpath(autostart.entryPath()));
    EXPECT_EQ(autostart.status(), Status::notFound);
    const auto registered = autostart.registerItem();
    ASSERT_FALSE(registered.has_value());
    EXPECT_TRUE(registered.error().description.contains(autostart.entryPath()));
    const auto unregistered = autostart.unregisterItem();
    ASSERT_FALSE(unregistered.has_value());
    EXPECT_TRUE(unregistered.error().description.contains(autostart.entryPath()));
    EXPECT_TRUE(QFileInfo(autostart.entryPath()).isDir());

    // A file where the configuration folder belongs: nothing can be registered, and there is
    // nothing to remove.
    XdgAutostart blocked(temp.path() + QStringLiteral("/file"), program);
    writeFile(temp.path() + QStringLiteral("/file"), "not a folder");
    // The entry's path leads through a plain file, so no entry can exist there: notRegistered,
    // unlike the notFound of the folder above.
    EXPECT_EQ(blocked.status(), Status::notRegistered);
    const auto failed = blocked.registerItem();
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().description.contains(u"Not a directory"))
        << failed.error().description.toStdString();
    EXPECT_TRUE(blocked.unregisterItem().has_value());
}

TEST(XdgConfigHome, TakesOnlyAnAbsoluteValue)
{
    const QString fallback = QDir::homePath() + QStringLiteral("/.config");
    const struct {
        const char* value;
        QString expected;
    } cases[] = {
        {nullptr, fallback},
        {"", fallback},
        {"relative/config", fallback},
        {"./config", fallback},
        {"/srv/ann/config", QStringLiteral("/srv/ann/config")},
    };
    for (const auto& c : cases) {
        // Starts empty rather than from the system's environment, so a value set on the machine
        // has no influence. A null value leaves the variable unset, while "" sets it to nothing;
        // both fall back.
        QProcessEnvironment environment;
        if (c.value)
            environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromUtf8(c.value));
        EXPECT_EQ(xdgConfigHome(environment), c.expected) << (c.value ? c.value : "(unset)");
    }
}
