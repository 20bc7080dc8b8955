#include "wavechartview.h"

#include <QAreaSeries>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QScatterSeries>
#include <QValueAxis>
#include <QWheelEvent>

namespace {
const QColor kSentColor(0, 0, 255);
const QColor kUnsentColor(150, 150, 150);
const QColor kAdjustedColor(255, 0, 0);
const QColor kRange16Color(0, 128, 128, 28);
const QColor kRange12Color(0, 128, 0, 40);
} // namespace

WaveChartView::WaveChartView(QWidget *parent)
    // Given its chart at once: a chart set later leaves the default one to nobody.
    : QChartView(new QChart, parent), m_sent(new QLineSeries), m_unsent(new QLineSeries),
      m_adjusted(new QScatterSeries), m_x(new QValueAxis), m_y(new QValueAxis)
{
    QChart *chart = this->chart();
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setBackgroundRoundness(0);
    chart->legend()->setAlignment(Qt::AlignTop);
    QFont small = font();
    small.setPixelSize(11);
    chart->legend()->setFont(small);

    m_range16 = band(QStringLiteral("16 bits"), kRange16Color);
    m_range12 = band(QStringLiteral("12 bits"), kRange12Color);
    chart->addSeries(m_range16);
    chart->addSeries(m_range12);

    m_unsent->setPen(QPen(kUnsentColor, 1));
    m_sent->setPen(QPen(kSentColor, 1));
    m_adjusted->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    m_adjusted->setMarkerSize(6);
    m_adjusted->setColor(kAdjustedColor);
    m_adjusted->setBorderColor(kAdjustedColor);
    // Thousands of points: plain lists, no per-point work on every repaint.
    for (QXYSeries *s : {static_cast<QXYSeries *>(m_unsent), static_cast<QXYSeries *>(m_sent),
                         static_cast<QXYSeries *>(m_adjusted)}) {
        s->setPointsVisible(false);
        chart->addSeries(s);
    }
    m_adjusted->setPointsVisible(true);

    m_x->setTitleText(QStringLiteral("sample (line of the file)"));
    m_y->setTitleText(QStringLiteral("value"));
    for (QValueAxis *axis : {m_x, m_y}) {
        axis->setLabelFormat(QStringLiteral("%d"));
        axis->setLabelsFont(small);
        axis->setTitleFont(small);
    }
    chart->addAxis(m_x, Qt::AlignBottom);
    chart->addAxis(m_y, Qt::AlignLeft);
    for (QAbstractSeries *s : chart->series()) {
        s->attachAxis(m_x);
        s->attachAxis(m_y);
    }
    setRenderHint(QPainter::Antialiasing, false);
    setRubberBand(QChartView::RectangleRubberBand);
    setPlot(WaveformPlot());
}

QAreaSeries *WaveChartView::band(const QString &name, const QColor &color)
{
    // The area series does not own its two edges; the view does.
    auto *area = new QAreaSeries(new QLineSeries(this), new QLineSeries(this));
    area->setName(name);
    area->setColor(color);
    area->setBorderColor(color);
    area->setPen(Qt::NoPen);
    return area;
}

void WaveChartView::setBand(QAreaSeries *band, double x0, double x1, double y0, double y1)
{
    band->upperSeries()->replace(QList<QPointF>{{x0, y1}, {x1, y1}});
    band->lowerSeries()->replace(QList<QPointF>{{x0, y0}, {x1, y0}});
}

void WaveChartView::setPlot(const WaveformPlot &plot)
{
    // Each change of range recomputes every point drawn: empty the series first, set the
    // ranges, then fill them, so that 10,000 samples are placed once.
    for (QXYSeries *s : {static_cast<QXYSeries *>(m_sent), static_cast<QXYSeries *>(m_unsent),
                         static_cast<QXYSeries *>(m_adjusted)})
        s->clear();
    const double lastX = qMax(1, plot.lineCount - 1);
    setBand(m_range16, 0, lastX, 0, 65535);
    setBand(m_range12, 0, lastX, 0, 4095);
    double lo = 0;
    double hi = 4095;
    if (plot.sent.size() + plot.unsent.size() > 0) {
        lo = double(plot.minimum);
        hi = double(plot.maximum);
    }
    // Room above and below, so that a flat waveform and the range edges still show.
    const double pad = qMax(1.0, (hi - lo) * 0.05);
    m_full = QRectF(QPointF(0, lo - pad), QPointF(lastX, hi + pad));
    // With no file there are no samples to count: whole-number labels over 0 to 1 would read
    // "0 0 0 0 0 1". They are drawn clear rather than hidden, which keeps the axis title's room.
    m_x->setLabelsColor(plot.lineCount > 0 ? m_y->labelsColor() : QColor(Qt::transparent));
    resetZoom();

    m_sent->setName(QStringLiteral("sent: %1").arg(plot.sent.size()));
    m_unsent->setName(QStringLiteral("not sent: %1").arg(plot.unsent.size()));
    m_adjusted->setName(QStringLiteral("changed: %1").arg(plot.adjusted.size()));
    m_sent->replace(plot.sent);
    m_unsent->replace(plot.unsent);
    m_adjusted->replace(plot.adjusted);
}

void WaveChartView::resetZoom()
{
    chart()->zoomReset();
    m_x->setRange(m_full.left(), m_full.right());
    m_y->setRange(m_full.top(), m_full.bottom());
    m_x->applyNiceNumbers();
    m_y->applyNiceNumbers();
}

void WaveChartView::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        event->ignore();
        return;
    }
    const qreal factor = delta > 0 ? 1.25 : 0.8;
    const QRectF area = chart()->plotArea();
    const QPointF at = chart()->mapFromScene(mapToScene(event->position().toPoint()));
    // The point under the pointer stays where it is.
    QRectF zoomed(QPointF(), area.size() / factor);
    zoomed.moveCenter(at - (at - area.center()) / factor);
    chart()->zoomIn(zoomed);
    event->accept();
}

void WaveChartView::mouseDoubleClickEvent(QMouseEvent *event)
{
    resetZoom();
    event->accept();
}
