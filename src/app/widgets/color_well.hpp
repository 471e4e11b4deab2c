#pragma once

#include "core/document/color.hpp"

#include <QAbstractButton>
#include <QColor>
#include <QColorDialog>

#include <optional>

namespace omrel {

// A colour the desktop gives us, as sRGB components clamped into 0…1; opaque black when it is
// no colour at all.
RGBA rgbaFromColor(const QColor& color);

// A swatch of a colour that opens the colour dialog, which stays open beside the window and
// reports every colour the user picks in it at once. Only one well's dialog is open at a time.
//
// The well shows the colour it is given exactly (the model's colour is never turned into a
// QColor and back), and showing it reports nothing. A press-drag-release in the dialog is one
// pick: pickBegan before its first colour, pickEnded after its last, so that a drag through
// the colour field can be one undo step like a slider's.
class ColorWell final : public QAbstractButton {
    Q_OBJECT

public:
    explicit ColorWell(QWidget* parent = nullptr);
    ~ColorWell() override;

    const RGBA& color() const { return color_; }
    void showColor(const RGBA& color);

    void openDialog();
    void closeDialog();
    // None until the dialog first opens.
    QColorDialog* dialog() const { return dialog_; }
    bool inPick() const { return inPick_; }

    QSize sizeHint() const override;

signals:
    void pickBegan();
    void colorPicked(const omrel::RGBA& color);
    void pickEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void dialogColorChanged(const QColor& color);
    void endPick();
    void syncDialog();

    RGBA color_ = RGBA::white;
    QColorDialog* dialog_ = nullptr; // a child of the well
    bool inPick_ = false;
    // The last colour reported: the model showing it back is no news for the dialog.
    std::optional<RGBA> reported_;
};

} // namespace omrel
