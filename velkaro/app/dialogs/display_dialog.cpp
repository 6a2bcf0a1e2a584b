#include "velkaro/app/dialogs/display_dialog.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "velkaro/base/value.h"
#include "velkaro/image/colour_vision.h"
#include "velkaro/image/text.h"

namespace velkaro {
namespace {

constexpr int kStrip = 12;      // the colour strip under the plot
constexpr int kLabels = 16;     // room for the values under the strip
constexpr int kMargin = 8;      // left and right, so the handles at the ends can be grabbed
constexpr int kGrab = 8;        // how near a handle a press takes it
constexpr int kGammaSteps = 100;  // the gamma slider runs -100 … 100 for 0.1 … 10, logarithmic

QColor to_qcolor(Rgb c) { return QColor(c.r, c.g, c.b); }

// A value as the fields show it: whole numbers for integer data, else enough digits for the
// data's range.
int decimals_for(SampleType type, const Histogram* h) {
    if (type != SampleType::f32) return 0;
    const double span = h && h->max > h->min ? h->max - h->min : 1.0;
    return std::clamp(3 - static_cast<int>(std::floor(std::log10(span))), 1, 8);
}

QString value_text(double v, int decimals) { return QString::number(v, 'f', decimals); }

double gamma_of_slider(int position) { return std::pow(10.0, position / static_cast<double>(kGammaSteps)); }
int slider_of_gamma(double gamma) {
    return static_cast<int>(std::lround(std::log10(std::clamp(gamma, kMinGamma, kMaxGamma)) * kGammaSteps));
}

DisplayWindow auto_rule(const Histogram& h, int) { return automatic_window(h); }
DisplayWindow min_max_rule(const Histogram& h, int) { return min_max_window(h); }
DisplayWindow full_rule(const Histogram& h, int bits) { return full_range_window(h, bits); }

// Bar colour for a table: the colour of a one-colour ramp, darkened where it would vanish on
// white; a neutral grey for grey and many-coloured tables.
QColor bar_color(const ChannelLut& lut) {
    // The pure colours come first among the named tables.
    const bool one_colour = lut.is_ramp() || (lut.is_named() && lut.named() != NamedLut::grays &&
                                              static_cast<int>(lut.named()) < static_cast<int>(NamedLut::hot));
    if (!one_colour) return QColor(0x5a, 0x5a, 0x5a);
    QColor c = to_qcolor(lut.colors()[200]);
    if (c.lightness() > 150) c = c.darker(150);
    return c;
}

}  // namespace

QPixmap lut_swatch(const ChannelLut& lut, int width, int height) {
    QImage img(std::max(width, 1), std::max(height, 1), QImage::Format_RGB888);
    const ColorTable& t = lut.colors();
    for (int x = 0; x < img.width(); ++x) {
        const Rgb c = t[static_cast<std::size_t>(img.width() > 1 ? x * 255 / (img.width() - 1) : 255)];
        for (int y = 0; y < img.height(); ++y) img.setPixelColor(x, y, to_qcolor(c));
    }
    QPixmap pix = QPixmap::fromImage(img);
    QPainter p(&pix);
    p.setPen(QColor(0x99, 0x99, 0x99));
    p.drawRect(0, 0, pix.width() - 1, pix.height() - 1);
    return pix;
}

namespace {

// The tables offered for a channel, by their place in the list: first magenta and green and
// the Okabe–Ito colours, which readers with a colour-vision deficiency tell apart in a merge,
// then the other built-in tables. An item's data is its index here; -1 is the file's own table.
std::vector<std::pair<QString, ChannelLut>> lut_choices() {
    std::vector<std::pair<QString, ChannelLut>> out;
    for (const NamedColour& c : kChannelColourChoices) {
        const ChannelLut lut = lut_for_color(c.rgb);
        QString name = QString::fromUtf8(c.name.data(), static_cast<qsizetype>(c.name.size()));
        // The Okabe–Ito colours by their value too: "Yellow" and "Blue" are also built-in tables.
        if (!lut.is_named()) name += QStringLiteral(" (#%1)").arg(QString::asprintf("%02X%02X%02X", c.rgb.r, c.rgb.g, c.rgb.b));
        out.emplace_back(name, lut);
    }
    for (const NamedLut l : kNamedLuts) {
        const ChannelLut lut(l);
        if (std::any_of(out.begin(), out.end(), [&](const auto& o) { return o.second == lut; })) continue;
        const std::string_view title = lut_title(l);
        out.emplace_back(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())), lut);
    }
    return out;
}

// Where the colours offered first end in lut_choices().
constexpr std::size_t kFirstChoices = kChannelColourChoices.size();

std::optional<ChannelLut> lut_of_choice(const QVariant& data) {
    if (!data.isValid() || data.toInt() < 0) return std::nullopt;
    const auto choices = lut_choices();
    const auto i = static_cast<std::size_t>(data.toInt());
    if (i >= choices.size()) return std::nullopt;
    return choices[i].second;
}

}  // namespace

std::vector<double> axis_ticks(double lo, double hi, int most) {
    std::vector<double> out;
    if (!(hi > lo) || most < 1 || !std::isfinite(lo) || !std::isfinite(hi)) return out;
    // The smallest step of 1, 2 or 5 times a power of ten that needs no more than `most` ticks.
    const double raw = (hi - lo) / most;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10 * power;
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * power >= raw) {
            step = m * power;
            break;
        }
    }
    for (double k = std::ceil(lo / step); k * step <= hi; ++k) out.push_back(k == 0 ? 0.0 : k * step);
    return out;
}

int tick_decimals(const std::vector<double>& ticks) {
    if (ticks.size() < 2) return 0;
    const double step = ticks[1] - ticks[0];
    return step >= 1 ? 0 : std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 8);
}

// ---------------------------------------------------------------------------------------------
// HistogramView

HistogramView::HistogramView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::SizeHorCursor);
}

void HistogramView::set_histogram(const Histogram* histogram) {
    histogram_ = histogram;
    update_view();
}

void HistogramView::set_channel(const ChannelDisplay& channel) {
    channel_ = channel;
    if (dragging_ < 0) update_view();
    update();
}

void HistogramView::set_range_hint(const std::optional<DisplayWindow>& range) {
    hint_ = range;
    update_view();
}

void HistogramView::update_view() {
    double lo = 0, hi = 1;
    bool any = false;
    const auto include = [&](double a, double b) {
        lo = any ? std::min(lo, a) : a;
        hi = any ? std::max(hi, b) : b;
        any = true;
    };
    if (hint_) include(hint_->start, hint_->end);
    if (histogram_ && histogram_->total > 0) include(histogram_->min, histogram_->max);
    if (channel_.window) include(channel_.window->start, channel_.window->end);
    if (!(hi > lo)) hi = lo + 1;
    const double pad = (hi - lo) * 0.02;
    view_ = {lo - pad, hi + pad};
    update();
}

QRect HistogramView::plot_rect() const {
    return QRect(kMargin, 4, std::max(10, width() - 2 * kMargin), std::max(10, height() - 4 - kStrip - 2 - kLabels));
}

double HistogramView::x_of(double value) const {
    const QRect r = plot_rect();
    return r.left() + (value - view_.start) / (view_.end - view_.start) * r.width();
}

double HistogramView::value_at(double x) const {
    const QRect r = plot_rect();
    return view_.start + (x - r.left()) / r.width() * (view_.end - view_.start);
}

void HistogramView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = plot_rect();
    p.fillRect(rect(), palette().window());
    p.fillRect(r, QColor(0xfb, 0xfb, 0xfb));

    // Bars, one per pixel column, heights on a log scale.
    std::vector<double> heights(static_cast<std::size_t>(r.width()), 0.0);
    if (histogram_ && histogram_->total > 0 && !histogram_->counts.empty()) {
        const Histogram& h = *histogram_;
        const auto n = static_cast<long long>(h.counts.size());
        // Clipped before the conversion: a wide window puts the ends of the view far beyond
        // any bin.
        const auto bin_of = [&](double v) -> long long {
            const double span = h.max - h.min;
            const double bin = h.type != SampleType::f32 ? std::floor(v)
                               : span > 0                ? std::floor((v - h.min) / span * Histogram::kFloatBins)
                                                         : 0.0;
            return static_cast<long long>(std::clamp(bin, -1.0, static_cast<double>(n) + 1));
        };
        double top = 0;
        for (int x = 0; x < r.width(); ++x) {
            long long a = bin_of(value_at(r.left() + x)), b = bin_of(value_at(r.left() + x + 1));
            if (b <= a) b = a + 1;
            a = std::clamp(a, 0LL, n);
            b = std::clamp(b, 0LL, n);
            std::uint64_t sum = 0;
            for (long long i = a; i < b; ++i) sum += h.counts[static_cast<std::size_t>(i)];
            heights[static_cast<std::size_t>(x)] = std::log1p(static_cast<double>(sum));
            top = std::max(top, heights[static_cast<std::size_t>(x)]);
        }
        if (top > 0) {
            const QColor bar = bar_color(channel_.lut);
            for (int x = 0; x < r.width(); ++x) {
                const int hh = static_cast<int>(std::lround(heights[static_cast<std::size_t>(x)] / top * (r.height() - 2)));
                if (hh > 0) p.fillRect(r.left() + x, r.bottom() - hh + 1, 1, hh, bar);
            }
        }
    }

    // The window: outside it is dimmed, over it the mapping curve.
    if (channel_.window) {
        const DisplayWindow w = *channel_.window;
        const auto pixel_of = [&](double value) {
            return static_cast<int>(std::lround(std::clamp(x_of(value), -1e6, 1e6)));
        };
        const int xs = pixel_of(w.start);
        const int xe = pixel_of(w.end);
        const QColor dim(0x60, 0x60, 0x60, 60);
        if (xs > r.left()) p.fillRect(QRect(QPoint(r.left(), r.top()), QPoint(std::min(xs, r.right()), r.bottom())), dim);
        if (xe < r.right()) p.fillRect(QRect(QPoint(std::max(xe, r.left()), r.top()), QPoint(r.right(), r.bottom())), dim);

        QPainterPath curve;
        for (int x = 0; x <= r.width(); ++x) {
            const double level = display_level(value_at(r.left() + x), w, channel_.gamma, channel_.invert);
            const QPointF pt(r.left() + x, r.bottom() - level / 255.0 * (r.height() - 1));
            if (x == 0) curve.moveTo(pt);
            else curve.lineTo(pt);
        }
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1.4));
        p.drawPath(curve);
        p.setRenderHint(QPainter::Antialiasing, false);

        // The colour strip: exactly what each value becomes.
        const ColorTable& t = channel_.lut.colors();
        const int strip_top = r.bottom() + 3;
        for (int x = 0; x < r.width(); ++x) {
            const int level = display_level(value_at(r.left() + x + 0.5), w, channel_.gamma, channel_.invert);
            p.fillRect(r.left() + x, strip_top, 1, kStrip, to_qcolor(t[static_cast<std::size_t>(level)]));
        }
        p.setPen(QColor(0x99, 0x99, 0x99));
        p.drawRect(QRect(r.left(), strip_top, r.width() - 1, kStrip - 1));

        // Handles: a line over the plot and a grip on the strip.
        const QColor handle(0x1d, 0x5f, 0xc4);
        for (const int x : {xs, xe}) {
            if (x < r.left() - 1 || x > r.right() + 1) continue;
            p.setPen(QPen(handle, 2));
            p.drawLine(x, r.top(), x, r.bottom());
            QPolygon grip;
            grip << QPoint(x, strip_top - 1) << QPoint(x - 5, strip_top + kStrip) << QPoint(x + 5, strip_top + kStrip);
            p.setPen(QPen(Qt::white, 1));
            p.setBrush(handle);
            p.drawPolygon(grip);
            p.setBrush(Qt::NoBrush);
        }
    }
    p.setPen(QColor(0xb4, 0xb4, 0xb4));
    p.drawRect(r.adjusted(0, 0, -1, -1));

    // The values at the ends of the view, and the scale's name.
    QFont small = font();
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1.5));
    p.setFont(small);
    p.setPen(QColor(0x80, 0x80, 0x80));
    // Round values along the axis, as many as their labels leave room for.
    const int label_top = r.bottom() + 3 + kStrip + 1;
    const QFontMetrics metrics(small);
    const std::vector<double> ticks = axis_ticks(view_.start, view_.end, std::max(2, r.width() / 70));
    const int decimals = tick_decimals(ticks);
    for (const double v : ticks) {
        const int x = static_cast<int>(std::lround(x_of(v)));
        p.drawLine(x, label_top - 1 - kStrip - 1, x, label_top + 1);
        const QString text = value_text(v, decimals);
        const int w = metrics.horizontalAdvance(text);
        const int left = std::clamp(x - w / 2, 0, std::max(0, width() - w));
        p.drawText(QRect(left, label_top, w, kLabels), Qt::AlignCenter, text);
    }
    p.drawText(caption_rect(), Qt::AlignRight | Qt::AlignTop, QStringLiteral("log"));
}

QRect HistogramView::caption_rect() const {
    const QRect r = plot_rect();
    return QRect(r.right() - 40, r.top() + 2, 36, 16);
}

void HistogramView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !channel_.window) return;
    // The scale's caption and the axis labels are no place to drop a handle.
    const QPoint at = event->position().toPoint();
    if (caption_rect().contains(at) || at.y() > plot_rect().bottom() + 3 + kStrip) return;
    const double x = event->position().x();
    const double xs = x_of(channel_.window->start), xe = x_of(channel_.window->end);
    const double ds = std::abs(x - xs), de = std::abs(x - xe);
    dragging_ = ds < de || (ds == de && x < xs) ? 0 : 1;
    // Near a handle it is taken where it is; elsewhere the nearer one jumps to the pointer.
    grab_offset_ = std::min(ds, de) <= kGrab ? x - (dragging_ == 0 ? xs : xe) : 0;
    mouseMoveEvent(event);
}

void HistogramView::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ < 0 || !channel_.window) return;
    const bool integers = !histogram_ || histogram_->type != SampleType::f32;
    double v = value_at(event->position().x() - grab_offset_);
    v = std::clamp(v, view_.start, view_.end);
    if (integers) v = std::round(v);
    const double gap = integers ? 1.0 : (view_.end - view_.start) / 1000.0;
    DisplayWindow w = *channel_.window;
    if (dragging_ == 0) {
        w.start = std::min(v, w.end - gap);
    } else {
        w.end = std::max(v, w.start + gap);
    }
    if (w == *channel_.window && event->type() == QEvent::MouseMove) return;
    channel_.window = w;
    update();
    Q_EMIT window_dragged(w);
}

void HistogramView::mouseReleaseEvent(QMouseEvent* event) {
    if (dragging_ < 0) return;
    mouseMoveEvent(event);
    dragging_ = -1;
    update_view();
    if (channel_.window) Q_EMIT window_released(*channel_.window);
}

// ---------------------------------------------------------------------------------------------
// DisplayDialog

DisplayDialog::DisplayDialog(QWidget* parent, const DisplaySettings& settings, DisplayDialogData data)
    : QDialog(parent), settings_(settings), data_(std::move(data)) {
    setWindowTitle(QStringLiteral("Adjust display"));
    setModal(false);
    const int channels = static_cast<int>(settings_.channels.size());

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 10, 12, 10);
    outer->setSpacing(8);

    info_ = new QLabel(this);
    info_->setStyleSheet(QStringLiteral("color: gray;"));
    info_->setText(QString::fromStdString(data_description(data_.type, channels, data_.slices, data_.frames)) +
                   QStringLiteral("   \u00b7   %1 \u00d7 %2 px").arg(data_.width).arg(data_.height));
    outer->addWidget(info_);
    // A file of several pictures: which one the panel shows.
    series_ = new QComboBox(this);
    for (const std::string& s : data_.series) series_->addItem(QString::fromStdString(s));
    series_->setCurrentIndex(std::clamp(data_.series_index, 0, std::max(0, series_->count() - 1)));
    series_->setToolTip(QStringLiteral("The pictures this file holds (positions, wells, pages of other sizes)"));
    auto* series_row = new QHBoxLayout();
    auto* series_caption = new QLabel(QStringLiteral("Picture"), this);
    series_row->addWidget(series_caption);
    series_row->addWidget(series_, 1);
    outer->addLayout(series_row);
    series_caption->setVisible(data_.series.size() > 1);
    series_->setVisible(data_.series.size() > 1);

    auto* top = new QHBoxLayout();
    top->setSpacing(10);
    // The channels, as tall as they need (up to the histogram's height).
    auto* channel_column = new QVBoxLayout();
    auto* channel_caption = new QLabel(QStringLiteral("Channels"), this);
    channel_caption->setStyleSheet(QStringLiteral("color: gray;"));
    channels_ = new QListWidget(this);
    channels_->setIconSize(QSize(36, 12));
    channels_->setFixedWidth(170);
    channels_->setToolTip(QStringLiteral("Tick the channels that are shown; select one to adjust it"));
    channels_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    channels_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
    channel_column->addWidget(channel_caption);
    channel_column->addWidget(channels_);
    channel_column->addStretch(1);
    channel_caption->setVisible(channels > 1);
    channels_->setVisible(channels > 1);
    top->addLayout(channel_column);
    histogram_ = new HistogramView(this);
    top->addWidget(histogram_, 1);
    outer->addLayout(top, 1);
    // How much of the picture the window shows as black or full colour.
    clipped_ = new QLabel(this);
    clipped_->setStyleSheet(QStringLiteral("color: gray;"));
    clipped_->setAlignment(Qt::AlignRight);
    clipped_->setToolTip(QStringLiteral("Pixels of the plane at or below Start, and at or above End"));
    outer->addWidget(clipped_);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    // The channel's name, which the channel list shows and a panel's {channels} writes.
    name_ = new QLineEdit(this);
    name_->setMaxLength(static_cast<int>(kMaxTextChars));
    name_->setToolTip(QStringLiteral("The channel's name, as the list shows it and a text with {channels} writes "
                                     "it; empty: the name the file gives"));
    const auto field = [this](double step) {
        auto* f = new QDoubleSpinBox(this);
        f->setRange(-1e12, 1e12);
        f->setKeyboardTracking(false);
        f->setSingleStep(step);
        f->setMinimumWidth(96);
        f->setAlignment(Qt::AlignRight);
        return f;
    };
    start_ = field(1);
    end_ = field(1);
    auto* name_caption = new QLabel(QStringLiteral("Name"), this);
    name_caption->setBuddy(name_);
    grid->addWidget(name_caption, 0, 0);
    grid->addWidget(name_, 0, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Start"), this), 1, 0);
    grid->addWidget(start_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("End"), this), 1, 2, Qt::AlignRight);
    grid->addWidget(end_, 1, 3);

    gamma_slider_ = new QSlider(Qt::Horizontal, this);
    gamma_slider_->setRange(-kGammaSteps, kGammaSteps);
    gamma_slider_->setPageStep(10);
    gamma_slider_->setToolTip(QStringLiteral("Below 1 brightens the dark values, above 1 darkens them"));
    gamma_ = new QDoubleSpinBox(this);
    gamma_->setRange(kMinGamma, kMaxGamma);
    gamma_->setDecimals(2);
    gamma_->setSingleStep(0.05);
    gamma_->setKeyboardTracking(false);
    gamma_->setAlignment(Qt::AlignRight);
    grid->addWidget(new QLabel(QStringLiteral("Gamma"), this), 2, 0);
    grid->addWidget(gamma_slider_, 2, 1, 1, 2);
    grid->addWidget(gamma_, 2, 3);

    lut_ = new QComboBox(this);
    lut_->setIconSize(QSize(48, 12));
    invert_ = new QCheckBox(QStringLiteral("Invert"), this);
    grid->addWidget(new QLabel(QStringLiteral("Table"), this), 3, 0);
    grid->addWidget(lut_, 3, 1, 1, 2);
    grid->addWidget(invert_, 3, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    outer->addLayout(grid);

    same_window_ = new QCheckBox(QStringLiteral("Same window for all channels"), this);
    same_window_->setChecked(data_.linked);
    same_window_->setVisible(channels > 1);
    outer->addWidget(same_window_);

    // Float data may hold NaN where nothing was measured: the low end's colour, or the figure's
    // background through it.
    nan_background_ = new QCheckBox(QStringLiteral("NaN shows the background"), this);
    nan_background_->setToolTip(QStringLiteral("Pixels without a value (NaN) show the figure's background instead of "
                                               "the low end of the table"));
    nan_background_->setVisible(data_.type == SampleType::f32);
    nan_background_->setChecked(settings_.nan_background);
    outer->addWidget(nan_background_);
    connect(nan_background_, &QCheckBox::toggled, this, [this](bool on) {
        if (updating_) return;
        settings_.nan_background = on;
        commit();
    });

    auto* buttons = new QHBoxLayout();
    auto* auto_button = new QPushButton(QStringLiteral("Auto"), this);
    auto_ = auto_button;
    auto_button->setToolTip(QStringLiteral("Saturate 0.35 % of the pixels, half at each end"));
    auto* min_max_button = new QPushButton(QStringLiteral("Min/Max"), this);
    min_max_button->setToolTip(QStringLiteral("From the smallest to the largest value of the plane"));
    auto* full_button = new QPushButton(QStringLiteral("Full range"), this);
    full_button->setToolTip(QStringLiteral("The whole range of the data type"));
    buttons->addWidget(auto_button);
    buttons->addWidget(min_max_button);
    buttons->addWidget(full_button);
    buttons->addStretch(1);
    outer->addLayout(buttons);

    plane_row_ = new QWidget(this);
    auto* plane = new QHBoxLayout(plane_row_);
    plane->setContentsMargins(0, 0, 0, 0);
    const auto chooser = [this, plane](const QString& name, int count, QSlider*& slider, QSpinBox*& box,
                                       QLabel*& label) {
        label = new QLabel(name, plane_row_);
        slider = new QSlider(Qt::Horizontal, plane_row_);
        slider->setRange(1, std::max(count, 1));
        slider->setTracking(false);  // another plane is read from the file: only on release
        box = new QSpinBox(plane_row_);
        box->setRange(1, std::max(count, 1));
        box->setKeyboardTracking(false);
        box->setSuffix(QStringLiteral(" / %1").arg(count));
        plane->addWidget(label);
        plane->addWidget(slider, 1);
        plane->addWidget(box);
        const bool shown = count > 1;
        label->setVisible(shown);
        slider->setVisible(shown);
        box->setVisible(shown);
        connect(slider, &QSlider::valueChanged, box, &QSpinBox::setValue);
        connect(box, &QSpinBox::valueChanged, slider, [slider](int v) {
            const QSignalBlocker block(slider);
            slider->setValue(v);
        });
    };
    chooser(QStringLiteral("Z"), data_.slices, z_slider_, z_, z_label_);
    // Beside the slice: one slice, or a projection of a range of them.
    projection_ = new QComboBox(plane_row_);
    projection_->addItem(QStringLiteral("Slice"));
    for (const ProjectionMethod m : kProjectionMethods) {
        projection_->addItem(QString::fromUtf8(projection_title(m).data(), static_cast<qsizetype>(projection_title(m).size())));
    }
    projection_->setToolTip(QStringLiteral("One slice, or the largest, mean, smallest or summed value of each pixel over a range of slices"));
    first_ = new QSpinBox(plane_row_);
    last_ = new QSpinBox(plane_row_);
    for (QSpinBox* b : {first_, last_}) {
        b->setRange(1, std::max(data_.slices, 1));
        b->setKeyboardTracking(false);
    }
    first_->setToolTip(QStringLiteral("The first slice of the projection"));
    last_->setToolTip(QStringLiteral("The last slice of the projection"));
    plane_text_ = new QLabel(plane_row_);
    plane_text_->setStyleSheet(QStringLiteral("color: gray;"));
    plane->addWidget(projection_);
    plane->addWidget(first_);
    auto* dash = new QLabel(QStringLiteral("\u2013"), plane_row_);
    plane->addWidget(dash);
    plane->addWidget(last_);
    plane->addWidget(plane_text_);
    for (QWidget* w : std::initializer_list<QWidget*>{projection_, first_, dash, last_, plane_text_}) w->setVisible(data_.slices > 1);
    plane->addSpacing(12);
    chooser(QStringLiteral("T"), data_.frames, t_slider_, t_, t_label_);
    plane_row_->setVisible(data_.slices > 1 || data_.frames > 1);
    outer->addWidget(plane_row_);

    // Panels that are compared: one display for all of them.
    auto* sharing = new QHBoxLayout();
    share_ = new QPushButton(QStringLiteral("Use this display for\u2026"), this);
    share_->setToolTip(QStringLiteral("Give other panels this panel's windows, gamma, invert and tables, and keep them linked if you like"));
    share_->setEnabled(data_.can_share);
    linked_ = new QLabel(this);
    unlink_ = new QPushButton(QStringLiteral("Unlink"), this);
    unlink_->setToolTip(QStringLiteral("Let this panel's display change on its own again"));
    sharing->addWidget(share_);
    sharing->addWidget(linked_, 1);
    sharing->addWidget(unlink_);
    outer->addLayout(sharing);
    warning_ = new QLabel(this);
    warning_->setWordWrap(true);
    warning_->setStyleSheet(QStringLiteral("color: #a05a00;"));
    outer->addWidget(warning_);
    set_group({});

    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    outer->addWidget(close);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::close);
    // Enter in a field applies what was typed; no button is the default to press with it.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    // Reports.
    connect(histogram_, &HistogramView::window_dragged, this, [this](const DisplayWindow& w) { set_window(w, false); });
    connect(histogram_, &HistogramView::window_released, this, [this](const DisplayWindow& w) { set_window(w, true); });
    const auto field_changed = [this](bool is_start) {
        if (updating_) return;
        const ChannelDisplay& ch = settings_.channels[static_cast<std::size_t>(current_)];
        DisplayWindow w = ch.window.value_or(DisplayWindow{start_->value(), end_->value()});
        const double gap = std::pow(10.0, -start_->decimals());
        if (is_start) {
            w.start = start_->value();
            if (w.end <= w.start) w.end = w.start + gap;
        } else {
            w.end = end_->value();
            if (w.start >= w.end) w.start = w.end - gap;
        }
        set_window(w, true);
    };
    connect(start_, &QDoubleSpinBox::valueChanged, this, [field_changed] { field_changed(true); });
    connect(end_, &QDoubleSpinBox::valueChanged, this, [field_changed] { field_changed(false); });
    connect(gamma_slider_, &QSlider::valueChanged, this, [this](int position) {
        if (updating_) return;
        const double g = gamma_of_slider(position);
        edit_windows([g](ChannelDisplay& c) { c.gamma = g; });
        {
            const QSignalBlocker block(gamma_);
            gamma_->setValue(g);
        }
        if (gamma_slider_->isSliderDown()) {
            preview();
        } else {
            commit();
        }
    });
    connect(gamma_slider_, &QSlider::sliderReleased, this, [this] { commit(); });
    connect(gamma_, &QDoubleSpinBox::valueChanged, this, [this](double g) {
        if (updating_) return;
        edit_windows([g](ChannelDisplay& c) { c.gamma = g; });
        commit();
    });
    connect(invert_, &QCheckBox::toggled, this, [this](bool on) {
        if (updating_) return;
        settings_.channels[static_cast<std::size_t>(current_)].invert = on;
        commit();
    });
    connect(lut_, &QComboBox::activated, this, [this](int index) {
        if (updating_) return;
        const std::optional<ChannelLut> chosen = lut_of_choice(lut_->itemData(index));
        if (!chosen) return;  // the file's own table, already in use
        settings_.channels[static_cast<std::size_t>(current_)].lut = *chosen;
        commit();
    });
    connect(channels_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (updating_ || row < 0) return;
        current_ = row;
        refresh();
    });
    connect(channels_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (updating_) return;
        const int row = channels_->row(item);
        if (row < 0 || row >= static_cast<int>(settings_.channels.size())) return;
        settings_.channels[static_cast<std::size_t>(row)].active = item->checkState() == Qt::Checked;
        commit();
    });
    connect(name_, &QLineEdit::editingFinished, this, &DisplayDialog::rename_current);
    connect(auto_button, &QPushButton::clicked, this, [this] { set_window_of_each(&auto_rule); });
    connect(min_max_button, &QPushButton::clicked, this, [this] { set_window_of_each(&min_max_rule); });
    connect(full_button, &QPushButton::clicked, this, [this] { set_window_of_each(&full_rule); });
    connect(z_, &QSpinBox::valueChanged, this, [this](int v) {
        if (updating_ || v - 1 == settings_.z) return;
        settings_.z = v - 1;
        commit();
    });
    connect(t_, &QSpinBox::valueChanged, this, [this](int v) {
        if (updating_ || v - 1 == settings_.t) return;
        settings_.t = v - 1;
        commit();
    });
    connect(projection_, &QComboBox::activated, this, [this](int index) {
        if (!updating_) set_projection_choice(index);
    });
    const auto range_changed = [this](bool first) {
        if (updating_ || !settings_.projection) return;
        Projection& p = *settings_.projection;
        p.first = first_->value() - 1;
        p.last = last_->value() - 1;
        if (p.last < p.first) (first ? p.last : p.first) = first ? p.first : p.last;
        commit();
    };
    connect(first_, &QSpinBox::valueChanged, this, [range_changed] { range_changed(true); });
    connect(last_, &QSpinBox::valueChanged, this, [range_changed] { range_changed(false); });
    connect(series_, &QComboBox::activated, this, [this](int index) {
        if (!updating_ && index != data_.series_index) Q_EMIT series_chosen(index);
    });
    connect(share_, &QPushButton::clicked, this, [this] { Q_EMIT share_requested(); });
    connect(unlink_, &QPushButton::clicked, this, [this] { Q_EMIT unlink_requested(); });

    if (data_.type == SampleType::u8) histogram_->set_range_hint(DisplayWindow{0, 255});
    refresh_channels();
    if (channels_->count() > 0) channels_->setCurrentRow(0);
    refresh();
}

SampleType DisplayDialog::shown_type() const {
    return settings_.projection ? projected_type(data_.type, settings_.projection->method) : data_.type;
}

void DisplayDialog::set_projection_choice(int index) {
    const std::optional<Projection> before = settings_.projection;
    if (index <= 0) {
        settings_.projection.reset();
    } else {
        const ProjectionMethod m = kProjectionMethods[static_cast<std::size_t>(std::min(index - 1, 3))];
        Projection p = before.value_or(Projection{m, 0, std::max(data_.slices, 1) - 1});
        p.method = m;
        settings_.projection = p;
    }
    if (settings_.projection == before) return;
    // Another kind of plane: its own automatic windows (8-bit slices, maxima and minima keep
    // the whole 8-bit range).
    const DisplaySettings fresh = default_display(static_cast<int>(settings_.channels.size()), data_.slices, shown_type());
    for (std::size_t c = 0; c < settings_.channels.size() && c < fresh.channels.size(); ++c) {
        settings_.channels[c].window = fresh.channels[c].window;
    }
    commit();
}

void DisplayDialog::set_group(DisplayGroup group) {
    group_ = std::move(group);
    const bool linked = !group_.linked_with.isEmpty();
    linked_->setText(linked ? QStringLiteral("Linked with %1").arg(group_.linked_with) : QString());
    linked_->setToolTip(linked ? QStringLiteral("A change here changes the display of %1 too; Auto counts their pixels together")
                                     .arg(group_.linked_with)
                               : QString());
    unlink_->setVisible(linked);
    auto_->setToolTip(linked ? QStringLiteral("One window for every linked panel: 0.35 % of all their pixels saturated")
                             : QStringLiteral("Saturate 0.35 % of the pixels, half at each end"));
    warning_->setText(group_.warnings.join(QStringLiteral("\n")));
    warning_->setVisible(!group_.warnings.isEmpty());
}

const Histogram* DisplayDialog::current_histogram() const {
    return static_cast<std::size_t>(current_) < data_.histograms.size()
               ? &data_.histograms[static_cast<std::size_t>(current_)]
               : nullptr;
}

template <class Fn>
void DisplayDialog::edit_windows(Fn&& fn) {
    if (same_window_->isChecked()) {
        for (ChannelDisplay& c : settings_.channels) fn(c);
    } else if (current_ < static_cast<int>(settings_.channels.size())) {
        fn(settings_.channels[static_cast<std::size_t>(current_)]);
    }
}

void DisplayDialog::set_window(const DisplayWindow& w, bool final_step) {
    edit_windows([&w](ChannelDisplay& c) { c.window = w; });
    if (final_step) {
        commit();
    } else {
        // While dragging only the fields follow; the histogram moves its own handle.
        const QSignalBlocker a(start_), b(end_);
        start_->setValue(w.start);
        end_->setValue(w.end);
        show_clipped(w);
        preview();
    }
}

void DisplayDialog::set_window_of_each(DisplayWindow (*rule)(const Histogram&, int)) {
    // A linked panel counts the pixels of its whole group.
    const std::vector<Histogram>& counted = group_.pooled.empty() ? data_.histograms : group_.pooled;
    if (counted.empty()) return;
    if (same_window_->isChecked()) {
        const DisplayWindow w = rule(combined_histogram(counted), data_.significant_bits);
        for (ChannelDisplay& c : settings_.channels) c.window = w;
    } else if (static_cast<std::size_t>(current_) < counted.size()) {
        settings_.channels[static_cast<std::size_t>(current_)].window =
            rule(counted[static_cast<std::size_t>(current_)], data_.significant_bits);
    }
    commit();
}

void DisplayDialog::show_clipped(const std::optional<DisplayWindow>& window) {
    const Histogram* h = current_histogram();
    if (!h || h->total == 0 || !window) {
        clipped_->clear();
        return;
    }
    std::uint64_t low = 0, high = 0;
    for (std::size_t i = 0; i < h->counts.size(); ++i) {
        if (h->bin_end(i) <= window->start) low += h->counts[i];
        if (h->bin_start(i) >= window->end) high += h->counts[i];
    }
    const auto percent = [h](std::uint64_t n) {
        return QString::number(100.0 * static_cast<double>(n) / static_cast<double>(h->total), 'f', 2);
    };
    clipped_->setText(QStringLiteral("%1 % at or below Start \u00b7 %2 % at or above End").arg(percent(low), percent(high)));
}

void DisplayDialog::preview() { Q_EMIT previewing(settings_); }

void DisplayDialog::commit() {
    refresh();
    Q_EMIT committed(settings_);
}

void DisplayDialog::set_settings(const DisplaySettings& settings) {
    settings_ = settings;
    current_ = std::clamp(current_, 0, std::max(0, static_cast<int>(settings_.channels.size()) - 1));
    refresh_channels();
    refresh();
}

void DisplayDialog::set_histograms(std::vector<Histogram> histograms) {
    data_.histograms = std::move(histograms);
    histogram_->set_histogram(current_histogram());
    refresh();
}

void DisplayDialog::set_given_names(std::vector<std::string> names) {
    if (names == data_.given_names) return;
    data_.given_names = std::move(names);
    refresh_channels();
    refresh();
}

QString DisplayDialog::channel_name(int channel) const {
    const auto k = static_cast<std::size_t>(channel);
    if (k < data_.given_names.size() && !data_.given_names[k].empty()) return QString::fromStdString(data_.given_names[k]);
    if (k < data_.channel_names.size() && !data_.channel_names[k].empty()) return QString::fromStdString(data_.channel_names[k]);
    return QStringLiteral("Channel %1").arg(channel + 1);
}

void DisplayDialog::rename_current() {
    if (updating_ || current_ < 0 || current_ >= static_cast<int>(settings_.channels.size())) return;
    const std::string typed = trim(name_->text().toStdString());
    std::vector<std::string> names = data_.given_names;
    const auto k = static_cast<std::size_t>(current_);
    if (names.size() <= k) names.resize(k + 1);
    if (names[k] == typed) return;
    names[k] = typed;
    while (!names.empty() && names.back().empty()) names.pop_back();
    data_.given_names = names;
    refresh_channels();
    Q_EMIT channels_renamed(names);
}

void DisplayDialog::select_channel(int channel) {
    if (channel >= 0 && channel < channels_->count()) channels_->setCurrentRow(channel);
}

void DisplayDialog::refresh_channels() {
    updating_ = true;
    const int n = static_cast<int>(settings_.channels.size());
    while (channels_->count() > n) delete channels_->takeItem(channels_->count() - 1);
    for (int c = 0; c < n; ++c) {
        const ChannelDisplay& ch = settings_.channels[static_cast<std::size_t>(c)];
        QListWidgetItem* item = channels_->item(c);
        if (!item) {
            item = new QListWidgetItem(channels_);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        }
        // The number, then the name the channel goes by when it has one of its own or the file's.
        QString text = QString::number(c + 1);
        const QString name = channel_name(c);
        if (name != QStringLiteral("Channel %1").arg(c + 1)) text += QStringLiteral("  ") + name;
        item->setText(text);
        item->setIcon(QIcon(lut_swatch(ch.lut, 36, 12)));
        item->setCheckState(ch.active ? Qt::Checked : Qt::Unchecked);
    }
    if (channels_->currentRow() != current_ && current_ < n) channels_->setCurrentRow(current_);
    updating_ = false;
}

void DisplayDialog::fill_lut_choices(const ChannelLut& current) {
    lut_->clear();
    const auto choices = lut_choices();
    int selected = -1;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i == kFirstChoices) lut_->insertSeparator(lut_->count());
        if (choices[i].second == current) selected = lut_->count();
        lut_->addItem(QIcon(lut_swatch(choices[i].second, 48, 12)), choices[i].first, static_cast<int>(i));
    }
    if (selected < 0) {
        lut_->insertItem(0, QIcon(lut_swatch(current, 48, 12)), QStringLiteral("From the file"), -1);
        selected = 0;
    }
    lut_->setCurrentIndex(selected);
}

void DisplayDialog::refresh() {
    if (settings_.channels.empty()) return;
    updating_ = true;
    current_ = std::clamp(current_, 0, static_cast<int>(settings_.channels.size()) - 1);
    const ChannelDisplay& ch = settings_.channels[static_cast<std::size_t>(current_)];
    const Histogram* h = current_histogram();
    histogram_->set_histogram(h);
    histogram_->set_channel(ch);

    const int decimals = decimals_for(shown_type(), h);
    for (QDoubleSpinBox* f : {start_, end_}) {
        f->setDecimals(decimals);
        f->setSingleStep(std::pow(10.0, -decimals) * (decimals == 0 ? 1 : 10));
    }
    if (ch.window) {
        start_->setValue(ch.window->start);
        end_->setValue(ch.window->end);
    }
    show_clipped(ch.window);
    const auto k = static_cast<std::size_t>(current_);
    const QString given = k < data_.given_names.size() ? QString::fromStdString(data_.given_names[k]) : QString();
    if (name_->text() != given) name_->setText(given);
    const QString file_name = k < data_.channel_names.size() ? QString::fromStdString(data_.channel_names[k]) : QString();
    name_->setPlaceholderText(file_name.isEmpty() ? QStringLiteral("Channel %1").arg(current_ + 1) : file_name);
    gamma_->setValue(ch.gamma);
    gamma_slider_->setValue(slider_of_gamma(ch.gamma));
    invert_->setChecked(ch.invert);
    if (nan_background_ != nullptr) nan_background_->setChecked(settings_.nan_background);

    fill_lut_choices(ch.lut);

    z_->setValue(settings_.z + 1);
    z_slider_->setValue(settings_.z + 1);
    const std::optional<Projection>& p = settings_.projection;
    projection_->setCurrentIndex(p ? 1 + static_cast<int>(std::find(kProjectionMethods.begin(), kProjectionMethods.end(), p->method) -
                                                          kProjectionMethods.begin())
                                   : 0);
    first_->setValue(p ? p->first + 1 : 1);
    last_->setValue(p ? p->last + 1 : std::max(data_.slices, 1));
    first_->setEnabled(p.has_value());
    last_->setEnabled(p.has_value());
    z_->setEnabled(!p);
    z_slider_->setEnabled(!p);
    plane_text_->setText(QString::fromStdString(plane_choice_text(settings_.z, p)));
    t_->setValue(settings_.t + 1);
    t_slider_->setValue(settings_.t + 1);
    updating_ = false;
    refresh_channels();
}

}  // namespace velkaro
