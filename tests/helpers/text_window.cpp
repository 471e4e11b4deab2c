// Shows one window of known text made of the toolkit's own widgets, for the recognition tests to
// take a screenshot of:
//
//     text_window dialog|titles-light|titles-dark
//
// It prints "shown" once the window has been drawn, and stays until it is ended. The scale the
// window is drawn at is the toolkit's own (QT_SCALE_FACTOR).

#include "text_corpus.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QConicalGradient>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

using namespace omrel::testing::corpus;

namespace {

// A colour wheel, as colour pickers show one.
class ColourWheel : public QWidget {
public:
    // The painting below takes its radius from the width alone, so the fixed square keeps the
    // layout from stretching the wheel out of shape.
    ColourWheel() { setFixedSize(120, 120); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Seven stops cover six steps of 60 degrees: i = 2 sits at 1/3 with hue 120, green. The
        // last stop would be hue 360, outside the 0 to 359 that fromHsv takes; the remainder
        // brings it back to 0, so the circle closes on the red it began with and shows no seam.
        QConicalGradient hues(rect().center(), 0);
        for (int i = 0; i <= 6; ++i)
            hues.setColorAt(i / 6.0, QColor::fromHsv((i * 60) % 360, 255, 255));
        painter.setPen(Qt::NoPen);
        painter.setBrush(hues);
        painter.drawEllipse(rect().adjusted(2, 2, -2, -2));
        // Laid over the hues, this fades from opaque white in the middle to nothing at the rim.
        // Its radius, 120 / 2 - 2 = 58, matches the circle inset by 2 pixels on each side.
        QRadialGradient white(QPointF(rect().center()), width() / 2.0 - 2);
        white.setColorAt(0, Qt::white);
        white.setColorAt(1, QColor(255, 255, 255, 0));
        painter.setBrush(white);
        painter.drawEllipse(rect().adjusted(2, 2, -2, -2));
    }
};

// A photograph: a sunset over the sea, with the grain of a camera.
QPixmap photograph()
{
    QImage image(160, 110, QImage::Format_RGB32);
    // The fixed seed gives the same grain on each run, so screenshots of the picture do not differ
    // by chance.
    QRandomGenerator noise(51);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double t = y / double(image.height());
            QColor colour = y < 60 ? QColor::fromRgbF(0.95, 0.55 + 0.3 * t, 0.35 + 0.4 * t)
                                   : QColor::fromRgbF(0.1, 0.3 + 0.2 * t, 0.5 + 0.1 * t);
            // The sun has a radius of 14 around (110, 52) and would reach down to row 65; the test
            // on y cuts it off at the horizon, row 60.
            const double sun = std::hypot(x - 110.0, y - 52.0);
            if (sun < 14 && y < 60)
                colour = QColor(255, 236, 160);
            // Between -12 and 11, one draw for each pixel. Adding the same amount to red, green
            // and blue changes the brightness and hardly the tint.
            const int grain = int(noise.bounded(24)) - 12;
            // Clamping matters because qRgb keeps only the low eight bits: the sun's red of 255
            // with a grain of 11 makes 266, which would wrap round to 10, a dark speck.
            image.setPixel(x, y,
                           qRgb(std::clamp(colour.red() + grain, 0, 255),
                                std::clamp(colour.green() + grain, 0, 255),
                                std::clamp(colour.blue() + grain, 0, 255)));
        }
    return QPixmap::fromImage(image);
}

// Builds the dialog from the corpus texts, which the recognition tests can compare with, and mixes
// them with icons, check boxes, a slider and pictures. The widgets made here end up as children of
// the window through the layouts, so the caller has only the window to handle.
QWidget* dialog()
{
    const Dialog texts;
    auto* window = new QWidget;
    window->setWindowTitle(QStringLiteral("Configuration"));
    auto* outer = new QVBoxLayout(window);
    auto* tabs = new QTabWidget;
    outer->addWidget(tabs);

    auto* general = new QWidget;
    auto* layout = new QVBoxLayout(general);
    layout->addWidget(new QLabel(texts.intro));

    auto* list = new QListWidget;
    // Indexed by the position of an option below, so the corpus may hold at most four options
    // unless icons are added here.
    const QStyle::StandardPixmap icons[] = {QStyle::SP_FileDialogDetailedView,
                                            QStyle::SP_MediaVolume, QStyle::SP_DialogSaveButton,
                                            QStyle::SP_TitleBarMaxButton};
    for (qsizetype i = 0; i < texts.options.size(); ++i) {
        auto* item = new QListWidgetItem(window->style()->standardIcon(icons[i]), texts.options[i]);
        // Setting a state at all is what makes the check box appear; even positions are ticked,
        // odd ones are not.
        item->setCheckState(i % 2 == 0 ? Qt::Checked : Qt::Unchecked);
        list->addItem(item);
    }
    // Makes room for all options without scrolling, taking the first row's height for each and 8
    // pixels for the frame. It has to follow the loop: an empty list has no row 0 to measure.
    list->setFixedHeight(list->sizeHintForRow(0) * int(texts.options.size()) + 8);
    layout->addWidget(list);

    auto* opacity = new QHBoxLayout;
    opacity->addWidget(new QLabel(texts.opacity));
    opacity->addSpacing(24);
    opacity->addWidget(new QLabel(texts.least));
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(70);
    slider->setMinimumWidth(220);
    opacity->addWidget(slider);
    opacity->addWidget(new QLabel(texts.most));
    opacity->addStretch();
    layout->addLayout(opacity);

    // Puts a picture at the left with its labels stacked beside it. The stretches above and below
    // centre the labels, and the last one keeps the pair from spreading over the full width. The
    // row has no parent until addLayout takes it.
    const auto beside = [](QWidget* picture, const QStringList& labels) {
        auto* row = new QHBoxLayout;
        row->addWidget(picture);
        auto* column = new QVBoxLayout;
        column->addStretch();
        for (const QString& label : labels)
            column->addWidget(new QLabel(label));
        column->addStretch();
        row->addLayout(column);
        row->addStretch();
        return row;
    };
    layout->addLayout(beside(new ColourWheel, texts.colour));
    auto* photo = new QLabel;
    photo->setPixmap(photograph());
    layout->addLayout(beside(photo, texts.picture));

    auto* locked = new QLabel(texts.locked);
    // Disabled, the label is drawn in the palette's disabled colours, which gives the tests a line
    // of fainter text.
    locked->setEnabled(false);
    layout->addWidget(locked);
    layout->addStretch();

    tabs->addTab(general, texts.tabs[0]);
    // Only the titles of these tabs are seen, as the first tab stays the current one, so empty
    // pages will do.
    for (qsizetype i = 1; i < texts.tabs.size(); ++i)
        tabs->addTab(new QWidget, texts.tabs[i]);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QPushButton(texts.buttons[0]));
    buttons->addStretch();
    buttons->addWidget(new QPushButton(texts.buttons[1]));
    auto* apply = new QPushButton(texts.buttons[2]);
    apply->setDefault(true);
    buttons->addWidget(apply);
    outer->addLayout(buttons);
    return window;
}

// Builds a page of headings with body lines under them. The flag picks the texts as well as the
// colours, so the light and dark pages differ in both.
QWidget* titlesWindow(bool dark)
{
    auto* window = new QWidget;
    window->setWindowTitle(dark ? QStringLiteral("Window Wizard") : QStringLiteral("Support Desk"));
    window->setAutoFillBackground(true);
    // Set on the window alone: the labels take these colours over when the layout makes them its
    // children.
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(Qt::white));
    palette.setColor(QPalette::WindowText,
                     dark ? QColor(0xe8, 0xe8, 0xe8) : QColor(0x20, 0x20, 0x20));
    window->setPalette(palette);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(28, 24, 48, 28);
    bool first = true;
    for (const Titles::Block& block : titles(dark).blocks) {
        auto* heading = new QLabel(block.heading);
        QFont font = heading->font();
        // Sizes in pixels rather than points keep the text independent of the screen's DPI; only
        // the toolkit's scale factor enlarges it.
        font.setPixelSize(first ? 26 : 22);
        font.setBold(true);
        heading->setFont(font);
        if (!first)
            layout->addSpacing(14);
        layout->addWidget(heading);
        for (const QString& line : block.body) {
            auto* body = new QLabel(line);
            QFont regular = body->font();
            regular.setPixelSize(15);
            body->setFont(regular);
            layout->addWidget(body);
        }
        first = false;
    }
    return window;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Without an argument, value(1) gives an empty string instead of failing, which matches no
    // page and leads to the usage message.
    const QString page = app.arguments().value(1);
    QWidget* window = page == QLatin1String("dialog")         ? dialog()
                      : page == QLatin1String("titles-light") ? titlesWindow(false)
                      : page == QLatin1String("titles-dark")  ? titlesWindow(true)
                                                              : nullptr;
    if (!window) {
        std::fprintf(stderr, "usage: text_window dialog|titles-light|titles-dark\n");
        return 2;
    }
    window->move(60, 60);
    window->show();
    // Drawn by the time the event loop has been idle after showing it.
    QTimer::singleShot(300, [] {
        std::printf("shown\n");
        // Standard output into a pipe is buffered in blocks and the program keeps running, so
        // without the flush a waiting test would not see the line.
        std::fflush(stdout);
    });
    return app.exec();
}
