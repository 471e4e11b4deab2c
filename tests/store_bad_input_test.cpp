/*
 * Damages one good settings file in several hundred ways and checks how a store in a temporary
 * directory copes with each. The generator swaps values for raw tokens, cuts the text short and
 * plants stray bytes. The test writes each result as the settings file, loads it and compares the
 * outcome with what Qt's JSON parser makes of the same bytes. It then saves what was loaded, reads
 * it back, and looks for the kept copy of a file that was no JSON object.
 */
#include "core/settings/store.hpp"
#include "store_fixture.hpp"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace omrel;
using omrel::test::customSettings;
using omrel::test::readFile;

namespace {

// Holds no character that JSON escapes, so it stands in the serialised text exactly as written and
// can be replaced there.
const QString marker = QStringLiteral("@@RAW@@");

// Rebuilds the objects along the path and returns the new root. A step that is absent or no object
// becomes an empty object, so a path such as style, background, gradient, _0 can be set whether or
// not it exists.
QJsonValue setAt(const QJsonValue& root, QStringList path, const QJsonValue& value)
{
    if (path.isEmpty())
        return value;
    QJsonObject object = root.toObject();
    const QString key = path.takeFirst();
    object.insert(key, setAt(object.value(key), path, value));
    return object;
}

// Mangled settings files made from one good file.
std::vector<QByteArray> mangledFiles(const QJsonObject& base)
{
    const QByteArray good = QJsonDocument(base).toJson();
    std::vector<QByteArray> files;

    // A raw token in place of one value, at the top and inside nested objects.
    const QByteArray deep600 = QByteArray(600, '[') + QByteArray(600, ']');
    // Qt's JSON parser gives up at 1024 nested levels, so 600 brackets can still parse while 2000
    // fail the whole file.
    const QByteArray deep2000 = QByteArray(2000, '[') + QByteArray(2000, ']');
    QByteArray deepObject = "1";
    for (int i = 0; i < 300; ++i)
        deepObject = "{\"a\":" + deepObject + "}";
    // Kept as raw text because a QJsonValue could not produce some of them, such as 1e999, which
    // overflows a double, or the byte FF, which is not UTF-8.
    const QByteArray tokens[] = {"null",
                                 "0",
                                 "-1",
                                 "2",
                                 "0.5",
                                 "-0",
                                 "1e308",
                                 "-1e308",
                                 "1e999",
                                 "1e-999",
                                 "4.9e-324",
                                 "18446744073709551616",
                                 "9007199254740993",
                                 "\"2\"",
                                 "\"\"",
                                 "\"\\u0000\"",
                                 "\"\\ud800\"",
                                 "\"\xFF\"",
                                 "true",
                                 "false",
                                 "[]",
                                 "{}",
                                 "[1,{\"r\":1}]",
                                 "{\"_0\":{}}",
                                 deep600,
                                 deep2000,
                                 deepObject};
    QList<QStringList> paths;
    for (const QString& key : base.keys())
        paths << QStringList{key};
    paths << QStringList{"style", "padding"} << QStringList{"style", "background"}
          << QStringList{"style", "background", "gradient", "angle"}
          << QStringList{"style", "background", "gradient", "_0"}
          << QStringList{"style", "sizePreset"} << QStringList{"annotationColor", "r"}
          << QStringList{"hotkeys", "area", "keyCode"} << QStringList{"hotkeys", "window"};
    for (const QStringList& path : paths) {
        const QByteArray text = QJsonDocument(setAt(base, path, marker).toObject()).toJson();
        for (const QByteArray& token : tokens) {
            QByteArray file = text;
            // The quotes are replaced along with the marker, so the token stands bare: null, not
            // "null".
            files.push_back(file.replace("\"" + marker.toUtf8() + "\"", token));
        }
    }

    // Truncations.
    for (qsizetype length = 0; length < good.size(); length += good.size() / 40 + 1)
        files.push_back(good.left(length));

    // Flipped bytes and invalid UTF-8, placed at random.
    std::mt19937 random(7);
    std::uniform_int_distribution<qsizetype> position(0, good.size() - 1);
    std::uniform_int_distribution<int> byte(1, 255);
    // A byte that never occurs in UTF-8, a lead byte cut from its continuation, an encoded
    // surrogate, a code point above U+10FFFF and a lone continuation byte.
    const QByteArray invalid[] = {"\xFF", "\xC3", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80"};
    for (int i = 0; i < 40; ++i) {
        QByteArray file = good;
        file[position(random)] = char(file[position(random)] ^ byte(random));
        files.push_back(file);
    }
    for (int i = 0; i < 20; ++i) {
        QByteArray file = good;
        files.push_back(file.insert(position(random), invalid[i % std::size(invalid)]));
    }
    return files;
}

} // namespace

// The loader is never derailed: a key that still reads keeps its value, whatever happened to
// the rest of the file, and what it gives can always be saved and read back.
TEST(StoreBadInputTest, MangledFiles)
{
    QTemporaryDir temp;
    const Store store(temp.path());
    const QString unreadable = temp.path() + u'/' + Store::unreadableFileName;
    const QJsonObject base = toJson(customSettings()).toObject();
    const QJsonObject baseStyle = base.value("style").toObject();

    const auto files = mangledFiles(base);
    ASSERT_GT(files.size(), 300u);
    int keysChecked = 0;
    int wholeFailures = 0;
    for (const QByteArray& bytes : files) {
        SCOPED_TRACE(bytes.left(400).toStdString());
        // The store gives a second kept copy another name, so a leftover from the last round would
        // hide this round's copy.
        QFile::remove(unreadable);
        {
            QFile file(store.settingsFile());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        }

        const AppSettings loaded = store.loadSettings();
        const QJsonObject loadedJson = toJson(loaded).toObject();
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        if (document.isObject()) {
            const QJsonObject object = document.object();
            for (const QString& key : base.keys()) {
                // A key that is absent or damaged gives another value here and is skipped, so only
                // surviving keys make a demand on the loader.
                if (object.value(key) == base.value(key)) {
                    EXPECT_EQ(loadedJson.value(key), base.value(key)) << key.toStdString();
                    ++keysChecked;
                }
            }
            const QJsonObject style = object.value("style").toObject();
            // The style is checked field by field, because damage to one field makes the whole
            // object differ and the loop above skips it.
            for (const QString& key : baseStyle.keys()) {
                if (style.value(key) == baseStyle.value(key)) {
                    EXPECT_EQ(loadedJson.value("style").toObject().value(key), baseStyle.value(key))
                        << "style." << key.toStdString();
                    ++keysChecked;
                }
            }
        } else {
            EXPECT_EQ(loaded, AppSettings{});
            ++wholeFailures;
        }

        const auto saved = store.save(loaded);
        ASSERT_TRUE(saved) << saved.error().description.toStdString();
        QJsonParseError error;
        const QJsonDocument written =
            QJsonDocument::fromJson(readFile(store.settingsFile()), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        EXPECT_TRUE(written.isObject());
        EXPECT_EQ(store.loadSettings(), loaded);
        if (!document.isObject() && !bytes.isEmpty()) {
            EXPECT_EQ(readFile(unreadable), bytes);
        }
    }
    // The checks above ran on many keys, and the whole-file path was taken too.
    EXPECT_GT(keysChecked, 3000);
    EXPECT_GT(wholeFailures, 50);
}
