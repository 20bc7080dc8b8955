#pragma once

#include "waveformplot.h"

#include <QChartView>

class QAreaSeries;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

// The plot of the WAVE view: sample value against index, the part the next write sends set
// apart from the rest, the samples the control-byte adjustment changes marked, and the two
// ranges that matter shaded behind. The wheel zooms about the pointer, a drag zooms to its
// rectangle, a double click shows the whole waveform again.
class WaveChartView : public QChartView
{
    Q_OBJECT

public:
    explicit WaveChartView(QWidget *parent = nullptr);

    void setPlot(const WaveformPlot &plot);
    void resetZoom();

    QLineSeries *sentSeries() const { return m_sent; }
    QLineSeries *unsentSeries() const { return m_unsent; }
    QScatterSeries *adjustedSeries() const { return m_adjusted; }
    QAreaSeries *range16Series() const { return m_range16; }
    QAreaSeries *range12Series() const { return m_range12; }
    QValueAxis *xAxis() const { return m_x; }
    QValueAxis *yAxis() const { return m_y; }

protected:
    void wheelEvent(QWheelEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QAreaSeries *band(const QString &name, const QColor &color);
    void setBand(QAreaSeries *band, double x0, double x1, double y0, double y1);

    QLineSeries *m_sent;
    QLineSeries *m_unsent;
    QScatterSeries *m_adjusted;
    QAreaSeries *m_range16;
    QAreaSeries *m_range12;
    QValueAxis *m_x;
    QValueAxis *m_y;
    QRectF m_full{0, 0, 1, 1};
};
