#include "app/window_snapshot.h"
#include "panels/inspector/inspector_panel.h"
#include "panels/sound/sound_filter_sheet.h"
#include "sound/sound_file.h"
#include "widgets/panel_section.h"

#include "../editor/settle.h"
#include "../sound/sound_test_support.h"
#include "ui_test_support.h"

#include <QApplication>

using namespace quorl;
using namespace quorl::test;

namespace {

class SoundtrackInTheWindow : public WindowFixture {};

// With the soundtrack selected the window's inspector shows the soundtrack's three sections,
// and they are on screen in the window's picture. QUORL_SOUND_SNAPSHOT names a file to keep the
// picture in, for a person to look at.
TEST_F(SoundtrackInTheWindow, TheInspectorShowsTheSoundtrackPanel)
{
    model().newDemo();
    model().setMode(WorkspaceMode::motion);
    const QString tone = path(QStringLiteral("Tone.wav"));
    AudioIO::write(monoSine(6, 8000), tone);
    await(model().loadSoundtrack(tone, 0.5));
    model().select(std::nullopt, false);
    model().setSoundSelected(true);
    QApplication::processEvents();

    auto *inspector = window->findChild<InspectorPanel *>();
    ASSERT_NE(inspector, nullptr);
    inspector->refreshNow();
    const QStringList shown = inspector->shownSections();
    for (const char *title : {"01 Sound", "02 Edits & Filters", "03 Analysis"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(title))) << title << " in " << shown.join(u',').toStdString();
    EXPECT_EQ(inspector->headerTitle(), QStringLiteral("Tone"));

    const QImage picture = WindowSnapshot::picture({window.data()}, false);
    ASSERT_FALSE(picture.isNull());
    for (PanelSection *section : inspector->findChildren<PanelSection *>()) {
        if (!section->isVisible())
            continue;
        const QRect box(section->mapTo(window.data(), QPoint(0, 0)), section->size());
        EXPECT_TRUE(QRect(QPoint(0, 0), window->size()).intersects(box)) << section->header()->title().toStdString();
    }
    if (const QString keep = qEnvironmentVariable("QUORL_SOUND_SNAPSHOT"); !keep.isEmpty()) {
        EXPECT_TRUE(picture.save(keep));
    }
}

// Picking an operation presents its sheet over the window: one 400-px column inset 20.
// QUORL_SOUND_SHEET_SNAPSHOT keeps a picture of it.
TEST_F(SoundtrackInTheWindow, TheOperationSheetOpensOverTheWindow)
{
    const QString tone = path(QStringLiteral("Tone.wav"));
    AudioIO::write(monoSine(6, 8000), tone);
    await(model().loadSoundtrack(tone, 0));
    SoundFilterRequest request;
    request.kind = AudioOpKind::noiseReduction;
    model().setSoundFilter(request);
    QApplication::processEvents();
    auto *sheet = window->findChild<SoundFilterSheet *>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->width(), 440);
    sheet->setAutoNoise(false);
    QApplication::processEvents();
    if (const QString keep = qEnvironmentVariable("QUORL_SOUND_SHEET_SNAPSHOT"); !keep.isEmpty()) {
        EXPECT_TRUE(sheet->grab().save(keep));
    }
    sheet->cancel();
    QApplication::processEvents();
    EXPECT_FALSE(model().soundFilter());
}

}  // namespace
