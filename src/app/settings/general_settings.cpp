/*
 * Connects the General tab's controls to the application model and the desktop services. A toggled
 * switch writes to the model, and the model's signals bring its state back to the switch, so what
 * is shown follows the model and not the last click. The screen permission has no such signal here
 * and is read again when the tab appears. SymbolLabel, which shows that permission, measures and
 * paints its own wrapping text.
 */
#include "app/settings/general_settings.hpp"

#include "app/settings/settings_parts.hpp"
#include "app/shared/app_model.hpp"
#include "app/widgets/box_layouts.hpp"
#include "app/widgets/icons.hpp"
#include "app/widgets/push_button.hpp"
#include "app/widgets/toggle_switch.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QShowEvent>

namespace omrel {

namespace {

// The size methods, textWidth and paintEvent all build on these two, so the text starts 15 + 5 =
// 20 pixels from the left in measuring and in painting.
constexpr int symbolSide = 15;
constexpr int symbolGap = 5;

// A lightness of exactly 0.5 counts as dark. The two colours below use this to take a brighter
// shade on a dark background and a deeper one on a light background.
bool onDark(const QWidget& widget)
{
    return Theme::windowBackground(widget).lightnessF() <= 0.5;
}

QColor grantedColor(const QWidget& widget)
{
    return onDark(widget) ? QColor(48, 209, 88) : QColor(30, 150, 60);
}

QColor missingColor(const QWidget& widget)
{
    return onDark(widget) ? QColor(255, 159, 10) : QColor(214, 110, 0);
}

} // namespace

// The model is used directly here, but the handlers go through model_, a QPointer that turns null
// if the model is destroyed before this widget. The widgets created without a parent get one from
// the layouts.
GeneralSettings::GeneralSettings(AppModel& model, SettingsServices services, QWidget* parent)
    : QWidget(parent), model_(&model), services_(std::move(services)),
      permissionState_(new SymbolLabel), openSettings_(new PushButton)
{
    const Strings& strings = model.strings();
    auto* launchRow = new SwitchRow(strings[S::launchAtLogin]);
    launchAtLogin_ = launchRow->toggle();
    auto* soundRow = new SwitchRow(strings[S::playSound]);
    playSound_ = soundRow->toggle();
    approvalNote_ = new NoteLabel(strings[S::launchAtLoginApproval], Theme::TextStyle::callout);
    approvalNote_->setColor(Theme::secondary(*this));
    launchErrorLabel_ = new NoteLabel(QString(), Theme::TextStyle::callout);
    launchErrorLabel_->setColor(Theme::error(*this));
    openSettings_->setText(strings[S::openSystemSettings]);
    auto* privacy = new NoteLabel(strings[S::privacyNote], Theme::TextStyle::callout);
    privacy->setColor(Theme::secondary(*this));

    auto* permissionRow = new QWidget;
    auto* permissionLayout = Box::row(permissionRow, 8);
    permissionLayout->addWidget(permissionState_, 0, Qt::AlignVCenter);
    permissionLayout->addWidget(openSettings_, 0, Qt::AlignVCenter);
    permissionLayout->addStretch(1);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    // The form is a short-lived helper that fills the grid; the grid itself belongs to this
    // widget. Rows with an empty title use just the second column.
    SettingsForm form(grid);
    // The notes belong to the switch above them and start where its title does.
    approvalNote_->setContentsMargins(launchRow->titleIndent(), 0, 0, 0);
    launchErrorLabel_->setContentsMargins(launchRow->titleIndent(), 0, 0, 0);
    form.addRow(QString(), launchRow, 0);
    form.addRow(QString(), approvalNote_, 0);
    form.addRow(QString(), launchErrorLabel_, 0);
    form.addRow(QString(), soundRow, 0);
    form.addRow(strings[S::screenPermission], permissionRow, 24);
    form.addRow(QString(), privacy, 0);

    connect(launchAtLogin_, &QAbstractButton::toggled, this, &GeneralSettings::setLaunchAtLogin);
    connect(playSound_, &QAbstractButton::toggled, this, [this](bool on) {
        if (model_)
            model_->update([on](AppSettings& settings) { settings.playSound = on; });
    });
    connect(openSettings_, &QAbstractButton::clicked, this, [this] {
        if (services_.openUrl)
            services_.openUrl(services_.screenRecordingSettings);
    });
    connect(&model, &AppModel::loginItemChanged, this, &GeneralSettings::refreshLoginItem);
    // The captured reference cannot dangle in this handler: the model is also the sender, so the
    // connection ends with it.
    connect(&model, &AppModel::settingsChanged, this,
            [this, &model] { playSound_->showOn(model.settings().playSound); });

    // The signals report later changes only, so the first state is read by hand.
    playSound_->showOn(model.settings().playSound);
    refreshLoginItem();
    refreshPermission();
}

void GeneralSettings::setLaunchAtLogin(bool on)
{
    if (!model_)
        return;
    // The result replaces the earlier message, so an empty one clears it. A refresh triggered by
    // the model during this call still sees the old launchError_, which is why another has to
    // follow.
    launchError_ = model_->setLaunchAtLogin(on);
    // The model announced the change already; this shows the message that came back.
    refreshLoginItem();
}

void GeneralSettings::refreshLoginItem()
{
    if (!model_)
        return;
    const auto status = model_->loginItemStatus();
    // A login item that waits for approval is shown as on, with the note below it visible. After a
    // failed change the switch goes back to whatever status the model reports.
    launchAtLogin_->showOn(status == LoginItems::Status::enabled ||
                           status == LoginItems::Status::requiresApproval);
    approvalNote_->setVisible(status == LoginItems::Status::requiresApproval);
    launchErrorLabel_->setText(launchError_.value_or(QString()));
    launchErrorLabel_->setVisible(launchError_.has_value());
}

// allowed_ is updated before the model is tested, so allowed() is current even when the model is
// gone and the texts cannot be looked up. A missing permission service counts as not allowed and
// as no X11 session.
void GeneralSettings::refreshPermission()
{
    allowed_ = services_.permission && services_.permission->isGranted();
    if (!model_)
        return;
    const Strings& strings = model_->strings();
    // Without an X11 session there is nothing to allow, and so nothing to open.
    const bool x11 = services_.permission && services_.permission->hasX11Session();
    if (allowed_)
        permissionState_->setContent(QStringLiteral("checkmark.circle.fill"),
                                     strings[S::permissionGranted], grantedColor(*this));
    else
        permissionState_->setContent(QStringLiteral("exclamationmark.circle"),
                                     strings[x11 ? S::permissionMissing : S::needsX11Session],
                                     missingColor(*this));
    // All three conditions are needed. With X11 but an empty settings address, for example, the
    // warning is shown without a button.
    openSettings_->setVisible(!allowed_ && x11 && !services_.screenRecordingSettings.isEmpty());
}

// Spontaneous show events come from the window system, for example when a minimised window is
// restored, and cause no refresh.
void GeneralSettings::showEvent(QShowEvent* event)
{
    // The tab appears: the window opens on it or the user switches to it. The login item may
    // have been changed in the desktop's own settings meanwhile.
    if (!event->spontaneous()) {
        refreshPermission();
        refreshLoginItem();
    }
    QWidget::showEvent(event);
}

SymbolLabel::SymbolLabel(QWidget* parent) : QWidget(parent)
{
    // As wide as its text on one line where there is room; narrower, the text wraps.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The fixed height alone would come from sizeHint, which is one line; with this flag the
    // layout asks heightForWidth and makes room for wrapped lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SymbolLabel::setContent(const QString& symbol, const QString& text, const QColor& color)
{
    symbol_ = symbol;
    text_ = text;
    color_ = color;
    setAccessibleName(text);
    // The size hints depend on the text, so the layout has to ask again. The repaint is requested
    // separately because a change of colour or symbol may leave the size as it was.
    updateGeometry();
    update();
}

QSize SymbolLabel::sizeHint() const
{
    const QFontMetrics metrics(Theme::font(Theme::TextStyle::body));
    // With a text 100 wide and 17 high this gives 15 + 5 + 100 + 1 = 121 by 17. textWidth(121) is
    // then 101, one pixel more than the text needs, so it stays on one line.
    return {symbolSide + symbolGap + metrics.horizontalAdvance(text_) + 1,
            std::max(symbolSide, metrics.height())};
}

QSize SymbolLabel::minimumSizeHint() const
{
    // The longest word still fits.
    const QFontMetrics metrics(Theme::font(Theme::TextStyle::body));
    // Stays 0 for an empty text, which leaves a minimum width of 21.
    int word = 0;
    for (const QString& piece : text_.split(u' ', Qt::SkipEmptyParts))
        word = std::max(word, metrics.horizontalAdvance(piece));
    return {symbolSide + symbolGap + word + 1, std::max(symbolSide, metrics.height())};
}

bool SymbolLabel::hasHeightForWidth() const
{
    return true;
}

int SymbolLabel::heightForWidth(int width) const
{
    const QFontMetrics metrics(Theme::font(Theme::TextStyle::body));
    // The height of 100000 stands for no limit, so the result is that of the fully wrapped text. A
    // width of 20 or less would leave no room for text, so at least 1 is used. The wrap flag has
    // to match the one in paintEvent, or the painted lines would not fit the height.
    const QRect text = metrics.boundingRect(QRect(0, 0, std::max(1, textWidth(width)), 100000),
                                            Qt::AlignLeft | Qt::TextWordWrap, text_);
    return std::max(symbolSide, std::max(text.height(), metrics.height()));
}

// Can be zero or negative for a narrow widget; heightForWidth guards against that.
int SymbolLabel::textWidth(int width)
{
    return width - symbolSide - symbolGap;
}

void SymbolLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFont font = Theme::font(Theme::TextStyle::body);
    // The symbol stands beside the first line.
    const double firstLine = std::min<double>(height(), QFontMetrics(font).height());
    Icons::paint(painter, symbol_,
                 QRectF(0, (std::max<double>(firstLine, symbolSide) - symbolSide) / 2.0, symbolSide,
                        symbolSide),
                 color_);
    painter.setFont(font);
    painter.setPen(color_);
    painter.drawText(QRectF(symbolSide + symbolGap, 0, textWidth(width()), height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text_);
}

} // namespace omrel
