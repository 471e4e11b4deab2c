/*
 * Lays out the explanation in a panel of fixed width and sends clicks and keys to two callbacks.
 * Whether a settings button exists is decided once, in the constructor, and the key handling
 * relies on that choice later. Keys press the buttons instead of calling the callbacks, so both
 * ways run the same code.
 */
#include "app/settings/permission_view.hpp"

#include "app/settings/settings_parts.hpp"
#include "app/widgets/push_button.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace omrel {

// The callbacks are moved into members and may be empty; a click then does nothing. openSettings_
// starts as null and is set only in the branch that creates the button.
PermissionView::PermissionView(const Strings& strings, const QUrl& settingsPage, bool x11Session,
                               std::function<void()> onOpenSettings, std::function<void()> onClose,
                               QWidget* parent)
    : QWidget(parent), onOpenSettings_(std::move(onOpenSettings)), onClose_(std::move(onClose)),
      notNow_(new PushButton),
      hint_(new NoteLabel(strings[x11Session ? S::permissionRelaunch : S::needsX11Session],
                          Theme::TextStyle::body))
{
    // 460 for the content and 22 on each side make 504. With the width fixed, the texts wrap and
    // the panel grows in height alone.
    setFixedWidth(contentWidth + 2 * padding);
    // Holds the focus when the window opens, so that no button looks chosen until the user tabs
    // to one; Return and Escape reach it from anywhere inside.
    setFocusPolicy(Qt::ClickFocus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(14);

    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(0, 0, 0, 0);
    heading->setSpacing(12);
    heading->addWidget(new AppIconView(iconSide), 0, Qt::AlignVCenter);
    auto* title = new NoteLabel(strings[S::permissionTitle], Theme::TextStyle::title3);
    title->setFont(Theme::font(Theme::TextStyle::title3, QFont::DemiBold));
    heading->addWidget(title, 1, Qt::AlignVCenter);
    column->addLayout(heading);

    column->addWidget(new NoteLabel(strings[S::permissionBody], Theme::TextStyle::body));
    hint_->setColor(Theme::secondary(*this));
    column->addWidget(hint_);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    notNow_->setText(strings[S::notNow]);
    buttons->addWidget(notNow_);
    connect(notNow_, &QAbstractButton::clicked, this, [this] {
        if (onClose_)
            onClose_();
    });
    // One button is prominent in either case, and it is the one that Return presses. A change to
    // this condition therefore changes the keyboard's behaviour too.
    if (x11Session && !settingsPage.isEmpty()) {
        openSettings_ = new PushButton;
        openSettings_->setText(strings[S::openSystemSettings]);
        openSettings_->setKind(PushButton::Kind::prominent);
        buttons->addWidget(openSettings_);
        connect(openSettings_, &QAbstractButton::clicked, this, [this] {
            if (onOpenSettings_)
                onOpenSettings_();
        });
    } else {
        notNow_->setKind(PushButton::Kind::prominent);
    }
    column->addLayout(buttons);
}

QString PermissionView::hint() const
{
    return hint_->text();
}

void PermissionView::keyPressEvent(QKeyEvent* event)
{
    // Qt marks the Enter key of the keypad with KeypadModifier, so that bit is masked out;
    // otherwise this key would not count as plain. Ctrl+Return and the like go on to the base
    // class.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && event->key() == Qt::Key_Escape) {
        notNow_->click();
        return;
    }
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        (openSettings_ ? openSettings_ : notNow_)->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace omrel
