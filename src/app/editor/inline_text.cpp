/*
 * Handles a text label typed directly on the canvas, from the click that places it to the change
 * in the document. newLabelOrigin turns the click into a box corner, labelStyle works out fonts
 * and colours, and InlineTextField shows an editor whose frame is computed from its current text.
 * The field never touches the document: it only signals Return, Escape and lost focus. commit is
 * the one place that writes, and it goes through EditorModel so that undo keeps working.
 */
#include "app/editor/inline_text.hpp"

#include "app/editor/editor_model.hpp"
#include "core/document/text_metrics.hpp"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace omrel {

namespace {

constexpr double labelWeight = 0.3; // semibold, as labels are drawn
// The smallest size the field is shown at; the label in the document keeps its own size.
constexpr double smallestFont = 11;
constexpr double borderWidth = 1.5;
constexpr double cornerRadius = 4;
// Between the field's edge and its text: the field is the text's fitting size plus twice these.
constexpr int marginX = 6;
constexpr int marginY = 3;

} // namespace

namespace InlineText {

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

Point newLabelOrigin(Point click, StrokeSize size)
{
    const double fs = fontSize(size);
    const QSizeF pad = TextMetrics::labelPadding(fs);
    // "Ag" has both an ascender and a descender, so its height stands for a full line. With a line
    // height of 20 and a vertical padding of 4 the box is 28 high and starts 14 above the click.
    const double h =
        TextMetrics::layout(QStringLiteral("Ag"), fs, std::nullopt, labelWeight).size.height();
    return {click.x - pad.width(), click.y - (2 * pad.height() + h) / 2};
}

void commit(EditorModel& model, const LabelEdit& edit, const QString& text)
{
    const bool blank = isBlank(text);
    const OmrelDocument& doc = model.doc();
    if (edit.id) {
        if (const auto index = doc.indexOf(*edit.id)) {
            // A reference into the model's own document, so it must not be used once the document
            // has changed.
            const Annotation& existing = doc.annotations[*index];
            if (blank) {
                // deleteSelection works on the selection only, so the label is selected first.
                model.setSelection(existing.id);
                model.deleteSelection();
                return;
            }
            const auto* label = std::get_if<shape::Text>(&existing.shape);
            if (label && label->string != text) {
                // The change is made on a copy and handed over whole, because the document may
                // only change through the model.
                Annotation changed = existing;
                std::get<shape::Text>(changed.shape).string = text;
                model.replace(changed);
            }
            return;
        }
    }
    // Reached by a new label and by one that is no longer in the document; with blank text neither
    // leaves anything to add.
    if (blank)
        return;
    const AppSettings& settings = model.app().settings();
    // A label that vanished while it was typed into comes back as it looked, not in the
    // defaults of the moment.
    const RGBA color = edit.id ? edit.color : settings.annotationColor;
    const StrokeSize size = edit.id ? edit.size : settings.strokeSize;
    // The identifier is a new one even for a label that vanished, so edit.id does not name the
    // label added here.
    const Annotation label{newIdentifier(), shape::Text{edit.origin, text, edit.filled}, color,
                           size};
    if (!label.isMeaningful())
        return;
    model.add(label);
    model.setSelection(label.id);
}

} // namespace InlineText

InlineTextField::Style InlineTextField::labelStyle(bool filled, const RGBA& color, StrokeSize size,
                                                   double scale, const QColor& accent)
{
    // At a scale of 0.25 a 20-point label would be typed at 5 points; the floor raises that to 11,
    // so the field's text is then larger than the label on the canvas.
    const double points = std::max(smallestFont, fontSize(size) * scale);
    Style style;
    style.font = TextMetrics::font(points, labelWeight);
    const QColor labelColor = color.toQColor();
    if (filled) {
        style.background = labelColor;
        style.text = color.prefersLightForeground() ? QColor(Qt::white)
                                                    : QColor::fromRgbF(0.08f, 0.08f, 0.08f);
    } else {
        // Without a fill the text has the label's colour, so an almost opaque white is put behind
        // it to keep it readable over the image.
        style.background = QColor::fromRgbF(1, 1, 1, 0.92f);
        style.text = labelColor;
    }
    style.border = accent;
    return style;
}

InlineTextField::InlineTextField(const QString& text, const Style& style,
                                 const QString& accessibleName, QWidget* parent)
    : QTextEdit(parent), style_(style)
{
    // Pasted text loses its formatting, since a label has one font and one colour.
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(marginX, marginY, marginX, marginY);
    // Qt's default document margin would be counted in fittingSize and push the text away from the
    // label's position.
    document()->setDocumentMargin(0);
    setTabChangesFocus(true);
    // The label's sizes are points of a 72-dpi layout; a widget's fonts are sized for its screen.
    QFont font = style_.font;
    // On a 96-dpi screen 16 label points become 12 font points, which are 16 pixels again: one
    // label point is one view unit.
    font.setPointSizeF(style_.font.pointSizeF() * 72.0 / logicalDpiY());
    setFont(font);
    document()->setDefaultFont(font);
    QPalette colors = palette();
    // Base, viewport and widget are all see-through, so that the rounded background painted in
    // event() shows behind the text.
    colors.setColor(QPalette::Base, Qt::transparent);
    colors.setColor(QPalette::Text, style_.text);
    colors.setColor(QPalette::Highlight, style_.border);
    colors.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(colors);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(accessibleName);
    setPlainText(text);
    moveCursor(QTextCursor::End);
}

QString InlineTextField::rawText() const
{
    // Read block by block because toPlainText would turn non-breaking spaces into ordinary ones.
    // An empty line is an empty block, so "a", "" and "b" join to "a\n\nb".
    QStringList lines;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    return lines.join(u'\n');
}

QSizeF InlineTextField::fittingSize() const
{
    // Rounded up so that a fraction of a unit does not cut off the last glyph or line.
    return {std::ceil(document()->idealWidth()), std::ceil(document()->size().height())};
}

QRectF InlineTextField::frameAt(QPointF origin) const
{
    const QSizeF fitting = fittingSize();
    // A text of 100 × 16 needs 112 × 22 and gets the minimum 140 × 24; one of 200 × 40 gets 212 ×
    // 46.
    return {origin, QSizeF(std::max(minimumWidth, fitting.width() + 2 * marginX),
                           std::max(minimumHeight, fitting.height() + 2 * marginY))};
}

bool InlineTextField::event(QEvent* event)
{
    // The field's own area (the viewport draws only the text): the label's background under
    // the text and the accent border around it.
    if (event->type() == QEvent::Paint) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The pen is centred on the outline, so half its width, 0.75, is taken off each side to
        // keep the border inside the widget.
        const QRectF box = QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2,
                                                   -borderWidth / 2, -borderWidth / 2);
        QPainterPath outline;
        outline.addRoundedRect(box, cornerRadius, cornerRadius);
        painter.fillPath(outline, style_.background);
        painter.setPen(QPen(style_.border, borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
        return true;
    }
    return QTextEdit::event(event);
}

void InlineTextField::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Only Alt makes a line break; Return with Shift or Control alone is reported like a plain
        // Return.
        if (event->modifiers() & Qt::AltModifier) {
            textCursor().insertText(QStringLiteral("\n"));
            ensureCursorVisible();
        } else {
            emit returnPressed();
        }
        event->accept();
        return;
    }
    if (key == Qt::Key_Escape) {
        emit escapePressed();
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void InlineTextField::focusOutEvent(QFocusEvent* event)
{
    // The base class goes first, so the editor has finished its own focus handling before a
    // listener reacts to focusLost.
    QTextEdit::focusOutEvent(event);
    // Another window coming forward, or a menu of the field's own, leaves the edit open; the
    // focus comes back to it.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    emit focusLost();
}

} // namespace omrel
