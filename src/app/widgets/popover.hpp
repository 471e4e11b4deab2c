#pragma once

#include <QPointer>
#include <QWidget>

namespace omrel {

// A small panel shown below an anchor widget, in a frameless window of its own, that a click
// anywhere else closes. Windows that belong to the panel (a colour dialog opened from inside
// it) count as inside. The click that closes it on its anchor goes no further, so a button
// that toggles the panel does not open it again with the same click.
class Popover final : public QWidget {
    Q_OBJECT

public:
    explicit Popover(QWidget* anchor);
    ~Popover() override;

    // Takes the content over; it gets 12 of padding on every side.
    void setContent(QWidget* content);

    void open();
    void dismiss();
    bool isOpen() const { return isVisible(); }

signals:
    // After the panel closed, for whatever reason.
    void dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool belongsHere(const QWidget* widget) const;
    void place();

    QPointer<QWidget> anchor_;
    QPointer<QWidget> anchorWindow_;
};

} // namespace omrel
