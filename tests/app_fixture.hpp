#pragma once

#include "app/shared/app_model.hpp"
#include "core/settings/store.hpp"
#include "platform/login_items.hpp"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A real application model over a data folder and a login-items folder of its own, and the
// moment its editors were opened.
class AppFixture : public ::testing::Test {
protected:
    QTemporaryDir temp;
    omrel::Store store{temp.path() + QStringLiteral("/data")};
    omrel::AppModel app{
        store, omrel::AppLanguage::en,
        std::make_unique<omrel::XdgAutostart>(temp.path() + QStringLiteral("/config"),
                                              QStringLiteral("/usr/bin/omrel"))};
    const QDateTime opened{QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC};
};
