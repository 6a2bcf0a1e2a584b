#include "velkaro/app/dialogs/display_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "support/stack_tiff.h"

namespace velkaro {
namespace {

// Two channels of a 16-bit camera picture (nuclei, and a dimmer second stain), three slices.
struct Data {
    DisplaySettings settings;
    DisplayDialogData data;
};

Data two_channels(bool linked = false) {
    const int w = 300, h = 200;
    Data d;
    d.data.type = SampleType::u16;
    d.data.width = w;
    d.data.height = h;
    d.data.slices = 3;
    d.data.linked = linked;
    d.data.channel_names = {"DAPI", "GFP"};
    for (unsigned c = 0; c < 2; ++c) {
        const std::vector<double> v = testing::nuclei_values(w, h, 5 + c, 150 + 100 * c, 3000 - 1500 * c);
        SamplePlane p(w, h, SampleType::u16);
        for (int i = 0; i < w * h; ++i) p.set_value(i % w, i / w, v[static_cast<std::size_t>(i)]);
        d.data.histograms.push_back(histogram_of(p));
    }
    d.settings = default_display(2, 3, SampleType::u16);
    resolve_windows(d.settings, d.data.histograms, linked);
    return d;
}

struct Recorder {
    std::vector<DisplaySettings> previews;
    std::vector<DisplaySettings> commits;
    explicit Recorder(DisplayDialog& dialog) {
        QObject::connect(&dialog, &DisplayDialog::previewing, [this](const DisplaySettings& s) { previews.push_back(s); });
        QObject::connect(&dialog, &DisplayDialog::committed, [this](const DisplaySettings& s) { commits.push_back(s); });
    }
};

QPushButton* button(QWidget* w, const QString& text) {
    for (auto* b : w->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

void send_mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButtons buttons) {
    QMouseEvent e(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

class DisplayDialogTest : public ::testing::Test {
protected:
    void open(Data d) {
        data_ = std::move(d);
        dialog_ = std::make_unique<DisplayDialog>(nullptr, data_.settings, data_.data);
        dialog_->resize(640, 520);
        dialog_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
        recorder_ = std::make_unique<Recorder>(*dialog_);
    }
    Data data_;
    std::unique_ptr<DisplayDialog> dialog_;
    std::unique_ptr<Recorder> recorder_;
};

TEST_F(DisplayDialogTest, DraggingAHandlePreviewsAndItsReleaseIsOneStep) {
    open(two_channels());
    HistogramView* view = dialog_->histogram_view();
    const DisplayWindow before = *data_.settings.channels[0].window;
    const double y = view->plot_rect().center().y();
    const double x_end = view->x_of(before.end);
    send_mouse(view, QEvent::MouseButtonPress, {x_end, y}, Qt::LeftButton);
    for (int step = 1; step <= 10; ++step) send_mouse(view, QEvent::MouseMove, {x_end - 8 * step, y}, Qt::LeftButton);
    send_mouse(view, QEvent::MouseButtonRelease, {x_end - 80, y}, Qt::NoButton);

    EXPECT_GE(recorder_->previews.size(), 10u);
    ASSERT_EQ(recorder_->commits.size(), 1u);
    // A copy: the commits are cleared below while it is still read.
    const DisplaySettings done = recorder_->commits.back();
    EXPECT_EQ(done.channels[0].window->start, before.start);
    EXPECT_NEAR(done.channels[0].window->end, view->value_at(x_end - 80), 1.0);
    EXPECT_LT(done.channels[0].window->end, before.end);
    EXPECT_EQ(done.channels[1], data_.settings.channels[1]);  // the other channel is untouched
    EXPECT_EQ(dialog_->end_field()->value(), done.channels[0].window->end);
    // The previews walked the handle; each is what would be shown at that moment.
    EXPECT_GT(recorder_->previews.front().channels[0].window->end, recorder_->previews.back().channels[0].window->end);

    // The start handle cannot pass the end one.
    recorder_->commits.clear();
    const double x_start = view->x_of(done.channels[0].window->start);
    send_mouse(view, QEvent::MouseButtonPress, {x_start, y}, Qt::LeftButton);
    send_mouse(view, QEvent::MouseMove, {static_cast<double>(view->width()), y}, Qt::LeftButton);
    send_mouse(view, QEvent::MouseButtonRelease, {static_cast<double>(view->width()), y}, Qt::NoButton);
    ASSERT_EQ(recorder_->commits.size(), 1u);
    const DisplayWindow w = *recorder_->commits.back().channels[0].window;
    EXPECT_EQ(w.end, done.channels[0].window->end);
    EXPECT_EQ(w.start, w.end - 1);
}

TEST_F(DisplayDialogTest, ButtonsSetTheWindowOfTheSelectedChannel) {
    open(two_channels());
    dialog_->select_channel(1);
    const Histogram& h = data_.data.histograms[1];
    const std::pair<QString, DisplayWindow> cases[] = {
        {QStringLiteral("Min/Max"), min_max_window(h)},
        {QStringLiteral("Full range"), DisplayWindow{0, 65535}},
        {QStringLiteral("Auto"), automatic_window(h)},
    };
    for (const auto& [text, expected] : cases) {
        QPushButton* b = button(dialog_.get(), text);
        ASSERT_NE(b, nullptr) << text.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
        ASSERT_FALSE(recorder_->commits.empty());
        EXPECT_EQ(recorder_->commits.back().channels[1].window, expected) << text.toStdString();
        EXPECT_EQ(recorder_->commits.back().channels[0], data_.settings.channels[0]);
        EXPECT_EQ(dialog_->start_field()->value(), expected.start);
    }
    EXPECT_EQ(recorder_->commits.size(), 3u);
    EXPECT_TRUE(recorder_->previews.empty());
}

TEST_F(DisplayDialogTest, FieldsBoxesAndListsEachCommitOneChange) {
    open(two_channels());
    dialog_->start_field()->setValue(400);
    ASSERT_EQ(recorder_->commits.size(), 1u);
    EXPECT_EQ(recorder_->commits.back().channels[0].window->start, 400);

    dialog_->gamma_field()->setValue(0.5);
    EXPECT_EQ(recorder_->commits.back().channels[0].gamma, 0.5);

    dialog_->invert_box()->setChecked(true);
    EXPECT_TRUE(recorder_->commits.back().channels[0].invert);

    QComboBox* lut = dialog_->lut_box();
    const int cyan = lut->findText(QStringLiteral("Cyan"));
    ASSERT_GE(cyan, 0);
    lut->setCurrentIndex(cyan);
    Q_EMIT lut->activated(cyan);
    EXPECT_EQ(recorder_->commits.back().channels[0].lut, ChannelLut(NamedLut::cyan));

    dialog_->channel_list()->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(recorder_->commits.back().channels[1].active);
    EXPECT_TRUE(recorder_->commits.back().channels[0].active);

    dialog_->z_field()->setValue(3);
    EXPECT_EQ(recorder_->commits.back().z, 2);

    // An end typed below the start moves the start below it: the window stays a window.
    dialog_->end_field()->setValue(300);
    const DisplayWindow w = *recorder_->commits.back().channels[0].window;
    EXPECT_EQ(w.end, 300);
    EXPECT_LT(w.start, w.end);
    EXPECT_EQ(recorder_->commits.size(), 7u);
    EXPECT_EQ(dialog_->settings(), recorder_->commits.back());
}

TEST_F(DisplayDialogTest, ColoursReadersCanTellApartAreOfferedFirst) {
    Data d = two_channels();
    d.settings.channels[0].lut = NamedLut::cyan;
    d.settings.channels[1].lut = ChannelLut::ramp({0x12, 0x34, 0x56});  // a colour a file names
    open(std::move(d));
    QComboBox* lut = dialog_->lut_box();
    const QStringList first = {"Magenta", "Green", "Orange (#E69F00)", "Sky blue (#56B4E9)",
                               "Bluish green (#009E73)", "Yellow (#F0E442)", "Blue (#0072B2)",
                               "Vermillion (#D55E00)", "Reddish purple (#CC79A7)"};
    for (int i = 0; i < first.size(); ++i) EXPECT_EQ(lut->itemText(i), first[i]) << i;
    // The other tables after a separator, none of them twice.
    EXPECT_TRUE(lut->itemText(first.size()).isEmpty());
    EXPECT_EQ(lut->itemText(first.size() + 1), "Grays");
    EXPECT_EQ(lut->findText("Magenta", Qt::MatchExactly), 0);
    // grays, red, blue, cyan, yellow, hot, cubehelix, viridis, magma, hilo
    EXPECT_EQ(lut->count(), first.size() + 1 + 10);
    EXPECT_EQ(lut->currentText(), "Cyan");

    const int orange = lut->findText("Orange (#E69F00)");
    lut->setCurrentIndex(orange);
    Q_EMIT lut->activated(orange);
    EXPECT_EQ(recorder_->commits.back().channels[0].lut, ChannelLut::ramp({0xE6, 0x9F, 0x00}));
    const int magenta = lut->findText("Magenta");
    lut->setCurrentIndex(magenta);
    Q_EMIT lut->activated(magenta);
    EXPECT_EQ(recorder_->commits.back().channels[0].lut, ChannelLut(NamedLut::magenta));

    // A channel in a colour of its file's keeps it at the top of the list until another is chosen.
    dialog_->channel_list()->setCurrentRow(1);
    EXPECT_EQ(lut->itemText(0), "From the file");
    EXPECT_EQ(lut->currentIndex(), 0);
    EXPECT_EQ(lut->itemText(1), "Magenta");
}

// Enter in a field applies what was typed, and nothing else: no button is pressed, the
// dialog stays open and the other end of the window keeps its value.
TEST_F(DisplayDialogTest, EnterInAFieldAppliesTheTypedValueOnly) {
    Data d = two_channels();
    d.settings.channels[0].window = DisplayWindow{100, 3000};
    open(d);
    const struct {
        QDoubleSpinBox* field;
        const char* typed;
        Qt::Key key;
        DisplayWindow expected;
    } cases[] = {
        {dialog_->start_field(), "150", Qt::Key_Return, {150, 3000}},
        {dialog_->end_field(), "2500", Qt::Key_Return, {150, 2500}},
        {dialog_->start_field(), "120", Qt::Key_Enter, {120, 2500}},
        {dialog_->end_field(), "2800", Qt::Key_Enter, {120, 2800}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        recorder_->commits.clear();
        c.field->setFocus();
        c.field->selectAll();
        QTest::keyClicks(c.field, QString::fromLatin1(c.typed));
        QTest::keyClick(c.field, c.key);
        ASSERT_EQ(recorder_->commits.size(), 1u);
        EXPECT_EQ(recorder_->commits.back().channels[0].window, c.expected);
        EXPECT_EQ(dialog_->settings().channels[0].window, c.expected);
        EXPECT_TRUE(dialog_->isVisible());
    }
}

// A press on the scale's caption or on the axis labels is no place to drop a handle; a press
// on the plot still moves the nearer one.
TEST_F(DisplayDialogTest, PressesOnTheCaptionAndTheLabelsMoveNoHandle) {
    open(two_channels());
    HistogramView* view = dialog_->histogram_view();
    const DisplayWindow before = *dialog_->settings().channels[0].window;
    for (const QPoint at : {view->caption_rect().center(), QPoint(view->plot_rect().center().x(), view->height() - 3)}) {
        send_mouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton);
        send_mouse(view, QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    EXPECT_TRUE(recorder_->commits.empty());
    EXPECT_EQ(*dialog_->settings().channels[0].window, before);
    const QPointF plot(view->x_of(before.end) - 30, view->plot_rect().center().y());
    send_mouse(view, QEvent::MouseButtonPress, plot, Qt::LeftButton);
    send_mouse(view, QEvent::MouseButtonRelease, plot, Qt::NoButton);
    ASSERT_EQ(recorder_->commits.size(), 1u);
    EXPECT_LT(recorder_->commits.back().channels[0].window->end, before.end);
}

TEST(HistogramAxis, TicksAreRoundValuesThatFit) {
    const struct {
        double lo, hi;
        int most;
        std::vector<double> ticks;
        int decimals;
    } cases[] = {
        {-24, 4158, 6, {0, 1000, 2000, 3000, 4000}, 0},   // 12-bit data in a 16-bit file
        {-1310.7, 66845.7, 8, {0, 10000, 20000, 30000, 40000, 50000, 60000}, 0},
        {-5.1, 260.1, 6, {0, 50, 100, 150, 200, 250}, 0},  // 8-bit
        {0.0012, 0.0187, 4, {0.005, 0.01, 0.015}, 3},     // float
        {-1.5, 1.5, 3, {-1, 0, 1}, 0},
        {5, 5, 4, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lo) + " .. " + std::to_string(c.hi));
        const std::vector<double> got = axis_ticks(c.lo, c.hi, c.most);
        ASSERT_EQ(got.size(), c.ticks.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.ticks[i], 1e-12);
        EXPECT_LE(static_cast<int>(got.size()), c.most + 1);
        EXPECT_EQ(tick_decimals(got), c.decimals);
    }
}

TEST_F(DisplayDialogTest, SettingsFromOutsideAreShownWithoutBeingReported) {
    open(two_channels());
    DisplaySettings other = data_.settings;
    other.channels[0].window = DisplayWindow{10, 20};
    other.channels[0].lut = NamedLut::hot;
    other.z = 0;
    dialog_->set_settings(other);
    EXPECT_TRUE(recorder_->commits.empty());
    EXPECT_TRUE(recorder_->previews.empty());
    EXPECT_EQ(dialog_->start_field()->value(), 10);
    EXPECT_EQ(dialog_->lut_box()->currentText(), QStringLiteral("Hot"));
    EXPECT_EQ(dialog_->z_field()->value(), 1);
    EXPECT_EQ(dialog_->settings(), other);
}

TEST_F(DisplayDialogTest, AColourPictureKeepsOneWindowForItsChannels) {
    Data d = two_channels(true);
    open(d);
    EXPECT_TRUE(dialog_->same_window_box()->isChecked());
    dialog_->gamma_field()->setValue(2);
    QTest::mouseClick(button(dialog_.get(), QStringLiteral("Min/Max")), Qt::LeftButton);
    const DisplaySettings& s = recorder_->commits.back();
    EXPECT_EQ(s.channels[0].window, min_max_window(combined_histogram(d.data.histograms)));
    EXPECT_EQ(s.channels[1].window, s.channels[0].window);
    EXPECT_EQ(s.channels[1].gamma, 2.0);
}

}  // namespace
}  // namespace velkaro
