#pragma once

#include "app/widgets/theme.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QString>

class QGridLayout;

namespace omrel {

// A text that wraps onto as many lines as it needs, in the given style and colour.
class NoteLabel final : public QLabel {
    Q_OBJECT

public:
    NoteLabel(const QString& text, Theme::TextStyle style, QWidget* parent = nullptr);
    void setColor(const QColor& color);
};

class ToggleSwitch;

// A switch with its title beside it; a click on the title flips the switch too.
class SwitchRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 8;

    explicit SwitchRow(const QString& title, QWidget* parent = nullptr);

    ToggleSwitch* toggle() const { return toggle_; }
    // Where the title starts, for texts that belong to it below.
    int titleIndent() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ToggleSwitch* toggle_;
    QLabel* title_;
};

// A text in the accent colour that acts when clicked, like a link on a web page.
class LinkButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit LinkButton(const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hovered_ = false;
};

// A symbol on its own, without a frame: small actions beside a control.
class SymbolButton final : public QAbstractButton {
    Q_OBJECT

public:
    SymbolButton(const QString& symbol, int side, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    int side_;
};

// A picture of the program's icon at a size in points, sharp at any pixel ratio.
class AppIconView final : public QWidget {
    Q_OBJECT

public:
    explicit AppIconView(int side, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Two columns: titles at the right of the first, the controls they name in the second.
class SettingsForm final {
public:
    explicit SettingsForm(QGridLayout* grid);

    // `title` is centred on the first `controlHeight` points of `content`, so it reads as the
    // name of the control, not of what may show below it. An empty title leaves the first
    // column free.
    void addRow(const QString& title, QWidget* content, int controlHeight);
    // The title of the last row added; none for a row without one.
    QLabel* lastTitle() const { return lastTitle_; }

private:
    QGridLayout* grid_;
    QLabel* lastTitle_ = nullptr;
};

} // namespace omrel
