// Forms and transparency groups, graphics-state parameters, soft masks, optional-content layers
// and shadings.

#include "pdf_test_support.h"

#include <cmath>

using namespace quorl;
using namespace quorl::test;

namespace {

// The dict text is spliced in as it stands, so each caller supplies its own /Resources, /Matrix or
// /Group. /Length counts the content bytes alone; the line break before endstream is not part of
// them. The result has no object number: the tests refer to the first object they pass along as 5
// 0 R, the next as 6 0 R.
QByteArray formObject(const QByteArray &dict, const QByteArray &content)
{
    return "<< /Type /XObject /Subtype /Form " + dict + " /Length " + QByteArray::number(content.size())
         + " >>\nstream\n" + content + "\nendstream";
}

// Takes the names of the given list only and does not descend, so a layer that ended up inside a
// group is missing here. The tests rely on that to tell "inside the clip, mask or layer" from
// "beside it".
QStringList names(const QList<Layer> &layers)
{
    QStringList out;
    for (const Layer &l : layers)
        out.append(l->name);
    return out;
}

// Counts every layer at every depth, groups included; an empty list gives 0 and ends the
// recursion.
int countLayers(const QList<Layer> &layers)
{
    int n = 0;
    for (const Layer &l : layers)
        n += 1 + countLayers(l->children);
    return n;
}

// A filled 10 by 10 path, 14 bytes long. The subtype PS case writes that 14 into its /Length by
// hand, so a change to this text must change that number too.
const QByteArray square = "0 0 10 10 re f";

}  // namespace

TEST(PdfForms, FormsRunInTheirPaintersState)
{
    // These entries go into the page's resources and also into the form's own /Resources where the
    // form runs gs itself. Alphas multiply across the two: /Half on the page and /Most in the form
    // give 0.5 * 0.8 = 0.4, and /Scr with /Most gives the same 0.4 plus the Screen blend.
    const QByteArray gs = "/ExtGState << /Half << /ca 0.5 >> /Most << /ca 0.8 >> /Mul << /BM /Multiply >> "
                          "/Scr << /BM /Screen /ca 0.5 >> >>";
    struct Case {
        const char *name;
        QByteArray form;
        QByteArray content;
        QStringList layers;
        double opacity;
        BlendMode blend;
        // Shows whether the form's matrix and box took effect: scaling by 2 turns 10 into 20, a 2
        // by 2 BBox leaves 10, and squares at 0 to 10 and 20 to 30 span 30 as one group.
        double width;  // of the first layer's bounds
    } cases[] = {
        {"Matrix scales", formObject("/Matrix [2 0 0 2 0 0] /Resources << >>", square), "/F Do", {"Path 1"}, 1,
         BlendMode::normal, 20},
        {"short Matrix is the identity", formObject("/Matrix [2 0 0] /Resources << >>", square), "/F Do", {"Path 1"}, 1,
         BlendMode::normal, 10},
        {"plain form multiplies its alpha", formObject("/Resources << " + gs + " >>", "/Most gs " + square), "/Half gs /F Do",
         {"Path 1"}, 0.4, BlendMode::normal, 10},
        {"plain form passes its blend on", formObject("/Resources << >>", square), "/Mul gs /F Do", {"Path 1"}, 1,
         BlendMode::multiply, 10},
        {"group holding one layer folds into it", formObject("/Group << /S /Transparency >> /Resources << " + gs + " >>", "/Most gs " + square),
         "/Scr gs /F Do", {"Path 1"}, 0.4, BlendMode::screen, 10},
        {"group of two becomes Group 1", formObject("/Group << /S /Transparency >> /Resources << >>", square + " 20 0 10 10 re f"),
         "/Scr gs /F Do", {"Group 1"}, 0.5, BlendMode::screen, 30},
        {"BBox does not clip", formObject("/BBox [0 0 2 2] /Resources << >>", square), "/F Do", {"Path 1"}, 1, BlendMode::normal, 10},
        {"subtype PS paints nothing", "<< /Subtype /PS /Resources << >> /Length 14 >>\nstream\n" + square + "\nendstream", "/F Do",
         {}, 1, BlendMode::normal, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray resources = "<< /XObject << /F 5 0 R >> " + gs + " >>";
        const auto page = importPage(TestPage{c.content, resources}, {c.form});
        ASSERT_EQ(names(page.layers), c.layers);
        // The PS case expects no layer, so there is no layers[0] to look at; its opacity, blend
        // and width are placeholders that are not compared.
        if (c.layers.isEmpty())
            continue;
        const Layer &l = page.layers[0];
        EXPECT_DOUBLE_EQ(l->opacity.base, c.opacity);
        EXPECT_EQ(l->blendMode, c.blend);
        EXPECT_NEAR(l.localBounds(0)->width(), c.width, 1e-9);
    }
}

TEST(PdfForms, FormsLeaveNoTraceAndStopNesting)
{
    // A form that paints itself runs 16 times nested, then stops.
    const auto self = importPage(TestPage{"/F Do", "<< /XObject << /F 5 0 R >> >>"},
                                 {formObject("/Resources << /XObject << /F 5 0 R >> >>", square + " /F Do")});
    // Each run paints one square before it calls itself, so the number of layers equals the number
    // of runs. Counting at all depths keeps the result independent of how the runs are nested.
    EXPECT_EQ(countLayers(self.layers), 16);
    // Unmatched q, a colour and a clip inside the form are gone after Do.
    const auto after = importPage(TestPage{"1 0 0 rg /F Do 100 100 10 10 re f", "<< /XObject << /F 5 0 R >> >>"},
                                  {formObject("/Resources << >>", "q q 0 0 1 rg 0 0 5 5 re W n 0 0 20 20 re f")});
    // Path 1 is the form's own fill, held in the clip group. Path 2 at the top level shows that
    // the 5 by 5 clip ended with the form, although its two q were never matched.
    ASSERT_EQ(names(after.layers), (QStringList{"Clip Group 1", "Path 2"}));
    EXPECT_EQ(after.layers[1]->shape->fill.base, RGBA(1, 0, 0, 1));
}

TEST(PdfForms, RestoresInAFormDoNotReachItsPaintersStates)
{
    // A form with more Q than q would otherwise restore the page's own saved states: the page's
    // clip would end inside the form, or outlive the page's own Q.
    const QByteArray forms[] = {"/Resources << >>", "/Resources << >> /Group << /S /Transparency >>"};
    // Both contents clip to 100 by 100 and run the form; they differ in where the page's own Q
    // stands. Before that Q the blue rectangle must stay in the clip group, after it the rectangle
    // must be a top-level Path 2.
    const struct {
        const char *content;
        QStringList layers;
    } cases[] = {
        {"q 0 0 100 100 re W n /F Do 0 0 1 rg 0 0 300 300 re f Q", {"Clip Group 1"}},
        {"q 0 0 100 100 re W n /F Do Q 0 0 1 rg 0 0 300 300 re f", {"Clip Group 1", "Path 2"}},
    };
    for (const QByteArray &form : forms)
        for (const auto &c : cases) {
            SCOPED_TRACE((form + " / " + c.content).toStdString());
            // The form starts with two Q and no q, one more than the single state the page has
            // saved, so a restore that reached past the form would be noticed in either content.
            const auto page = importPage(TestPage{c.content, "<< /XObject << /F 5 0 R >> >>"},
                                         {formObject(form, "Q Q 0 1 0 rg 0 0 300 300 re f")});
            EXPECT_EQ(names(page.layers), c.layers);
        }
}

TEST(PdfGraphicsState, ParametersApply)
{
    // Values outside the usual ones are deliberate. /LC 1.7 must act as 1 (round) and not 2, /LJ
    // -1 as 0 (miter), and /LC 5 as 2 (square). A /BM array takes its first name here, /Multiply.
    const QByteArray resources =
        "<< /ExtGState << /A << /LC 1.7 /LJ -1 /D [[3 2] 4] /LW 2 /BM [/Multiply /Normal] /CA 0.8 >> "
        "/B << /LC 5 /LJ 1 /D [4] /BM /Nope >> >> >>";
    auto page = importPage(TestPage{"/A gs 0 0 m 10 10 l S", resources});
    ASSERT_EQ(page.layers.size(), 1);
    // A reference into the layer held by page, valid only until page is assigned again below.
    const ShapeContent &a = *page.layers[0]->shape;
    EXPECT_EQ(a.cap, LineCap::round);
    EXPECT_EQ(a.join, LineJoin::miter);
    EXPECT_DOUBLE_EQ(a.strokeWidth.base, 2);
    EXPECT_DOUBLE_EQ(a.dash(), 3);
    EXPECT_DOUBLE_EQ(a.gap(), 2);
    EXPECT_EQ(page.layers[0]->blendMode, BlendMode::multiply);
    EXPECT_DOUBLE_EQ(page.layers[0]->opacity.base, 0.8);
    // /B is applied over /A, so each expectation below differs from what /A alone would leave.
    // /Missing names no entry and must change nothing. The new page replaces the old layers, which
    // is why b is taken afresh and a is not read any more.
    page = importPage(TestPage{"/A gs /B gs /Missing gs 0 0 m 10 10 l S", resources});
    const ShapeContent &b = *page.layers[0]->shape;
    EXPECT_EQ(b.cap, LineCap::square);
    EXPECT_EQ(b.join, LineJoin::round);
    // /D [4] has no inner dash array. It clears the dash of 3 that /A set instead of leaving it in
    // force.
    EXPECT_DOUBLE_EQ(b.dash(), 0);
    // The unknown name /Nope resets the blend to normal; it does not keep the multiply from /A.
    EXPECT_EQ(page.layers[0]->blendMode, BlendMode::normal);
}

TEST(PdfSoftMasks, MaskLayersAndTheirScope)
{
    // The mask's content sets white and paints 50 by 50, so a colour that leaked out of the mask
    // would show up as white in the page's own paths.
    const QByteArray group = formObject("/Group << /S /Transparency >> /Resources << >>", "1 g 0 0 50 50 re f");
    // /BC decides whether a backdrop layer appears under the mask's content. Gray 1 and CMYK 0 0 0
    // 0 are both white and need one; RGB 0 0 0 and a missing /BC are black and need none. For an
    // /Alpha mask the /BC is ignored, as the /Al cases show.
    const QByteArray resources =
        "<< /ExtGState << /Al << /SMask << /S /Alpha /G 5 0 R /BC [1] >> >> /Lu << /SMask << /S /Luminosity /G 5 0 R >> >> "
        "/White << /SMask << /S /Luminosity /G 5 0 R /BC [1] >> >> /Black << /SMask << /S /Luminosity /G 5 0 R /BC [0 0 0] >> >> "
        "/Cmyk << /SMask << /S /Luminosity /G 5 0 R /BC [0 0 0 0] >> >> /None << /SMask /None >> "
        "/Empty << /SMask << /S /Alpha /G 6 0 R >> >> >> >>";
    // Object 5 is the white group, object 6 a form that paints nothing and gives a mask without
    // children.
    const QList<QByteArray> objects{group, formObject("/Resources << >>", "")};
    struct Case {
        QByteArray content;
        QStringList top;
        // Without a value the case expects no masked group, and only the top-level names are
        // compared.
        std::optional<MaskMode> mode;
        // The numbers tell when a mask is painted: it takes its path number as gs runs, before the
        // content it masks. So under /Al the mask holds Path 1 and the square is Path 2. A mask
        // that is replaced or dropped unused still uses up its number, which is why a lone square
        // can be called Path 2.
        QStringList maskChildren;
    } cases[] = {
        {"q /Al gs " + square + " Q 20 20 5 5 re f", {"Masked Group 1", "Path 3"}, MaskMode::alpha, {"Path 1"}},
        {"q /Lu gs " + square + " Q", {"Masked Group 1"}, MaskMode::luminance, {"Path 1"}},
        {"q /White gs " + square + " Q", {"Masked Group 1"}, MaskMode::luminance, {"Backdrop 1", "Path 1"}},
        {"q /Black gs " + square + " Q", {"Masked Group 1"}, MaskMode::luminance, {"Path 1"}},
        {"q /Cmyk gs " + square + " Q", {"Masked Group 1"}, MaskMode::luminance, {"Backdrop 1", "Path 1"}},
        {"q /Al gs /Lu gs " + square + " Q", {"Masked Group 1"}, MaskMode::luminance, {"Path 2"}},  // replaced
        {"/Al gs /None gs " + square, {"Path 2"}, std::nullopt, {}},
        {"/Al gs q /None gs " + square + " Q", {"Masked Group 1"}, MaskMode::alpha, {"Path 1"}},  // outer depth stays
        {"/None gs " + square, {"Path 1"}, std::nullopt, {}},
        {"q /Empty gs " + square + " Q", {"Masked Group 1"}, MaskMode::alpha, {}},
        {"q /Al gs Q " + square, {"Path 2"}, std::nullopt, {}},  // nothing painted under it: no trace
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        const auto page = importPage(TestPage{c.content, resources}, objects);
        ASSERT_EQ(names(page.layers), c.top);
        if (!c.mode)
            continue;
        const Layer &masked = page.layers[0];
        // The mask comes first and at least one masked layer follows; without this check the
        // indexing below could run past the end.
        ASSERT_GE(masked->children.size(), 2);
        const Layer &mask = masked->children[0];
        // Only the prefix is compared, since the number behind it is not what the case is about.
        EXPECT_TRUE(mask->name.startsWith("Opacity Mask"));
        EXPECT_EQ(mask->mask, c.mode);
        EXPECT_EQ(names(mask->children), c.maskChildren);
        // Two children means a backdrop below the path. It has to differ from black, or it would
        // add nothing to a luminosity mask.
        if (c.maskChildren.size() == 2) {
            EXPECT_NE(mask->children[0]->shape->fill.base, RGBA(0, 0, 0, 1));
        }
    }
    // The state after a soft mask is the state before it: the mask's white fill stays inside.
    const auto page = importPage(TestPage{"1 0 0 rg q /Al gs " + square + " Q", resources}, objects);
    // children[0] is the mask, so children[1] is the square painted under it, still in the red set
    // before q.
    EXPECT_EQ(page.layers[0]->children[1]->shape->fill.base, RGBA(1, 0, 0, 1));
}

TEST(PdfOptionalContent, LayersFromMarkedContent)
{
    // Objects 5 to 8: groups Artwork (off), Locked one (locked), one without a name, Both (off and locked).
    const QList<QByteArray> objects{"<< /Type /OCG /Name (Artwork) >>", "<< /Type /OCG /Name (Ink) >>", "<< /Type /OCG >>",
                                    "<< /Type /OCG /Name (Both) >>"};
    const QByteArray catalog = "/OCProperties << /OCGs [5 0 R 6 0 R 7 0 R 8 0 R] /D << /OFF [5 0 R 8 0 R] /Locked [6 0 R 8 0 R] >> >>";
    // /Md is a membership dictionary listing Ink before Artwork. The case that uses it expects the
    // first listed group to give the name and the flags: Ink, visible and locked, and not the
    // hidden Artwork.
    const QByteArray resources = "<< /Properties << /Art 5 0 R /Ink 6 0 R /Anon 7 0 R /Both 8 0 R "
                                 "/Md << /Type /OCMD /OCGs [6 0 R 5 0 R] >> >> >>";
    struct Case {
        QByteArray content;
        QStringList top;
        // Compared for the first top-level layer only, and only where children are listed. In the
        // nested case that is Artwork, so the flags of Ink inside it are not looked at.
        bool visible, locked;
        QStringList children;
    } cases[] = {
        {"/OC /Art BDC " + square + " EMC", {"Artwork"}, false, false, {"Path 1"}},
        {"/OC /Ink BDC " + square + " EMC", {"Ink"}, true, true, {"Path 1"}},
        {"/OC /Both BDC " + square + " EMC", {"Both"}, false, true, {"Path 1"}},
        {"/OC /Anon BDC " + square + " EMC /OC /Anon BDC " + square + " EMC", {"Layer 1", "Layer 2"}, true, false, {"Path 1"}},
        {"/OC /Md BDC " + square + " EMC", {"Ink"}, true, true, {"Path 1"}},
        {"/OC << /Type /OCG /Name (Inline) >> BDC " + square + " EMC", {"Inline"}, true, false, {"Path 1"}},
        {"/Span << /MCID 1 >> BDC /Artifact BMC " + square + " EMC EMC", {"Path 1"}, true, false, {}},
        {"/OC /Art BDC /OC /Ink BDC " + square + " EMC EMC", {"Artwork"}, false, false, {"Ink"}},
        {"/OC /Ink BDC q 0 0 5 5 re W n " + square + " EMC 20 20 5 5 re f Q", {"Ink", "Path 2"}, true, true, {"Clip Group 1"}},
        {"EMC " + square + " EMC", {"Path 1"}, true, false, {}},
        {"/OC /Missing BDC " + square + " EMC", {"Path 1"}, true, false, {}},
    };
    PdfFiles files;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        const QString path = files.write("oc.pdf", makePdf({TestPage{c.content, resources}}, objects, catalog));
        const auto page = PDFImporter::interpretPage(PDFImporter::document(path), 1, 10);
        ASSERT_EQ(names(page.layers), c.top);
        // These cases expect no layer from the marked content: a /Span tag, a stray EMC and an
        // unknown property name leave plain paths behind.
        if (c.children.isEmpty())
            continue;
        const Layer &l = page.layers[0];
        EXPECT_EQ(l->visible, c.visible);
        EXPECT_EQ(l->locked, c.locked);
        // Compared with a filled optional, so an unset container fails just as false does.
        EXPECT_EQ(l->container, std::optional<bool>(true));
        EXPECT_EQ(names(l->children), c.children);
    }
}

TEST(PdfOptionalContent, AFormsEmcDoesNotEndItsPaintersLayer)
{
    // Artwork is off: what is painted inside it, in a form or after it, stays hidden with it.
    const QByteArray forms[] = {"/Resources << >>", "/Resources << >> /Group << /S /Transparency >>"};
    for (const QByteArray &form : forms) {
        SCOPED_TRACE(form.toStdString());
        PdfFiles files;
        // Here object 5 is the optional-content group and object 6 the form, whose content begins
        // with an EMC that has no BDC of its own.
        const QString path = files.write(
            "oc.pdf", makePdf({TestPage{"/OC /Art BDC /F Do " + square + " EMC", "<< /Properties << /Art 5 0 R >> /XObject << /F 6 0 R >> >>"}},
                              {"<< /Type /OCG /Name (Artwork) >>", formObject(form, "EMC 20 20 5 5 re f")},
                              "/OCProperties << /OCGs [5 0 R] /D << /OFF [5 0 R] >> >>"));
        const auto page = PDFImporter::interpretPage(PDFImporter::document(path), 1, 10);
        ASSERT_EQ(names(page.layers), QStringList{"Artwork"});
        EXPECT_FALSE(page.layers[0]->visible);
        // Path 1 comes from the form after its stray EMC, Path 2 from the page after Do. Had that
        // EMC closed Artwork, they would sit at the top level and be visible.
        EXPECT_EQ(names(page.layers[0]->children), (QStringList{"Path 1", "Path 2"}));
    }
}

TEST(PdfShadings, GradientsFromAxialAndRadialShadings)
{
    // A straight ramp: at x the colour is (1 - x, 0, x), which makes the expected end colours easy
    // to work out.
    const QByteArray redBlue = "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";
    auto shading = [&](const QByteArray &rest) { return "<< /ColorSpace /DeviceRGB " + redBlue + " " + rest + " >>"; };
    // /Dom runs the ramp from 0.2 to 0.8 only, so its ends are (0.8, 0, 0.2) and (0.2, 0, 0.8).
    // /Mesh has a type that gives no gradient, /Few lacks the fourth coordinate, and /Nothing is
    // not defined at all; sh with these three must add no layer.
    const QByteArray resources =
        "<< /Shading << /Ax " + shading("/ShadingType 2 /Coords [0 0 100 0]") + " /Up " + shading("/ShadingType 2 /Coords [0 0 0 100]")
        + " /Rad " + shading("/ShadingType 3 /Coords [10 10 0 50 50 40]") + " /Dom " + shading("/ShadingType 2 /Coords [0 0 100 0] /Domain [0.2 0.8]")
        + " /Mesh " + shading("/ShadingType 4") + " /Few " + shading("/ShadingType 2 /Coords [0 0 100]") + " >> "
        "/Pattern << /P << /PatternType 2 /Shading " + shading("/ShadingType 2 /Coords [0 0 100 0]") + " /Matrix [1 2 3 4 5] >> "
        "/T << /PatternType 1 >> >> /ExtGState << /Half << /ca 0.5 >> >> >>";
    struct Case {
        QByteArray content;
        int layers;
        PaintType type;
        RGBA from, to;
        // /Up runs towards larger y, which points up on a PDF page; the layer's angle for that is
        // -90, not 90.
        double angle;
    } cases[] = {
        {"/Ax sh", 1, PaintType::linear, {1, 0, 0, 1}, {0, 0, 1, 1}, 0},
        {"/Up sh", 1, PaintType::linear, {1, 0, 0, 1}, {0, 0, 1, 1}, -90},
        {"/Rad sh", 1, PaintType::radial, {1, 0, 0, 1}, {0, 0, 1, 1}, 0},
        {"/Dom sh", 1, PaintType::linear, {0.8, 0, 0.2, 1}, {0.2, 0, 0.8, 1}, 0},
        {"/Mesh sh /Few sh /Nothing sh", 0, PaintType::none, {}, {}, 0},
        {"/Pattern cs /P scn 0 0 10 10 re f", 1, PaintType::linear, {1, 0, 0, 1}, {0, 0, 1, 1}, 0},  // 5-number Matrix: identity
        {"/Pattern cs /T scn 0 0 10 10 re f", 1, PaintType::solid, {0.5, 0.5, 0.5, 1}, {1, 1, 1, 1}, 90},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        const auto page = importPage(TestPage{c.content, resources});
        ASSERT_EQ(page.layers.size(), c.layers);
        // With no layer there is no shape to read, so the remaining columns of that case are
        // unused.
        if (!c.layers)
            continue;
        const ShapeContent &s = *page.layers[0]->shape;
        EXPECT_EQ(s.fillType, c.type);
        // Compares first and second colour with the same two checks. Green is not compared; the
        // ramp has none.
        for (const auto &[got, want] : {std::pair{s.fill.base, c.from}, std::pair{s.fill2().base, c.to}}) {
            EXPECT_NEAR(got.r, want.r, 1e-9);
            EXPECT_NEAR(got.b, want.b, 1e-9);
        }
        EXPECT_NEAR(s.gradientAngle().base, c.angle, 1e-9);
    }
    // sh covers the page without a clip and exactly the clip with one; opacity multiplies.
    auto page = importPage(TestPage{"/Ax sh", resources});
    EXPECT_EQ(page.layers[0]->name, "Gradient 1");
    // The whole page of 612 by 792, in coordinates whose origin is the middle of the layer: -306
    // and -396 are half the width and height, negated.
    EXPECT_EQ(*page.layers[0].localBounds(0), QRectF(-306, -396, 612, 792));
    page = importPage(TestPage{"10 10 50 20 re W n /Half gs /Ax sh", resources});
    ASSERT_EQ(page.layers.size(), 1);
    // Only the size is compared, as local bounds do not tell where on the page the clip lies.
    EXPECT_EQ(page.layers[0].localBounds(0)->size(), QSizeF(50, 20));
    EXPECT_DOUBLE_EQ(page.layers[0]->opacity.base, 0.5);
}

TEST(PdfForms, EveryRunOfAFormIsChargedItsContent)
{
    // A form of blank content costs nothing but its bytes; painted a hundred times it still
    // counts every run against the page.
    PdfFiles files;
    QByteArray content;
    for (int i = 0; i < 100; ++i)
        content += "/F Do ";
    // The form holds 160,000 spaces and no operator, so a cost based on operators or layers alone
    // would come out near zero.
    const QString path = files.write("blank.pdf", makePdf({TestPage{content, "<< /XObject << /F 5 0 R >> >>"}},
                                                          {formObject("/Resources << >>", QByteArray(160'000, ' '))}));
    const PDFDocument doc = PDFImporter::document(path);
    // The interpreter is driven directly because spent() is read from it after the run. It is
    // built from the document's pdf and page, so doc is kept in a variable that outlives it.
    PDFInterpreter in(doc.pdf(), *doc.page(1), {}, 10);
    in.run();
    // The bound amounts to one unit for 16 bytes: 160,000 / 16 = 10,000 a run, and 100 runs make
    // 1,000,000. Charging the content once, at the first run, would stay far below that at this
    // rate.
    EXPECT_GE(in.spent(), 100 * 10'000);
}
