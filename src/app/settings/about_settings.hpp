#pragma once

#include "app/settings/settings_services.hpp"

#include <QWidget>

class QLabel;

namespace omrel {

class LinkButton;
struct Strings;

// The About tab: the icon, the name, the version, what the program does, where to find its
// makers and the copyright line.
class AboutSettings final : public QWidget {
    Q_OBJECT

public:
    static constexpr int iconSide = 64;

    AboutSettings(const Strings& strings, SettingsServices services, QWidget* parent = nullptr);

    QLabel* versionLabel() const { return version_; }
    LinkButton* websiteLink() const { return website_; }
    LinkButton* supportLink() const { return support_; }
    // None unless an end-user agreement is installed with the program.
    LinkButton* agreementButton() const { return agreement_; }

private:
    SettingsServices services_;
    QLabel* version_;
    LinkButton* website_;
    LinkButton* support_;
    LinkButton* agreement_ = nullptr;
};

} // namespace omrel
