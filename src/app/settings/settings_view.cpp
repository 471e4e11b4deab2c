/*
 * Builds the settings content and keeps the tab row, the visible page and tab_ in step. Clicks on
 * the tab row and notices from SettingsTabNotice both end in setTab, which emits tabChanged once
 * the new page is shown. Pages are hidden on a switch, not rebuilt. The painted panel takes its
 * upper edge from the tab row's geometry, so it follows the layout.
 */
#include "app/settings/settings_view.hpp"

#include "app/settings/about_settings.hpp"
#include "app/settings/general_settings.hpp"
#include "app/settings/shortcut_settings.hpp"
#include "app/shared/app_model.hpp"
#include "app/widgets/segmented_picker.hpp"
#include "app/widgets/theme.hpp"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <array>

namespace omrel {

namespace {

// Turns a segment's index into its tab. The order has to match the enum's values, since the way
// back is a plain cast to int, and the order of the titles and symbols given to the tab row.
constexpr std::array allTabs{SettingsTab::general, SettingsTab::shortcuts, SettingsTab::about};

// Between the panel's edge and the page inside it.
constexpr int panelInset = 8;
constexpr double panelRadius = 8;

} // namespace

SettingsTabNotice::SettingsTabNotice(QObject* parent) : QObject(parent)
{
    setObjectName(name);
}

SettingsTabNotice& SettingsTabNotice::center()
{
    // The pointer turns null when the application object deletes the notice, so a later
    // application object in the same process gets a new one.
    static QPointer<SettingsTabNotice> instance;
    if (!instance)
        instance = new SettingsTabNotice(QCoreApplication::instance());
    return *instance;
}

void SettingsTabNotice::post(const QVariant& object)
{
    emit center().posted(object);
}

// general_ gets services before about_ moves from it. Members are initialised in the order of
// their declaration, so about_ has to stay declared after general_.
SettingsView::SettingsView(AppModel& model, SettingsServices services, SettingsTab tab,
                           QWidget* parent)
    : QWidget(parent), tab_(tab), tabBar_(new SegmentedPicker),
      general_(new GeneralSettings(model, services)), shortcuts_(new ShortcutSettings(model)),
      about_(new AboutSettings(model.strings(), std::move(services)))
{
    setFixedWidth(tabViewWidth + 2 * padding);
    // Takes the focus when the window opens (see SettingsWindow), so that the tab row does not
    // start out ringed as if the user had tabbed to it.
    setFocusPolicy(Qt::ClickFocus);
    const Strings& strings = model.strings();
    tabBar_->setSegments({strings[S::general], strings[S::shortcuts], strings[S::about]});
    tabBar_->setSymbols(
        {QStringLiteral("gearshape"), QStringLiteral("keyboard"), QStringLiteral("info.circle")});
    tabBar_->setAccessibleName(strings[S::settingsTitle]);

    auto* column = new QVBoxLayout(this);
    // The tab row sits across the panel's upper edge; the page starts below it.
    const int halfBar = tabBar_->sizeHint().height() / 2;
    column->setContentsMargins(padding + panelInset, padding, padding + panelInset,
                               padding + panelInset);
    // With a tab row 28 high, halfBar is 14 and the page starts 22 below the row.
    column->setSpacing(halfBar + panelInset);
    column->addWidget(tabBar_, 0, Qt::AlignHCenter);
    for (QWidget* page : {static_cast<QWidget*>(general_), static_cast<QWidget*>(shortcuts_),
                          static_cast<QWidget*>(about_)}) {
        column->addWidget(page);
        // The layout gives a hidden page neither room nor spacing, so the view is only as high as
        // the visible one.
        page->setVisible(false);
    }

    connect(tabBar_, &SegmentedPicker::picked, this,
            [this](int index) { setTab(allTabs[static_cast<std::size_t>(index)]); });
    connect(&SettingsTabNotice::center(), &SettingsTabNotice::posted, this,
            [this](const QVariant& object) {
                // Without the type check, value() could turn another type into a converted or
                // default tab, and the default is general.
                if (object.metaType() == QMetaType::fromType<SettingsTab>())
                    setTab(object.value<SettingsTab>());
            });

    // Done by hand, because tab_ already holds this tab and setTab would return early.
    tabBar_->showCurrent(static_cast<int>(tab));
    general_->setVisible(tab == SettingsTab::general);
    shortcuts_->setVisible(tab == SettingsTab::shortcuts);
    about_->setVisible(tab == SettingsTab::about);
}

void SettingsView::setTab(SettingsTab tab)
{
    // A number cast to the enum from outside its range would otherwise leave no page visible.
    if (tab != SettingsTab::general && tab != SettingsTab::shortcuts && tab != SettingsTab::about)
        return;
    if (tab == tab_)
        return;
    tab_ = tab;
    tabBar_->showCurrent(static_cast<int>(tab));
    // Hide before show, so that a recorder on the page being left stops before anything else.
    for (QWidget* page : {static_cast<QWidget*>(general_), static_cast<QWidget*>(shortcuts_),
                          static_cast<QWidget*>(about_)}) {
        // isVisibleTo ignores whether the window itself is shown, so switching also works while it
        // is closed.
        if (page->isVisibleTo(this))
            page->setVisible(false);
    }
    switch (tab) {
    case SettingsTab::general: general_->setVisible(true); break;
    case SettingsTab::shortcuts: shortcuts_->setVisible(true); break;
    case SettingsTab::about: about_->setVisible(true); break;
    }
    emit tabChanged(tab);
}

QRectF SettingsView::panelRect() const
{
    const QRect bar = tabBar_->geometry();
    // Half a point puts the one-point outline on whole pixels: a row at y 16 and 28 high has its
    // centre at 29, so the edge runs at 29.5.
    const double top = bar.center().y() + 0.5;
    return QRectF(padding, top, width() - 2 * padding, height() - padding - top)
        .adjusted(0.5, 0, -0.5, -0.5);
}

void SettingsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The tab row's track is translucent: keep the panel's edge out from under it.
    QPainterPath keep;
    keep.addRect(rect());
    QPainterPath bar;
    bar.addRoundedRect(QRectF(tabBar_->geometry()), 6, 6);
    painter.setClipPath(keep.subtracted(bar));
    QPainterPath panel;
    panel.addRoundedRect(panelRect(), panelRadius, panelRadius);
    const QColor primary = Theme::primary(*this);
    painter.fillPath(panel, Theme::faded(primary, 0.035));
    painter.strokePath(panel, QPen(Theme::faded(primary, 0.12), 1));
}

} // namespace omrel
