/*
 * Builds the pages that the tests put on the display, as plain values that hold both how to show a
 * page and the text it is expected to show. `pages()` assembles them: terminal pages are filled in
 * by hand, while window pages take their rows from `Dialog` and `Titles`. `Shots::take` reads the
 * display settings of a `Page`, and `Page::rows()` gives its text in the form that `score()` takes
 * as the truth. The helper program is handed only a page name and a scale, so the rows and titles
 * written here must agree with what it draws.
 */
#pragma once

// Real windows of known text for the recognition tests: terminals showing a listing, a manual
// page, prose and mixed lines, dialogs made of the toolkit's own widgets, and bold titles over
// body text. What each window shows is written here; `text_window` (a helper program) and xterm
// put it on a real display, and the tests read screenshots of that display.

#include <QString>
#include <QStringList>

#include <vector>

namespace omrel::testing::corpus {

// `Shots::take` tests for `terminal` and sends whatever else it gets to the helper program, so a
// further kind would need a branch of its own there.
enum class Kind {
    terminal, // xterm showing `lines`
    window,   // the helper program `text_window` showing the page named `name`
};

// `kind` decides which fields count: `Shots::take` uses `lines`, the font, the colours and `bold`
// for a terminal, but only `window` and `scale` for a window. For a window, `title` and `lines`
// just state what is expected, and changing them does not change the picture.
struct Page {
    // A label for the page, which has no part in how it is shown: the helper program is started
    // with `window`, not with this.
    QString name;
    Kind kind = Kind::terminal;
    QString title; // of the window, as its frame shows it
    // Terminals: the lines printed, spaces and all. Windows: the rows of text shown, pieces at
    // one height joined by a space.
    QStringList lines;
    // Terminals: font, size in points, colours, and the lines printed in bold.
    QString font = QStringLiteral("DejaVu Sans Mono");
    int points = 12;
    QString foreground = QStringLiteral("#202020");
    QString background = QStringLiteral("#ffffff");
    // Compared with whole entries of `lines`, leading spaces included. An entry that differs by
    // one space makes nothing bold, and two equal lines both turn bold.
    QStringList bold;
    // Windows: the page of `text_window` and the scale the toolkit draws it at.
    QString window;
    // Reaches the helper program as QT_SCALE_FACTOR in its environment; a terminal ignores it and
    // is sized by `points`.
    double scale = 1;

    // What the page shows, row by row, the title first, each with its words one space apart.
    QStringList rows() const
    {
        // Starts the list with the title as its one element.
        QStringList all(title);
        for (const QString& line : lines)
            all << line.simplified();
        return all;
    }
};

// The settings dialog: each piece of text of it, and the rows they stand in.
struct Dialog {
    QStringList tabs = {QStringLiteral("General"), QStringLiteral("Appearance"),
                        QStringLiteral("Shortcuts"), QStringLiteral("About")};
    QString intro = QStringLiteral("Choose what happens after each capture.");
    QStringList options = {QStringLiteral("Show a preview after each capture"),
                           QStringLiteral("Play the capture sound"),
                           QStringLiteral("Copy new captures to the clipboard"),
                           QStringLiteral("Keep the editor on top of other windows")};
    QString opacity = QStringLiteral("Opacity");
    QString least = QStringLiteral("0 %");
    QString most = QStringLiteral("100 %");
    QStringList colour = {QStringLiteral("Highlight colour"), QStringLiteral("Hue: 210"),
                          QStringLiteral("Saturation: 64 %")};
    QStringList picture = {QStringLiteral("Background picture"), QStringLiteral("beach-sunset.jpg"),
                           QStringLiteral("1920 x 1080 pixels")};
    QString locked = QStringLiteral("Advanced options are locked by your administrator.");
    QStringList buttons = {QStringLiteral("Restore Defaults"), QStringLiteral("Cancel"),
                           QStringLiteral("Apply")};

    // Pieces at one height must share a row, because `score()` counts runs of three words within
    // rows. "General Appearance Shortcuts" is a known run only because the tabs are joined; as
    // separate rows they would hold no such run, and a tab bar read twice would go unreported. The
    // result is 15 rows.
    QStringList rows() const
    {
        QStringList all = {tabs.join(QLatin1Char(' ')), intro};
        all << options;
        // Gives "Opacity 0 % 100 %", which `score()` splits at the spaces into five words, each
        // percent sign a word of its own.
        all << QStringList{opacity, least, most}.join(QLatin1Char(' '));
        all << colour << picture << locked << buttons.join(QLatin1Char(' '));
        return all;
    }
};

// Bold titles over body text, a block each.
struct Titles {
    struct Block {
        QString heading;
        QStringList body;
    };
    std::vector<Block> blocks;

    // Flattens the blocks from first to last, each heading just before its body, which makes 10
    // rows for the light page and 9 for the dark one.
    QStringList rows() const
    {
        QStringList all;
        for (const Block& block : blocks)
            all << block.heading << block.body;
        return all;
    }
};

// `dark` selects a different text, not only a different look, so it must match the helper page it
// is paired with in `pages()`. Swapped, each picture would be scored against the words of the
// other.
inline Titles titles(bool dark)
{
    // A capital lost at the start of a word shows up in `Score::firstLost`: "Wizard" read as
    // "izard" is listed, since "izard" is no word of this page.
    if (!dark)
        return {{{QStringLiteral("Support Desk - Week 51"),
                  {QStringLiteral("Open tickets: 14, closed this week: 37."),
                   QStringLiteral("Average first answer within 2 hours and 10 minutes."),
                   QStringLiteral("Escalations go to the on-call engineer.")}},
                 {QStringLiteral("Window Wizard Work"),
                  {QStringLiteral("Three windows still wait for a review."),
                   QStringLiteral("Wednesday's release notes are ready.")}},
                 {QStringLiteral("Volgende stappen"),
                  {QStringLiteral("Werk de documentatie bij voor vrijdag."),
                   QStringLiteral("Weet u het zeker? Vraag het aan Wouter.")}}}};
    return {{{QStringLiteral("Weekly Overview"),
              {QStringLiteral("Uptime 99.98 % over the last seven days."),
               QStringLiteral("Two warnings, no errors; backups finished at 03:15.")}},
             {QStringLiteral("Wachtrij en Werklast"),
              {QStringLiteral("Wekelijkse controle: woensdag om 10:30."),
               QStringLiteral("Vijf verzoeken wachten op goedkeuring.")}},
             {QStringLiteral("Xylophone Quiz Zone"),
              {QStringLiteral("Jazz quizzes vex many bold players."),
               QStringLiteral("Queue length: 7 (max. 12).")}}}};
}

// Columns stand one space apart, so `Page::rows()` leaves these lines as they are. Many runs of
// words recur by nature: "root root 4096" stands in 12 rows, and `score()` calls it repeated only
// from the 13th reading on.
inline QStringList longListing()
{
    return {
        QStringLiteral("total 212"),
        QStringLiteral("drwxr-xr-x 18 root root 4096 Dec 12 09:14 ."),
        QStringLiteral("drwxr-xr-x 19 root root 4096 Nov 30 17:02 .."),
        QStringLiteral("-rw-r--r-- 1 root root 3106 Oct 15 2024 .bashrc"),
        QStringLiteral("drwx------ 3 root root 4096 Sep 22 04:38 .cache"),
        QStringLiteral("-rw------- 1 root root 20 Dec 11 22:47 .lesshst"),
        QStringLiteral("drwxr-xr-x 3 root root 4096 Sep 22 04:38 bear"),
        QStringLiteral("drwxr-xr-x 2 root root 4096 May 9 2026 bin"),
        QStringLiteral("-rw-r--r-- 1 root root 18092 Jun 24 2025 changelog.txt"),
        QStringLiteral("drwxr-xr-x 5 root root 4096 Sep 22 04:37 config"),
        QStringLiteral("lrwxrwxrwx 1 root root 21 Feb 19 2023 current -> releases/2023-02-19"),
        QStringLiteral("drwxr-xr-x 7 root root 4096 Jun 24 2025 documents"),
        QStringLiteral("-rwxr-xr-x 1 root root 8720 Apr 27 2026 install.sh"),
        QStringLiteral("drwxr-xr-x 4 root root 4096 Dec 18 02:33 kernel-modules"),
        QStringLiteral("-rw-r--r-- 1 root root 267 May 9 2025 os-release"),
        QStringLiteral("drwxr-xr-x 35 root root 4096 May 9 2026 python3.11"),
        QStringLiteral("drwxr-xr-x 2 root root 4096 Jan 20 2024 releases"),
        QStringLiteral("-rw-r----- 1 root adm 51234 Dec 18 02:31 syslog.1"),
        QStringLiteral("drwxr-xr-x 15 root root 4096 Jun 24 2025 systemd"),
        QStringLiteral("-rw-r--r-- 1 root root 1048576 Mar 6 2025 swap.img"),
        QStringLiteral("drwxrwxrwt 9 root root 260 Dec 18 02:40 tmp"),
        QStringLiteral("drwxr-xr-x 3 root root 4096 May 20 2025 usr-local"),
    };
}

// Every page of the corpus.
inline std::vector<Page> pages()
{
    std::vector<Page> all;

    Page listing;
    listing.name = QStringLiteral("long listing, light on dark");
    listing.title = QStringLiteral("ls -la");
    listing.lines = longListing();
    // Both colours are set together, since the default background is white and this light grey
    // would hardly show on it.
    listing.foreground = QStringLiteral("#d4d4d4");
    listing.background = QStringLiteral("#1e1e1e");
    all.push_back(listing);

    Page manual;
    manual.name = QStringLiteral("manual page");
    manual.title = QStringLiteral("man ls");
    // The three widths work together: an option at column 7, its 2 characters and a gap of 5 put
    // the description at column 14, where `deeper` lines begin. The terminal prints these spaces,
    // while `Page::rows()` reduces them.
    const QString indent(7, QLatin1Char(' '));
    const QString deeper(14, QLatin1Char(' '));
    const QString gap(5, QLatin1Char(' '));
    // `Shots::take` opens xterm at 100 columns by 32 rows. A longer line would wrap into two rows,
    // and since each line ends in a line feed, more than 31 would scroll the first ones away. The
    // header is the widest here, 5 + 30 + 13 + 30 + 5 = 83 columns, and there are 24 lines.
    manual.lines = {
        QStringLiteral("LS(1)") + QString(30, QLatin1Char(' ')) + QStringLiteral("User Commands") +
            QString(30, QLatin1Char(' ')) + QStringLiteral("LS(1)"),
        QStringLiteral("NAME"),
        deeper + QStringLiteral("ls - list directory contents"),
        QStringLiteral("SYNOPSIS"),
        deeper + QStringLiteral("ls [OPTION]... [FILE]..."),
        QStringLiteral("DESCRIPTION"),
        indent +
            QStringLiteral("List information about the FILEs (the current directory by default)."),
        indent +
            QStringLiteral("Sort entries alphabetically if none of -cftuvSUX nor --sort is given."),
        indent + QStringLiteral("-a, --all"),
        deeper + QStringLiteral("do not ignore entries starting with ."),
        indent + QStringLiteral("-B, --ignore-backups"),
        deeper + QStringLiteral("do not list implied entries ending with ~"),
        indent + QStringLiteral("-C") + gap + QStringLiteral("list entries by columns"),
        indent + QStringLiteral("-d, --directory"),
        deeper + QStringLiteral("list directories themselves, not their contents"),
        indent + QStringLiteral("-l") + gap + QStringLiteral("use a long listing format"),
        indent + QStringLiteral("-r, --reverse"),
        deeper + QStringLiteral("reverse order while sorting"),
        indent + QStringLiteral("-t") + gap +
            QStringLiteral("sort by time, newest first; see --time"),
        indent + QStringLiteral("-1") + gap + QStringLiteral("list one file per line"),
        indent + QStringLiteral("Exit status:"),
        indent + QStringLiteral("0 if OK,"),
        indent + QStringLiteral("1 if minor problems (e.g., cannot access subdirectory),"),
        indent +
            QStringLiteral("2 if serious trouble (e.g., cannot access command-line argument)."),
    };
    // As a manual shows them: headings and options in bold.
    for (const QString& line : manual.lines)
        if (line == line.toUpper() || line.trimmed().startsWith(QLatin1Char('-')))
            manual.bold << line;
    // The list takes a copy, so `bold` has to be filled before this. It holds 11 lines: NAME,
    // SYNOPSIS, DESCRIPTION and the eight option lines, with "-C" and its like bold up to the end
    // of their description. The header stays plain because "User Commands" has small letters.
    all.push_back(manual);

    Page prose;
    prose.name = QStringLiteral("prose in a serif font");
    prose.title = QStringLiteral("licence.txt");
    // A terminal draws in cells of equal width, so the serif face has to be a monospaced one.
    prose.font = QStringLiteral("FreeMono");
    prose.lines = {
        QStringLiteral("Version 2.0, January 2004"),
        QStringLiteral("TERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION"),
        QStringLiteral("1. Definitions."),
        QStringLiteral("\"Licence\" shall mean the terms and conditions for use, reproduction,"),
        QStringLiteral("and distribution as defined by Sections 1 through 9 of this document."),
        QStringLiteral("\"Licensor\" shall mean the owner of the rights, or the entity"),
        QStringLiteral("authorised by that owner; \"You\" (or \"Your\") shall mean the person"),
        QStringLiteral("exercising the permissions granted by this Licence."),
        QStringLiteral("2. Grant of Rights. Subject to the terms of this Licence, each"),
        QStringLiteral("Contributor grants You a perpetual, worldwide, no-charge licence to"),
        QStringLiteral("reproduce, prepare derivative works of, and publicly display the Work."),
        QStringLiteral("3. Limits. Nothing here grants permission to use the trade names;"),
        QStringLiteral("the Work is provided \"as is\", without warranties of any kind!"),
        QStringLiteral("Is that clear? Questions go to the maintainers (see section 4)."),
    };
    all.push_back(prose);

    Page mixed;
    mixed.name = QStringLiteral("mixed lines");
    mixed.title = QStringLiteral("notes.txt");
    // Shows each sign of `punctuation()` except the underscore, so `Score::marks` gets an entry
    // for each of the others. Signs standing alone, such as the "[" and "]" of an empty box, are
    // words of one character: `score()` pairs words only when the distance is below the length, so
    // one that is missed costs a full error.
    mixed.lines = {
        QStringLiteral("Weekly report: 18-12-2026 (week 51)"),
        QStringLiteral("Price: EUR 12,50; VAT 21% = EUR 2,63; total EUR 15,13."),
        QStringLiteral("Invoice #4711 paid on 2026-12-17 at 14:05."),
        QStringLiteral("Path: /usr/share/doc/omrel/README.md"),
        QStringLiteral("Backup: ~/Documents/2026/q4-backup.tar.gz"),
        QStringLiteral("Contact: support@omrel.example or +31 20 555 0199"),
        QStringLiteral("Dit is bijna klaar; de foutmeldingen zijn opgelost."),
        QStringLiteral("Vragen? Mail naar helpdesk@voorbeeld.nl (niet bellen!)"),
        QStringLiteral("Tasks: [x] review, [ ] deploy, [ ] announce"),
        QStringLiteral("Ratio 3/4 = 0.75 and 1/8 = 0.125; a*b + c & d"),
        QStringLiteral("\"Quoted text\" and 'single quotes' stay as they are."),
        QStringLiteral("https://omrel.example/download?version=2.1&lang=nl"),
        QStringLiteral("Contact the team - they answer within 24 hours."),
    };
    all.push_back(mixed);

    // The toolkit's windows, each at 1x and at 1.5x.
    const auto window = [&all](const char* name, const char* helperPage, const char* title,
                               const QStringList& rows) {
        // One call adds two pages with the same title and rows, as the scale changes the size of
        // the text but not its wording.
        for (const double scale : {1.0, 1.5}) {
            Page page;
            // Comparing with 1 exactly is sound, as the scale comes straight from the literals
            // above. The suffix keeps the names apart: "settings dialog" and "settings dialog at
            // 1.5x".
            page.name = QLatin1String(name) + (scale == 1 ? QString() : QStringLiteral(" at 1.5x"));
            page.kind = Kind::window;
            page.window = QLatin1String(helperPage);
            page.scale = scale;
            page.title = QLatin1String(title);
            page.lines = rows;
            all.push_back(page);
        }
    };
    window("settings dialog", "dialog", "Configuration", Dialog().rows());
    // The helper page, the window title and the flag of `titles()` belong together on each of
    // these lines. "Window Wizard" is the title of the dark window, although the heading "Window
    // Wizard Work" stands in the light one.
    window("bold titles, dark on light", "titles-light", "Support Desk", titles(false).rows());
    window("bold titles, light on dark", "titles-dark", "Window Wizard", titles(true).rows());
    // Ten pages: four terminals, then three windows at two scales each.
    return all;
}

} // namespace omrel::testing::corpus
