// Installed-font matching under a font configuration of the test's own: exact names, the
// family-and-style forms, the clones of standard faces, and no substitute for unknown names.

#include "pdf/pdf_font.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fontconfig/fontconfig.h>

#include <gtest/gtest.h>

using namespace quorl;

namespace {

// Makes fontconfig list only the given font files while it lives, through FONTCONFIG_FILE.
class ControlledFonts {
public:
    explicit ControlledFonts(const QStringList &files)
    {
        QDir(dir_.path()).mkdir(QStringLiteral("fonts"));
        for (const QString &file : files) {
            if (!QFile::exists(file)) {
                missing_ = file;
                return;
            }
            QFile::link(file, dir_.filePath(QStringLiteral("fonts/") + QFileInfo(file).fileName()));
        }
        const QString conf = dir_.filePath(QStringLiteral("fonts.conf"));
        QFile f(conf);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                               "<fontconfig><dir>%1</dir><cachedir>%2</cachedir></fontconfig>\n")
                    .arg(dir_.filePath(QStringLiteral("fonts")), dir_.filePath(QStringLiteral("cache")))
                    .toUtf8());
        f.close();
        // The process's own configuration, loaded now if nothing has loaded it yet, so that it
        // is not read from the file set below.
        previous_ = FcConfigReference(nullptr);
        previousFile_ = qgetenv("FONTCONFIG_FILE");
        qputenv("FONTCONFIG_FILE", conf.toUtf8());
        FcConfig *config = FcInitLoadConfigAndFonts();
        FcConfigSetCurrent(config);
        FcConfigDestroy(config);
    }
    ~ControlledFonts()
    {
        if (!previous_)
            return;
        FcConfigSetCurrent(previous_);
        FcConfigDestroy(previous_);
        if (previousFile_.isEmpty())
            qunsetenv("FONTCONFIG_FILE");
        else
            qputenv("FONTCONFIG_FILE", previousFile_);
    }
    QString missing() const { return missing_; }

private:
    QTemporaryDir dir_;
    QString missing_;
    QByteArray previousFile_;
    FcConfig *previous_ = nullptr;
};

}  // namespace

TEST(PdfInstalledFonts, ExactNamesStylesAndClones)
{
    const QString liberation = QStringLiteral("/usr/share/fonts/truetype/liberation2/");
    const QString urw = QStringLiteral("/usr/share/fonts/opentype/urw-base35/");
    // Liberation Sans without its bold italic, Nimbus Sans without italics, and DejaVu Sans,
    // which fontconfig would hand out for any name it does not know.
    ControlledFonts fonts({liberation + "LiberationSans-Regular.ttf", liberation + "LiberationSans-Bold.ttf",
                           liberation + "LiberationSans-Italic.ttf", urw + "NimbusSans-Regular.otf",
                           urw + "NimbusSans-Bold.otf", QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")});
    if (!fonts.missing().isEmpty())
        GTEST_SKIP() << "not installed: " << fonts.missing().toStdString();

    const QList<std::pair<QString, QString>> cases = {
        {"LiberationSans-Bold", "LiberationSans-Bold"},  // a PostScript name
        {"Liberation Sans", "LiberationSans"},           // a family name: its regular face
        {"liberation sans", ""},                         // names compare exactly
        {"Liberation Sans,Bold", "LiberationSans-Bold"},
        {"Liberation Sans,Italic", "LiberationSans-Italic"},
        {"Liberation Sans,BoldItalic", ""},              // no such face here: not the bold one
        {"Liberation Sans-Black", "LiberationSans-Bold"},
        {"Liberation SansMT,Italic", "LiberationSans-Italic"},
        {"LiberationSans,Bold", "LiberationSans-Bold"},  // the family part as a PostScript name
        {"Liberation Sans-Regular", "LiberationSans"},
        {"Liberation Sans,Roman", "LiberationSans"},
        {"Liberation Sans-Light", ""},                   // other weights are not approximated
        {"Liberation Sans-Condensed", ""},
        {"Nimbus Sans,Italic", ""},
        {"Arial", "LiberationSans"},                     // the clones of common faces
        {"ArialMT", "LiberationSans"},
        {"Arial,Bold", "LiberationSans-Bold"},
        {"ArialMT,Italic", "LiberationSans-Italic"},
        {"Arial,BoldItalic", ""},
        {"Arial-Light", ""},
        {"Helvetica", "NimbusSans-Regular"},
        {"Helvetica-Bold", "NimbusSans-Bold"},
        {"Helvetica-Oblique", ""},
        {"TimesNewRomanPS-BoldMT", ""},                  // its clone is not installed here
        {"DejaVu Sans", "DejaVuSans"},
        {"Calibri", ""},                                 // never the substitute
        {"Calibri-Bold", ""},
        {"", ""},
    };
    for (const auto &[name, postScriptName] : cases) {
        const auto found = PDFFont::installedFont(name);
        EXPECT_EQ(found ? found->postScriptName : QString(), postScriptName) << name.toStdString();
    }
}
