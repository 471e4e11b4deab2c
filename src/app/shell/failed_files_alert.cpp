#include "app/shell/failed_files_alert.hpp"

#include <QFile>

namespace omrel {

namespace {

// Longer names are cut in the middle, where their ends, which tell most, stay.
constexpr qsizetype longestName = 48;

// The last part of the path as a line of the alert: characters that would break the line or
// turn the text around (a file's name may hold any of them) are shown as replacement marks.
QString shownName(const QByteArray& path)
{
    QString name = QFile::decodeName(path);
    while (name.size() > 1 && name.endsWith(u'/'))
        name.chop(1);
    if (const qsizetype slash = name.lastIndexOf(u'/'); slash >= 0 && slash + 1 < name.size())
        name = name.mid(slash + 1);
    for (QChar& c : name) {
        if (!c.isPrint() && !c.isSurrogate())
            c = QChar::ReplacementCharacter;
    }
    if (name.size() > longestName) {
        const qsizetype kept = (longestName - 1) / 2;
        name = name.left(kept) + u'\u2026' + name.right(kept);
    }
    return name;
}

} // namespace

void FailedFiles::add(const QByteArray& path, bool isTooLarge)
{
    Reason& reason = isTooLarge ? tooLarge : unreadable;
    ++reason.count;
    if (reason.firstNames.size() < namesShown)
        reason.firstNames << shownName(path);
}

QString alertText(const FailedFiles& files, const Strings& strings)
{
    QStringList paragraphs;
    const auto tell = [&](const FailedFiles::Reason& reason, S one, S several) {
        if (reason.count == 0)
            return;
        QStringList lines{reason.count == 1
                              ? strings[one]
                              : strings.format(several, QString::number(reason.count))};
        lines += reason.firstNames;
        if (const qsizetype more = reason.count - reason.firstNames.size(); more > 0)
            lines << strings.format(S::andMore, QString::number(more));
        paragraphs << lines.join(u'\n');
    };
    tell(files.unreadable, S::openFailed, S::openFailedCount);
    tell(files.tooLarge, S::imageTooLarge, S::imageTooLargeCount);
    return paragraphs.join(QStringLiteral("\n\n"));
}

FailedFilesAlert::FailedFilesAlert(Show show, Strings strings)
    : show_(std::move(show)), strings_(strings)
{
}

void FailedFilesAlert::add(std::uint64_t request, const QByteArray& path, bool isTooLarge)
{
    const auto now = std::chrono::steady_clock::now();
    const bool joins =
        shown_ && shown_->isOpen() && (requests_.contains(request) || now - last_ < joining);
    if (!joins) {
        shown_.reset();
        files_ = {};
        requests_.clear();
    }
    files_.add(path, isTooLarge);
    requests_.insert(request);
    last_ = now;
    if (joins)
        shown_->setText(alertText(files_, strings_));
    else
        shown_ = show_(alertText(files_, strings_));
}

} // namespace omrel
