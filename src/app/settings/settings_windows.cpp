/*
 * Puts the settings view and the permission view into top-level windows that fit their content,
 * and brings them to the front. placed_ makes the centring happen once per window, so later calls
 * leave it where the user has moved it.
 */
#include "app/settings/settings_windows.hpp"

#include "app/settings/permission_view.hpp"
#include "app/shared/app_model.hpp"
#include "app/widgets/box_layouts.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace omrel {

namespace {

constexpr Qt::WindowFlags fixedWindow =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// A window as large as its content wants, never more or less.
void hold(QWidget& window, QWidget* content)
{
    auto* layout = Box::column(&window, 0);
    // Ties the window to the layout's size hint, so it resizes by itself when a page inside is
    // shown or hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(content);
}

void bringForward(QWidget& window, bool& placed)
{
    if (!placed) {
        // Before the first show the window does not have its final size yet; centring would use
        // the wrong width and height.
        window.layout()->activate();
        // Null when the pointer is on no known screen, hence the fallback to the primary one.
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
        }
        placed = true;
    }
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

SettingsWindow::SettingsWindow(AppModel& model, SettingsServices services, SettingsTab tab,
                               QWidget* parent)
    : QWidget(parent, fixedWindow), view_(new SettingsView(model, std::move(services), tab))
{
    setWindowTitle(model.strings()[S::settingsTitle]);
    hold(*this, view_);
    view_->setFocus();
}

void SettingsWindow::showTab(SettingsTab tab)
{
    // Goes first: the view switches its page before this returns, so the first centring measures
    // the new page.
    SettingsTabNotice::post(QVariant::fromValue(tab));
    bringForward(*this, placed_);
}

PermissionWindow::PermissionWindow(const Strings& strings, const QUrl& settingsPage,
                                   bool x11Session, std::function<void()> onOpenSettings,
                                   std::function<void()> onClose, QWidget* parent)
    : QWidget(parent, fixedWindow),
      view_(new PermissionView(strings, settingsPage, x11Session, std::move(onOpenSettings),
                               std::move(onClose)))
{
    setWindowTitle(strings[S::permissionTitle]);
    hold(*this, view_);
    view_->setFocus();
}

void PermissionWindow::present()
{
    bringForward(*this, placed_);
}

} // namespace omrel
