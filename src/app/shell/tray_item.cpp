#include "app/shell/tray_item.hpp"

#include "app/shared/app_model.hpp"
#include "app/widgets/icons.hpp"
#include "app/widgets/menu_bar_icon.hpp"
#include "app/widgets/theme.hpp"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>

namespace omrel {

namespace {

using Command = TrayMenuEntry::Command;

QKeySequence ctrl(Qt::Key key)
{
    return QKeySequence(QKeyCombination(Qt::ControlModifier, key));
}

} // namespace

std::optional<QKeySequence> menuKeys(const Hotkey& hotkey)
{
    const std::optional<QString> name = Hotkey::keyName(hotkey.keyCode);
    if (!name || name->size() != 1)
        return std::nullopt;
    using M = Hotkey::Modifiers;
    Qt::KeyboardModifiers modifiers;
    if (hotkey.modifiers.contains(M::control))
        modifiers |= Qt::ControlModifier;
    if (hotkey.modifiers.contains(M::option))
        modifiers |= Qt::AltModifier;
    if (hotkey.modifiers.contains(M::shift))
        modifiers |= Qt::ShiftModifier;
    if (hotkey.modifiers.contains(M::command))
        modifiers |= Qt::MetaModifier;
    // Qt's codes of letters, digits and ASCII punctuation are their (upper-case) characters.
    const auto key = static_cast<Qt::Key>(name->at(0).toUpper().unicode());
    return QKeySequence(QKeyCombination(modifiers, key));
}

QString shortcutText(const QKeySequence& keys)
{
    if (keys.isEmpty())
        return {};
    const QKeyCombination combination = keys[0];
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    QStringList parts;
    if (modifiers & Qt::ControlModifier)
        parts << QStringLiteral("Ctrl");
    if (modifiers & Qt::AltModifier)
        parts << QStringLiteral("Alt");
    if (modifiers & Qt::ShiftModifier)
        parts << QStringLiteral("Shift");
    if (modifiers & Qt::MetaModifier)
        parts << QStringLiteral("Super");
    parts << QKeySequence(combination.key()).toString(QKeySequence::NativeText);
    return parts.join(u'+');
}

std::vector<TrayMenuEntry> trayMenuEntries(const Strings& strings, const HotkeySet& hotkeys)
{
    std::vector<TrayMenuEntry> entries;
    // A capture item's fallback is no keys at all; the others fall back to their Ctrl keys.
    const auto add = [&](S text, Command command, std::optional<HotkeyAction> action,
                         const QKeySequence& fallback, const QString& symbol) {
        QKeySequence keys = fallback;
        if (action) {
            if (const auto hotkey = hotkeys[*action])
                keys = menuKeys(*hotkey).value_or(fallback);
        }
        entries.push_back({command, strings[text], keys, symbol});
    };
    const auto separator = [&] { entries.push_back({}); };

    add(S::captureArea, Command::captureArea, HotkeyAction::area, {},
        QStringLiteral("rectangle.dashed"));
    add(S::captureWindow, Command::captureWindow, HotkeyAction::window, {},
        QStringLiteral("macwindow"));
    add(S::captureFullScreen, Command::captureFullScreen, HotkeyAction::fullScreen, {},
        QStringLiteral("display"));
    add(S::captureText, Command::captureText, HotkeyAction::text, {},
        QStringLiteral("text.viewfinder"));
    separator();
    add(S::openImage, Command::openImage, {}, ctrl(Qt::Key_O), QStringLiteral("photo"));
    add(S::newFromClipboard, Command::pasteImage, {}, ctrl(Qt::Key_N),
        QStringLiteral("doc.on.clipboard"));
    separator();
    add(S::settings, Command::showSettings, {}, ctrl(Qt::Key_Comma), {});
    add(S::aboutOmrel, Command::showAbout, {}, {}, {});
    separator();
    add(S::quit, Command::quit, {}, ctrl(Qt::Key_Q), {});
    return entries;
}

TrayItem::TrayItem(AppModel& model, ShellActions actions, QObject* parent)
    : QObject(parent), model_(&model), actions_(std::move(actions)),
      menu_(std::make_unique<QMenu>()), tray_(new QSystemTrayIcon(this))
{
    const Strings& strings = model.strings();
    menu_->setTitle(strings[S::appName]);
    menu_->setAccessibleName(strings[S::menuBarA11y]);
    // The desktop switching between light and dark changes the palette of every window, this
    // menu's included. The filter sits on the application because the little window the tray
    // embeds is made anew, outside our reach, whenever a tray appears.
    qApp->installEventFilter(this);
    tray_->setToolTip(strings[S::appName]);
    tray_->setContextMenu(menu_.get());
    updateIcon();
    rebuildMenu();

    connect(menu_.get(), &QMenu::aboutToShow, this, &TrayItem::rebuildMenu);
    // Also on every change, for trays that show the menu themselves from what it last held.
    connect(&model, &AppModel::settingsChanged, this, &TrayItem::rebuildMenu);
    // A click on the icon opens the menu, as a right click does.
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason why) {
                if (why == QSystemTrayIcon::Trigger && !menu_->isVisible())
                    menu_->popup(QCursor::pos());
            });
}

TrayItem::~TrayItem()
{
    // The icon refers to the menu, and the menu to this: both go while this is whole.
    delete tray_;
    menu_.reset();
}

bool TrayItem::isAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayItem::show()
{
    // The window the icon is embedded with is named as it shows (eventFilter).
    tray_->show();
}

void TrayItem::nameIconWindow(QObject* object) const
{
    // The tray embeds a small window of Qt's own; screen readers read its name. Qt makes it
    // again each time a tray appears (a panel restarting), without the name.
    if (model_ && object->isWidgetType() && object->inherits("QSystemTrayIconSys"))
        static_cast<QWidget*>(object)->setAccessibleName(model_->strings()[S::menuBarA11y]);
}

void TrayItem::rebuildMenu()
{
    if (!model_)
        return;
    QMenu& menu = *menu_;
    menu.clear();
    const Icons::Tint tint{Theme::primary(menu), Theme::faded(Theme::primary(menu), 0.35),
                           Theme::onAccent(menu)};
    // A menu that Qt draws itself shows the keys as the rest of the program writes them; a tray
    // that draws the menu from its exported form writes the keys its own way.
    const bool drawnByQt = menu.platformMenu() == nullptr;
    for (const TrayMenuEntry& entry :
         trayMenuEntries(model_->strings(), model_->settings().hotkeys)) {
        if (!entry.command) {
            menu.addSeparator();
            continue;
        }
        QString text = entry.text;
        text.replace(u'&', QStringLiteral("&&"));
        if (drawnByQt && !entry.keys.isEmpty())
            text += u'\t' + shortcutText(entry.keys);
        QAction* action = menu.addAction(text);
        action->setShortcut(entry.keys);
        action->setShortcutVisibleInContextMenu(true);
        if (!entry.symbol.isEmpty())
            action->setIcon(Icons::icon(entry.symbol, tint));
        const Command command = *entry.command;
        connect(action, &QAction::triggered, this, [this, command] { run(command); });
    }
}

bool TrayItem::eventFilter(QObject* watched, QEvent* event)
{
    const bool paletteChanged =
        event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange;
    if (watched == menu_.get() && paletteChanged) {
        updateIcon();
        rebuildMenu();
    }
    if (event->type() == QEvent::Show)
        nameIconWindow(watched);
    return QObject::eventFilter(watched, event);
}

void TrayItem::updateIcon()
{
    tray_->setIcon(MenuBarIcon::icon(MenuBarIcon::panelFor(QApplication::palette())));
}

void TrayItem::run(Command command) const
{
    const std::function<void()>* action = nullptr;
    switch (command) {
    case Command::captureArea: action = &actions_.captureArea; break;
    case Command::captureWindow: action = &actions_.captureWindow; break;
    case Command::captureFullScreen: action = &actions_.captureFullScreen; break;
    case Command::captureText: action = &actions_.captureText; break;
    case Command::openImage: action = &actions_.openImage; break;
    case Command::pasteImage: action = &actions_.pasteImage; break;
    case Command::showSettings: action = &actions_.showSettings; break;
    case Command::showAbout: action = &actions_.showAbout; break;
    case Command::quit: action = &actions_.quit; break;
    }
    if (action && *action)
        (*action)();
}

} // namespace omrel
