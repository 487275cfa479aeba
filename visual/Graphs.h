#pragma once
// The activity graph window: while a run goes on, the percentage of active
// agents (red) and of agents active in the largest cluster (blue), one point
// per series per iteration.

#include <QColor>
#include <QWidget>
#include <cstdint>

#include "visual/LineChart.h"

namespace lexidrift {

class TGraphForm : public QWidget {
public:
    static constexpr int InitialLeft = 402;
    static constexpr int InitialTop = 121;
    static constexpr int InitialWidth = 421;   // outer size, frame included
    static constexpr int InitialHeight = 287;
    static inline const char* const ChartHint =
        "Red line is percentage of active agents, blue line is percentage of active agents in largest cluster";

    // The colours the run gives to the points of the two series.
    static inline const QColor ActivityRed = QColor(255, 0, 0);
    static inline const QColor ClusterBlue = QColor(0, 0, 255);

    explicit TGraphForm(QWidget* parent = nullptr);

    void ClearSeries();
    // x = the points the series already holds; label = the iteration.
    void AddPoint(int series, std::int32_t iteration, double value, const QColor& colour);
    // Both points of one iteration, in the run's order: activity, then cluster.
    void AddActivityPoints(std::int32_t iteration, double activityPercent, double clusterPercent);

    TLineChart* ActiveChart = nullptr;
};

}  // namespace lexidrift
