#pragma once

#include <QString>
#include <QVariantAnimation>
#include <QWidget>

namespace omrel {

// A short message in a capsule that floats over other content: the editor's status line and
// the program's toasts. An opaque fill (about 90 %) keeps the text readable over any
// screenshot; it fades in and out.
class StatusPill final : public QWidget {
    Q_OBJECT

public:
    static constexpr int fadeMilliseconds = 200;
    // Room around the capsule for its shadow; the capsule itself is sizeHint() less these.
    static constexpr int shadowMargin = 8;

    explicit StatusPill(QWidget* parent = nullptr);

    QString text() const { return text_; }
    bool isError() const { return error_; }
    // Changes the text in place, without a fade.
    void setMessage(const QString& text, bool error);

    // Shows the pill, fading in from where it is; fadeOut() hides it at the end of the fade.
    void fadeIn();
    void fadeOut();
    // Shows it whole at once, for a window of its own that fades as a whole.
    void showAtOnce();
    // 0 while hidden, 1 once shown.
    double opacity() const { return opacity_; }
    // Whether it is showing or on its way in (not fading out).
    bool isShowing() const { return showing_; }

    QSize sizeHint() const override;
    // The capsule within the widget.
    QRect capsuleRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void animateTo(double target);

    QString text_;
    bool error_ = false;
    bool showing_ = false;
    double opacity_ = 0;
    QVariantAnimation fade_;
};

} // namespace omrel
