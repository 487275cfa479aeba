#pragma once
// A grid of values drawn as coloured cells: a study of two factors, one
// along each axis, with a colour scale beside it. Drawn into any painter,
// as the line chart is, so that PNG and SVG files show the same picture.

#include <QColor>
#include <QFont>
#include <QRect>

#include "experiments/ExperimentSinks.h"

class QPainter;

namespace lexidrift {

// The colour of `share` (0 to 1) of the way from the scale's low end to its
// high end: dark blue through green to yellow, lighter all the way, so that
// the order of the colours survives grey print and colour blindness.
QColor HeatColour(double share);

void RenderHeatMap(const THeatMap& map, QPainter& painter, const QRect& target, const QFont& font);

}  // namespace lexidrift
