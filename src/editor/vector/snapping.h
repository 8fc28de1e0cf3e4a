#pragma once

// Pulls a dragged rectangle onto nearby alignment lines: the canvas edges and centre, the
// edges and centres of the other top-level layers and, when shown, the layout grid. Built once
// per drag from the document; never changes it.

#include "model/document.h"

#include <QRectF>
#include <QSet>
#include <QUuid>

#include <optional>

namespace quorl {

class Snapper {
public:
    struct Result {
        double dx = 0;                  // add to the rectangle's x; 0 when nothing was in reach
        double dy = 0;
        std::optional<double> guideX;   // the vertical line snapped to
        std::optional<double> guideY;
    };

    // The candidate lines of the active artboard at t, without the layers in `excluding`.
    Snapper(const QuorlDocument &doc, const QSet<QUuid> &excluding, double t);

    // Each axis on its own: the nearest of the rectangle's three lines to a candidate line
    // within the threshold (the threshold itself is in reach). A point is a rectangle of size 0.
    Result snap(QRectF rect, double threshold) const;

    // Candidate lines in the order they were added; that order breaks ties.
    QList<double> xs;
    QList<double> ys;

    // Baseline lines stop here, so a huge document with a fine baseline cannot stall a drag.
    static constexpr qsizetype maxBaselineLines = 100000;

private:
    struct Choice {
        double delta = 0;
        double at = 0;
    };
    static std::optional<Choice> best(const QList<double> &edges, const QList<double> &candidates, double threshold);
};

}  // namespace quorl
