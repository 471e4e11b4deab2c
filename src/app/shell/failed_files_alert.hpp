#pragma once

#include "core/settings/strings.hpp"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>

namespace omrel {

// An alert on screen: a message with one button, open until the user closes it.
class Alert {
public:
    virtual ~Alert() = default;
    virtual bool isOpen() const = 0;
    // Shown in place of the message it has.
    virtual void setText(const QString& text) = 0;
};

// Files that did not open, as an alert tells of them: how many for each reason and the names of
// the first few, so that what is kept stays small however many fail.
struct FailedFiles {
    struct Reason {
        int count = 0;
        QStringList firstNames;
    };
    static constexpr int namesShown = 3;

    Reason unreadable;
    Reason tooLarge;

    void add(const QByteArray& path, bool isTooLarge);
};

// The alert's message: for each reason how many (the reason's own sentence for one file), the
// names of the first few one to a line, and how many more there are.
QString alertText(const FailedFiles& files, const Strings& strings);

// The one alert for files that did not open. The failures of one request (the files named at
// start, a hand-over, a choice in the open dialog) and any that come within a second of the last
// one are told of together in the alert while it is open, rather than each in a window of its
// own. Main thread only.
class FailedFilesAlert {
public:
    using Show = std::function<std::unique_ptr<Alert>(const QString& text)>;
    static constexpr std::chrono::seconds joining{1};

    FailedFilesAlert(Show show, Strings strings);

    // `path` of the request numbered `request` did not open.
    void add(std::uint64_t request, const QByteArray& path, bool isTooLarge);

private:
    Show show_;
    Strings strings_;
    std::unique_ptr<Alert> shown_;
    FailedFiles files_;
    std::set<std::uint64_t> requests_;
    std::chrono::steady_clock::time_point last_;
};

} // namespace omrel
