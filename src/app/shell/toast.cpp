#include "app/shell/toast.hpp"

#include "app/widgets/status_pill.hpp"
#include "platform/x11_session.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCursor>
#include <QGuiApplication>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace omrel {

namespace {

// A window of its own that never becomes active: a tool tip to the window system, left out of
// the focus chain, and transparent for input so that clicks land on what lies below.
class ToastPanel final : public QWidget {
    Q_OBJECT

public:
    ToastPanel(const QString& text, Toast::Timing timing);

    QString text() const { return pill_->text(); }
    // Takes it off the screen at once; nothing of it runs afterwards.
    void dismiss();

private:
    StatusPill* pill_;
    QTimer* countdown_;
    QPropertyAnimation* fade_;
};

Toast::Timing currentTiming;
QPointer<ToastPanel> current;

// Screen readers on Linux speak a notification as it appears.
class ToastAccessible final : public QAccessibleWidget {
public:
    explicit ToastAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Notification)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return static_cast<const ToastPanel*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* toastFactory(const QString& className, QObject* object)
{
    Q_UNUSED(className);
    if (auto* panel = qobject_cast<ToastPanel*>(object))
        return new ToastAccessible(panel);
    return nullptr;
}

ToastPanel::ToastPanel(const QString& text, Toast::Timing timing)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput),
      pill_(new StatusPill(this)), countdown_(new QTimer(this)),
      fade_(new QPropertyAnimation(this, "windowOpacity", this))
{
    static const bool installed = [] {
        QAccessible::installFactory(toastFactory);
        return true;
    }();
    Q_UNUSED(installed);

    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);

    pill_->setMessage(text, false);
    // The room is around the capsule; the pill's shadow falls inside it.
    constexpr int inset = Toast::padding - StatusPill::shadowMargin;
    static_assert(inset >= 0);
    pill_->move(inset, inset);
    pill_->showAtOnce();
    resize(pill_->sizeHint() + QSize(2 * inset, 2 * inset));

    if (translucentWindowsShown()) {
        setAttribute(Qt::WA_TranslucentBackground);
    } else {
        // Without a compositor the clear parts would show black: the window takes the
        // capsule's shape instead.
        QPainterPath capsule;
        const QRectF rect = pill_->capsuleRect().translated(pill_->pos());
        capsule.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
        setMask(QRegion(capsule.toFillPolygon().toPolygon()));
    }

    countdown_->setSingleShot(true);
    // Precise, so that a toast is never cut short: a coarse timer may fire early.
    countdown_->setTimerType(Qt::PreciseTimer);
    countdown_->setInterval(timing.shown);
    fade_->setDuration(static_cast<int>(timing.fade.count()));
    fade_->setStartValue(1.0);
    fade_->setEndValue(0.0);
    connect(countdown_, &QTimer::timeout, fade_, [this] { fade_->start(); });
    connect(fade_, &QPropertyAnimation::finished, this, [this] {
        if (current == this)
            current = nullptr;
        hide();
        deleteLater();
    });
    countdown_->start();
}

void ToastPanel::dismiss()
{
    countdown_->stop();
    fade_->stop();
    hide();
    deleteLater();
}

} // namespace

namespace Toast {

void show(const QString& text)
{
    if (ToastPanel* old = current.data())
        old->dismiss();

    auto* panel = new ToastPanel(text, currentTiming);
    std::vector<Screen> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.push_back({screen->geometry(), screen->availableGeometry()});
    if (const auto area = workArea(QCursor::pos(), screens))
        panel->move(origin(panel->size(), *area));
    panel->setWindowOpacity(1.0);
    panel->show();
    current = panel;

    QAccessibleEvent alert(panel, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

QWidget* panel()
{
    return current;
}

void setTiming(Timing timing)
{
    currentTiming = timing;
}

Timing timing()
{
    return currentTiming;
}

std::optional<QRect> workArea(QPoint pointer, std::span<const Screen> screens)
{
    for (const Screen& screen : screens)
        if (screen.geometry.contains(pointer))
            return screen.workArea;
    if (!screens.empty())
        return screens.front().workArea;
    return std::nullopt;
}

QPoint origin(QSize size, const QRect& workArea)
{
    return {workArea.x() + (workArea.width() - size.width()) / 2, workArea.y() + topGap};
}

} // namespace Toast

} // namespace omrel

#include "toast.moc"
