/*
 * Builds the About tab once, in the constructor: the icon on the left and a column of texts and
 * links beside it. Nothing is refreshed later. The links open nothing themselves but pass an
 * address to the openUrl callback in the services, which the widget keeps for as long as it lives.
 */
#include "app/settings/about_settings.hpp"

#include "app/settings/settings_parts.hpp"
#include "core/settings/strings.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace omrel {

// The services are moved into the member first, so the body has to read services_, not the
// parameter. Labels and links are made without a parent; the layouts give them this widget as
// parent, which then owns them.
AboutSettings::AboutSettings(const Strings& strings, SettingsServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(16);
    row->addWidget(new AppIconView(iconSide), 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* name = new QLabel(strings[S::appName]);
    name->setTextFormat(Qt::PlainText);
    name->setFont(Theme::font(Theme::TextStyle::title2, QFont::DemiBold));
    column->addWidget(name);

    auto* version = new NoteLabel(strings.format(S::version, versionText(services_.build)),
                                  Theme::TextStyle::body);
    version->setColor(Theme::secondary(*this));
    // The member is a plain QLabel pointer, so setColor, which belongs to NoteLabel, is called
    // through the local one.
    version_ = version;
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(version_);

    column->addWidget(new NoteLabel(strings[S::aboutBlurb], Theme::TextStyle::body));

    auto* links = new QHBoxLayout;
    links->setContentsMargins(0, 0, 0, 0);
    links->setSpacing(16);
    website_ = new LinkButton(strings[S::website]);
    support_ = new LinkButton(strings[S::support]);
    website_->setToolTip(Links::website().toString());
    support_->setToolTip(Links::supportEmail());
    links->addWidget(website_, 0, Qt::AlignVCenter);
    links->addWidget(support_, 0, Qt::AlignVCenter);
    // The callback is tested at each click, since calling an empty std::function throws.
    connect(website_, &QAbstractButton::clicked, this, [this] {
        if (services_.openUrl)
            services_.openUrl(Links::website());
    });
    connect(support_, &QAbstractButton::clicked, this, [this] {
        if (services_.openUrl)
            services_.openUrl(Links::support());
    });
    if (services_.agreement) {
        agreement_ = new LinkButton(strings[S::eula]);
        links->addWidget(agreement_, 0, Qt::AlignVCenter);
        connect(agreement_, &QAbstractButton::clicked, this, [this] {
            if (services_.openUrl && services_.agreement)
                services_.openUrl(QUrl::fromLocalFile(*services_.agreement));
        });
    }
    links->addStretch(1);
    column->addLayout(links);

    auto* copyright = new NoteLabel(strings[S::copyright], Theme::TextStyle::caption);
    copyright->setColor(Theme::secondary(*this));
    column->addSpacing(6);
    column->addWidget(copyright);

    row->addLayout(column, 1);
}

} // namespace omrel
