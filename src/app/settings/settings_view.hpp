#pragma once

#include "app/settings/settings_services.hpp"

#include <QMetaType>
#include <QObject>
#include <QVariant>
#include <QWidget>

namespace omrel {

class AboutSettings;
class AppModel;
class GeneralSettings;
class SegmentedPicker;
class ShortcutSettings;

// The tabs of the settings window, in their order.
enum class SettingsTab { general, shortcuts, about };

// The in-process notice "OmrelSettingsSelectTab": whoever posts a tab switches every open
// settings window to it. What it carries is checked by the listeners, so anything that is not
// a SettingsTab is ignored.
class SettingsTabNotice final : public QObject {
    Q_OBJECT

public:
    static inline const QString name = QStringLiteral("OmrelSettingsSelectTab");

    // Made on first use and owned by the application object. Main thread only.
    static SettingsTabNotice& center();
    // Delivered at once, before this returns.
    static void post(const QVariant& object);

signals:
    void posted(const QVariant& object);

private:
    explicit SettingsTabNotice(QObject* parent);
};

// The settings window's content: a row of tabs over a panel with the current tab's page.
// It is as high as that page wants at its fixed width, so the window follows the tab.
class SettingsView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int tabViewWidth = 500;
    static constexpr int padding = 16;

    SettingsView(AppModel& model, SettingsServices services, SettingsTab tab,
                 QWidget* parent = nullptr);

    SettingsTab tab() const { return tab_; }
    void setTab(SettingsTab tab);

    SegmentedPicker* tabBar() const { return tabBar_; }
    GeneralSettings* general() const { return general_; }
    ShortcutSettings* shortcuts() const { return shortcuts_; }
    AboutSettings* about() const { return about_; }

signals:
    void tabChanged(SettingsTab tab);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF panelRect() const;

    SettingsTab tab_;
    SegmentedPicker* tabBar_;
    GeneralSettings* general_;
    ShortcutSettings* shortcuts_;
    AboutSettings* about_;
};

} // namespace omrel

Q_DECLARE_METATYPE(omrel::SettingsTab)
