#pragma once

#include "core/document/style.hpp"
#include "core/settings/strings.hpp"

#include <QWidget>

#include <map>
#include <memory>

class QLabel;
class QScrollArea;

namespace omrel {

class BackgroundSection;
class EditorModel;
class ExportSection;
class GestureSlider;
class PullDown;
class PushButton;
class ToggleSwitch;

// A style property a slider edits.
enum class StyleAmount { padding, corners, shadow, inset };

double& amount(BeautifyStyle& style, StyleAmount which);
double amount(const BeautifyStyle& style, StyleAmount which);

// "16:9 slide  1920 × 1080": a size's name, and its dimensions after two spaces when it has
// any.
QString sizeMenuTitle(const Strings& strings, SizePreset preset);

// Padding, corners, shadow and inset as sliders, and the balance switch. A slider drag is one
// undo step and reaches the settings when it ends; a key or wheel step is a step of its own.
class StyleSection final : public QWidget {
    Q_OBJECT

public:
    explicit StyleSection(std::shared_ptr<EditorModel> model, QWidget* parent = nullptr);

    void refresh();
    GestureSlider* slider(StyleAmount which) const { return sliders_.at(which); }
    ToggleSwitch* balanceSwitch() const { return balance_; }

private:
    std::shared_ptr<EditorModel> model_;
    std::map<StyleAmount, GestureSlider*> sliders_;
    ToggleSwitch* balance_;
};

// The output size, from a menu of presets.
class SizeSection final : public QWidget {
    Q_OBJECT

public:
    explicit SizeSection(std::shared_ptr<EditorModel> model, QWidget* parent = nullptr);

    void refresh();
    PullDown* menuButton() const { return menu_; }

private:
    std::shared_ptr<EditorModel> model_;
    PullDown* menu_;
};

// Copying the text of the screenshot.
class TextSection final : public QWidget {
    Q_OBJECT

public:
    explicit TextSection(std::shared_ptr<EditorModel> model, QWidget* parent = nullptr);

    void refresh();
    PushButton* copyTextButton() const { return button_; }

private:
    std::shared_ptr<EditorModel> model_;
    PushButton* button_;
};

// The right-hand panel: the framing sections scroll, the export section below them stays.
class Sidebar final : public QWidget {
    Q_OBJECT

public:
    static constexpr int panelWidth = 276;

    explicit Sidebar(std::shared_ptr<EditorModel> model, QWidget* parent = nullptr);

    BackgroundSection* backgroundSection() const { return background_; }
    StyleSection* styleSection() const { return style_; }
    SizeSection* sizeSection() const { return size_; }
    TextSection* textSection() const { return text_; }
    ExportSection* exportSection() const { return export_; }
    QScrollArea* scrollArea() const { return scroll_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitToScrollBar();

    QScrollArea* scroll_;
    QWidget* column_;
    BackgroundSection* background_;
    StyleSection* style_;
    SizeSection* size_;
    TextSection* text_;
    ExportSection* export_;
};

} // namespace omrel
