#pragma once

// Test doubles, layer builders and a base fixture shared by the editor tests.

#include "editor/editor_model.h"
#include "editor/files/recents.h"
#include "../support/patience.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace quorl::test {

// Clocks the test moves by hand.
struct FakeClocks {
    double wall = 1000;
    double host = 50;
    EditorClocks clocks()
    {
        return {[this] { return wall; }, [this] { return host; }};
    }
};

// Records what the editor asks of its window and answers the panels as the test chose; both
// panels are cancelled until told otherwise, as without a window.
struct FakeUi : EditorUi {
    QStringList alerts;
    QStringList revealed;  // files shown in the file manager

    std::optional<QString> saveChoice;
    QList<std::pair<QString, QStringList>> savePanels;  // suggested name and extensions, in order
    QString suggestedName;                               // of the latest save panel
    QStringList saveTypes;

    std::optional<QStringList> openChoice;
    QList<std::pair<QStringList, bool>> openPanels;  // extensions and whether several, in order
    QStringList openTypes;                           // of the latest open panel
    bool openMultiple = false;
    QString openMessage;                             // of the latest open panel

    // What "Save changes to …?" is answered, and the names it was asked about.
    SaveChoice saveAnswer = SaveChoice::dontSave;
    QStringList saveQuestions;

    void alert(const QString &message) override { alerts << message; }
    SaveChoice askToSaveChanges(const QString &name) override
    {
        saveQuestions << name;
        return saveAnswer;
    }
    int beeps = 0;
    void beep() override { ++beeps; }
    void reveal(const QString &path) override { revealed << path; }
    std::optional<QString> chooseSaveFile(const QString &suggested, const QStringList &types) override
    {
        savePanels.append({suggested, types});
        suggestedName = suggested;
        saveTypes = types;
        return saveChoice;
    }
    std::optional<QStringList> chooseOpenFiles(const QStringList &types, bool multiple, const QString &message = {}) override
    {
        openPanels.append({types, multiple});
        openTypes = types;
        openMultiple = multiple;
        openMessage = message;
        return openChoice;
    }
};

// ---- layer builders ----------------------------------------------------------------------

// A default shape alive from `in` to `out`.
inline Layer shape(const QString &name, double in = 0, double out = 10)
{
    Layer l(LayerKind::shape, name);
    l->shape = ShapeContent();
    l->inTime = in;
    l->outTime = out;
    return l;
}

inline Layer shape(const QString &name, double in, double out, QPointF position)
{
    Layer l = shape(name, in, out);
    l->transform.position.base = position;
    return l;
}

inline Layer shape(const QString &name, QPointF position) { return shape(name, 0, 10, position); }

inline Layer group(const QString &name, QList<Layer> children, QPointF position = {}, QSizeF scale = {1, 1},
                   bool container = false)
{
    Layer g(LayerKind::group, name);
    g->children = std::move(children);
    g->outTime = 10;
    g->transform.position.base = position;
    g->transform.scale = scale;
    if (container)
        g->container = true;
    return g;
}

// A 64 × 48 video layer alive from 0 to 10 s on the file at `path`: any regular file does where
// FFmpeg is kept from loading, since the file is never read then.
inline Layer videoLayer(const QString &name, const QString &path)
{
    Layer l(LayerKind::video, name);
    VideoContent v;
    v.path = path;
    v.naturalSize = QSizeF(64, 48);
    v.sourceDuration = 1;
    l->video = v;
    l->outTime = 10;
    return l;
}

inline Layer group(const QString &name, QList<Layer> children, bool container)
{
    return group(name, std::move(children), {}, {1, 1}, container);
}

inline Layer containerGroup(const QString &name, QPointF position = {}, QList<Layer> children = {})
{
    return group(name, std::move(children), position, {1, 1}, true);
}

// The first layer of that name in `layers` (depth first), or a test failure.
inline std::optional<Layer> findNamed(const QList<Layer> &layers, const QString &name)
{
    for (const Layer &l : layers)
        if (l->name == name)
            return l;
    ADD_FAILURE() << "no layer " << name.toStdString();
    return std::nullopt;
}

inline QStringList names(const QList<Layer> &layers)
{
    QStringList out;
    for (const Layer &l : layers)
        out << l->name;
    return out;
}

// ---- fixture -----------------------------------------------------------------------------

// A model on hand-moved clocks, with layer look-ups by name. The fake window is there to
// attach (model.setUi(&ui)); it is declared first so that it outlives the model.
class EditorFixture : public ::testing::Test {
protected:
    explicit EditorFixture(FakeClocks start = {}) : time(start) {}

    FakeClocks time;
    FakeUi ui;
    EditorModel model{time.clocks()};

    // Replaces the active artboard's layers without taking a step.
    void setLayers(QList<Layer> layers)
    {
        model.mutateDocument([&](QuorlDocument &d) { d.layers() = std::move(layers); });
    }
    Layer named(const QString &name) const
    {
        if (std::optional<Layer> l = findNamed(model.document().allLayers(), name))
            return *l;
        return Layer();
    }
    QUuid idOf(const QString &name) const
    {
        if (std::optional<Layer> l = findNamed(model.document().allLayers(), name))
            return (*l)->id;
        return {};
    }
    bool has(const QString &name) const
    {
        const QList<Layer> all = model.document().allLayers();
        return std::any_of(all.cbegin(), all.cend(), [&](const Layer &l) { return l->name == name; });
    }
    QList<QUuid> idsOf(const QStringList &list) const
    {
        QList<QUuid> ids;
        for (const QString &n : list)
            ids << idOf(n);
        return ids;
    }
    void select(const QStringList &list) { model.select(idsOf(list), false); }
    QStringList topNames() const { return names(model.document().layers()); }
    qsizetype steps() const { return model.undoStack().size(); }
};

// The same with the fake window attached and a fresh folder for the files a test writes.
class EditorFolderFixture : public EditorFixture {
protected:
    using EditorFixture::EditorFixture;

    QTemporaryDir dir;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        model.setUi(&ui);
    }
    QString path(const QString &name) const { return dir.filePath(name); }
};

// ---- settings ----------------------------------------------------------------------------

// Keeps QSettings (and so the recent files) in a folder of the test run, never in the user's
// configuration: redirect() once per suite, begin() in SetUp, end() in TearDown.
class PrivateSettings {
public:
    static const QTemporaryDir &folder()
    {
        static const QTemporaryDir dir;
        return dir;
    }

    static void redirect()
    {
        QStandardPaths::setTestModeEnabled(true);
        ASSERT_TRUE(folder().isValid());
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
            QSettings::setPath(format, QSettings::UserScope, folder().filePath(QStringLiteral("user")));
            QSettings::setPath(format, QSettings::SystemScope, folder().filePath(QStringLiteral("system")));
        }
    }

    // Empty settings under this application name; a fatal failure, clearing nothing, unless
    // they are the private ones. Call through ASSERT_NO_FATAL_FAILURE.
    void begin(const QString &application)
    {
        // A recent file an earlier test recorded lands in its own settings, not in these.
        quorl::Recents::waitUntilWritten();
        savedOrganization_ = QCoreApplication::organizationName();
        savedApplication_ = QCoreApplication::applicationName();
        QCoreApplication::setOrganizationName(QStringLiteral("QuorlTests"));
        QCoreApplication::setApplicationName(application);
        ASSERT_TRUE(folder().isValid());
        ASSERT_TRUE(QSettings().fileName().startsWith(folder().path()));
        QSettings().clear();
    }

    void end()
    {
        quorl::Recents::waitUntilWritten();
        QSettings().clear();
        QCoreApplication::setOrganizationName(savedOrganization_);
        QCoreApplication::setApplicationName(savedApplication_);
    }

private:
    QString savedOrganization_;
    QString savedApplication_;
};

}  // namespace quorl::test
