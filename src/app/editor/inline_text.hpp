#pragma once

#include "core/base/geometry.hpp"
#include "core/document/annotation.hpp"
#include "core/document/color.hpp"

#include <QColor>
#include <QFont>
#include <QSizeF>
#include <QString>
#include <QTextEdit>
#include <QUuid>

#include <optional>

namespace omrel {

class EditorModel;

// A text label being typed in place on the canvas.
struct LabelEdit {
    std::optional<QUuid> id; // the label edited; none for a new one
    Point origin;            // the top-left corner of its box, in document points
    bool filled = true;
    StrokeSize size = StrokeSize::medium;
    RGBA color; // the label's own; for a new label the default at the time it was opened
};

namespace InlineText {

// Blank once white space and line breaks are trimmed; only this test trims, the text is kept as
// it was typed.
bool isBlank(const QString& text);

// The box origin of a new label whose first glyph starts at the click, centred on it
// vertically.
Point newLabelOrigin(Point click, StrokeSize size);

// Puts what was typed into the document: an existing label gets the new text (no undo step when
// it did not change) or, when blank, is deleted; otherwise the text becomes a new label at the
// edit's place and is selected. A label that vanished while it was edited (undone, say) comes
// back with its own colour and size.
void commit(EditorModel& model, const LabelEdit& edit, const QString& text);

} // namespace InlineText

// The field a label is typed into: several lines, never wrapping, styled like the label at the
// canvas's scale. Alt+Return breaks the line; Return, Escape and losing the focus to anything
// but another window or a popup are told to the canvas, which commits or cancels.
class InlineTextField final : public QTextEdit {
    Q_OBJECT

public:
    struct Style {
        QFont font;
        QColor background;
        QColor text;
        QColor border;
    };

    // The field's look for a label of that kind at `scale` view points per document point.
    static Style labelStyle(bool filled, const RGBA& color, StrokeSize size, double scale,
                            const QColor& accent);

    InlineTextField(const QString& text, const Style& style, const QString& accessibleName,
                    QWidget* parent);

    // Lines joined by line feeds, nothing else changed.
    QString rawText() const;
    // The size the text needs, in view points, without the field's own margins.
    QSizeF fittingSize() const;

    static constexpr double minimumWidth = 140;
    static constexpr double minimumHeight = 24;
    // The field's frame at `origin` (view points) for its current text.
    QRectF frameAt(QPointF origin) const;

signals:
    void returnPressed();
    void escapePressed();
    void focusLost();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    Style style_;
};

} // namespace omrel
