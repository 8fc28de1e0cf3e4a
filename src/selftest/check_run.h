#pragma once

// One self-test run as the check groups share it: the editor under test, the services, the
// report lines and the few values a group hands to the next.

#include "self_test.h"

#include "editor/editor_model.h"

#include <QRectF>
#include <QUuid>

namespace quorl {

class CheckRun {
public:
    CheckRun(EditorModel &model, const SelfTestServices &services, QString folder)
        : model(model), services(services), folder(std::move(folder))
    {
    }

    // Every check ends in exactly one call of this.
    void check(const QString &name, bool passed)
    {
        lines.append((passed ? QStringLiteral("PASS  ") : QStringLiteral("FAIL  ")) + name);
    }

    void beforeGroup(SelfTestGroup group)
    {
        if (services.beforeGroup)
            services.beforeGroup(group, model);
    }

    const QuorlDocument &doc() const { return model.document(); }

    // Dark pixels of a frame of a document (−1 without an image).
    int darkPixels(const QuorlDocument &document, double time, double scale) const;
    // Dark pixels of the editor's document at time 0, half scale, in its top-left 200 × 200
    // pixels (the artboard's top-left 400 × 400 points).
    int inkIn() const;
    // Dark pixels of a whole document at time 0 and scale 1.
    int ink(const QuorlDocument &document) const { return darkPixels(document, 0, 1); }

    // The layer's local bounds at time 0 mapped to the artboard; null when there is no layer.
    QRectF worldBox(const QUuid &id) const;

    // Empty when there is no folder, so nothing is written elsewhere.
    QString filePath(const QString &name) const { return folder.isEmpty() ? QString() : folder + u'/' + name; }

    EditorModel &model;
    const SelfTestServices &services;
    const QString folder;
    QStringList lines;
    // The star of the vector-editing checks; the animation checks go on with it.
    QUuid star;
};

// The groups, in run order.
void colourChecks(CheckRun &run);
void vectorEditingChecks(CheckRun &run);
void animationChecks(CheckRun &run);
void materialAndMaskChecks(CheckRun &run);
void containerChecks(CheckRun &run);
void soundChecks(CheckRun &run);
void fileCheck(CheckRun &run);

}  // namespace quorl
