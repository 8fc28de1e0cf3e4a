/*
 * Converts CMYK, Lab and ICC colours to sRGB through Little CMS. A profile is opened from bytes or
 * computed, link() makes one transform for double colours and one for rows of bytes, and the
 * profile handle is closed while the Profile object keeps the transforms. Embedded profiles are
 * shared through a mutex-guarded cache keyed by a hash of their bytes. The generic press profile
 * is sampled from an ink model, and cmyk() goes through it.
 */
#include "pdf_color_management.h"

#include <QCryptographicHash>
#include <QList>

#include <lcms2.h>

#include <cmath>
#include <mutex>

namespace quorl::ColorManagement {

namespace {

// Any channel layout, read as 0–1 per component (Little CMS scales "any" spaces that way).
cmsUInt32Number doubleFormat(int channels)
{
    // The size field has three bits, so an 8-byte double is written as size 0 with the float bit
    // set.
    return FLOAT_SH(1) | COLORSPACE_SH(PT_ANY) | CHANNELS_SH(channels) | BYTES_SH(0);
}
cmsUInt32Number byteFormat(int channels) { return COLORSPACE_SH(PT_ANY) | CHANNELS_SH(channels) | BYTES_SH(1); }

// Matched colours stay inside sRGB, as the display's colour matching gives them.
RGBA clamped(const double *rgb)
{
    // The finite test comes first because std::clamp hands a NaN back unchanged; an infinite value
    // also becomes 0, not 1.
    auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    return {unit(rgb[0]), unit(rgb[1]), unit(rgb[2]), 1};
}

cmsHPROFILE srgbProfile()
{
    static cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    return srgb;
}

// ---- the generic press profile ----------------------------------------------------------------
//
// A Yule-Nielsen modified Neugebauer model of four process inks on coated paper: the colours of
// the sixteen overprints (paper, each ink, every combination) are mixed by the Demichel
// weights of the ink coverages in the square root of XYZ, which stands in for dot gain. The
// overprint colours are typical of offset printing on coated stock. The table is made relative
// to the paper, so no ink is white.

struct Lab {
    double l, a, b;
};

// Index bits: cyan 1, magenta 2, yellow 4, black 8.
constexpr Lab overprints[16] = {
    {95, 0, -2},   {55, -37, -50}, {48, 74, -3},  {24, 22, -46}, {89, -5, 93},  {50, -65, 27},
    {47, 68, 48},  {23, 0, 0},     {16, 0, 0},    {12, -8, -14}, {11, 12, -4},  {9, 4, -10},
    {15, -2, 10},  {11, -10, 3},   {10, 9, 4},    {8, 0, 0},
};

struct Primaries {
    double root[16][3];  // √XYZ of each overprint, relative to the paper (D50 white)
};

const Primaries &primaries()
{
    // Dividing by the paper and multiplying by the white turns entry 0 into the white itself, so
    // zero ink gives L 100 although the paper is listed with L 95.
    static const Primaries p = [] {
        Primaries out{};
        cmsCIEXYZ paper;
        const cmsCIELab paperLab{overprints[0].l, overprints[0].a, overprints[0].b};
        cmsLab2XYZ(cmsD50_XYZ(), &paper, &paperLab);
        const cmsCIEXYZ *white = cmsD50_XYZ();
        for (int i = 0; i < 16; ++i) {
            const cmsCIELab lab{overprints[i].l, overprints[i].a, overprints[i].b};
            cmsCIEXYZ xyz;
            cmsLab2XYZ(cmsD50_XYZ(), &xyz, &lab);
            out.root[i][0] = std::sqrt(std::max(0.0, xyz.X / paper.X * white->X));
            out.root[i][1] = std::sqrt(std::max(0.0, xyz.Y / paper.Y * white->Y));
            out.root[i][2] = std::sqrt(std::max(0.0, xyz.Z / paper.Z * white->Z));
        }
        return out;
    }();
    return p;
}

cmsInt32Number pressSampler(const cmsUInt16Number in[], cmsUInt16Number out[], void *)
{
    const double ink[4] = {in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0, in[3] / 65535.0};
    const Primaries &p = primaries();
    double mix[3] = {0, 0, 0};
    // The weights sum to 1. Half cyan alone weighs paper and cyan 0.5 each and the other fourteen
    // 0: the roots of Y, 1 and about 0.51, average 0.756, and squaring gives 0.57, darker than the
    // 0.63 of a plain average.
    for (int i = 0; i < 16; ++i) {
        double w = 1;
        for (int k = 0; k < 4; ++k)
            w *= (i >> k) & 1 ? ink[k] : 1 - ink[k];
        for (int c = 0; c < 3; ++c)
            mix[c] += w * p.root[i][c];
    }
    const cmsCIEXYZ xyz{mix[0] * mix[0], mix[1] * mix[1], mix[2] * mix[2]};
    cmsCIELab lab;
    cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
    cmsFloat2LabEncoded(out, &lab);
    return TRUE;
}

cmsHPROFILE makePressProfile()
{
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    if (!profile)
        return nullptr;
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsSetHeaderRenderingIntent(profile, INTENT_PERCEPTUAL);
    // Identity curves around the table: the layout a version 4 profile can store.
    cmsPipeline *lut = cmsPipelineAlloc(nullptr, 4, 3);
    // Seventeen nodes per ink make 17^4 = 83521 grid points; colours between them are
    // interpolated.
    cmsStage *clut = cmsStageAllocCLut16bit(nullptr, 17, 4, 3, nullptr);
    bool ok = lut && clut && cmsStageSampleCLut16bit(clut, pressSampler, nullptr, 0)
           && cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr))
           && cmsPipelineInsertStage(lut, cmsAT_END, clut);
    // Inserting the table is the last step of the chain above, so if that chain failed the
    // pipeline does not own the table yet. After a successful insertion cmsPipelineFree releases
    // it, and freeing it here too would free it twice.
    if (!ok && clut)
        cmsStageFree(clut);
    ok = ok && cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    // Only the ink-to-Lab direction is stored, so the profile can be a source but not a
    // destination. Little CMS falls back to this table for the relative colorimetric intent used
    // by link().
    ok = ok && cmsWriteTag(profile, cmsSigAToB0Tag, lut) && cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    if (cmsMLU *mlu = cmsMLUalloc(nullptr, 1)) {
        cmsMLUsetASCII(mlu, "en", "US", "Quorl generic CMYK (coated press model)");
        cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
        cmsMLUfree(mlu);
    }
    if (lut)
        cmsPipelineFree(lut);
    if (!ok) {
        cmsCloseProfile(profile);
        return nullptr;
    }
    return profile;
}

}  // namespace

Profile::~Profile()
{
    if (toDouble_)
        cmsDeleteTransform(toDouble_);
    if (to8_)
        cmsDeleteTransform(to8_);
}

// Needs a linked profile and channels_ readable values. profile() hands out only linked ones;
// users of genericCmyk() must check valid() first, as cmyk() does.
RGBA Profile::rgba(const double *components) const
{
    double in[cmsMAXCHANNELS] = {};
    for (int i = 0; i < channels_; ++i)
        in[i] = std::isfinite(components[i]) ? std::clamp(components[i], 0.0, 1.0) : 0.0;
    double out[3] = {0, 0, 0};
    cmsDoTransform(toDouble_, in, out, 1);
    return clamped(out);
}

void Profile::convert8(const unsigned char *in, unsigned char *rgba, int count) const
{
    cmsDoTransform(to8_, in, rgba, cmsUInt32Number(count));
}

namespace {

// Builds both transforms; nothing when Little CMS cannot link the profile to sRGB.
bool link(cmsHPROFILE source, int channels, void *&toDouble, void *&to8)
{
    const cmsUInt32Number flags = cmsFLAGS_NOCACHE;  // shared across threads
    toDouble = cmsCreateTransform(source, doubleFormat(channels), srgbProfile(), TYPE_RGB_DBL,
                                  INTENT_RELATIVE_COLORIMETRIC, flags);
    to8 = cmsCreateTransform(source, byteFormat(channels), srgbProfile(), TYPE_RGBA_8, INTENT_RELATIVE_COLORIMETRIC,
                             flags);
    // If only one transform could be made, its handle stays in the caller's Profile, whose
    // destructor releases it.
    return toDouble && to8;
}

}  // namespace

std::shared_ptr<const Profile> profile(const QByteArray &iccData)
{
    static std::mutex mutex;
    static QList<std::pair<QByteArray, std::shared_ptr<const Profile>>> cache;  // most recent first
    const QByteArray key = QCryptographicHash::hash(iccData, QCryptographicHash::Sha1);
    {
        const std::lock_guard lock(mutex);
        for (qsizetype i = 0; i < cache.size(); ++i)
            if (cache[i].first == key) {
                // The pointer is copied before the move, because afterwards index i holds the
                // entry that stood before it.
                auto found = cache[i].second;
                cache.move(i, 0);
                return found;
            }
    }
    std::shared_ptr<const Profile> made;
    if (cmsHPROFILE source = cmsOpenProfileFromMem(iccData.constData(), cmsUInt32Number(iccData.size()))) {
        const int channels = int(cmsChannelsOf(cmsGetColorSpace(source)));
        auto p = std::shared_ptr<Profile>(new Profile);
        p->channels_ = channels;
        // The channel field of a Little CMS format is four bits wide, hence the limit of 15.
        if (channels >= 1 && channels <= 15 && cmsGetEncodedICCversion(source) > 0
            && link(source, channels, p->toDouble_, p->to8_))
            made = p;
        cmsCloseProfile(source);
    }
    const std::lock_guard lock(mutex);
    // Rejected bytes are cached as null too, which spares parsing them again. The lock is not held
    // while building, so two threads may build the same profile and add it twice; a search takes
    // the front entry.
    cache.prepend({key, made});
    if (cache.size() > 32)
        cache.removeLast();
    return made;
}

const Profile &genericCmyk()
{
    static const Profile *generic = [] {
        auto *p = new Profile;
        p->channels_ = 4;
        if (cmsHPROFILE press = makePressProfile()) {
            // On failure the object still exists but valid() is false, and cmyk() then returns
            // black.
            link(press, 4, p->toDouble_, p->to8_);
            cmsCloseProfile(press);
        }
        return p;
    }();
    return *generic;
}

QByteArray genericCmykProfileData()
{
    cmsHPROFILE press = makePressProfile();
    if (!press)
        return {};
    cmsUInt32Number size = 0;
    QByteArray bytes;
    // The first call, without a buffer, only reports the size needed; the second writes the bytes.
    if (cmsSaveProfileToMem(press, nullptr, &size) && size > 0) {
        bytes.resize(qsizetype(size));
        if (!cmsSaveProfileToMem(press, bytes.data(), &size))
            bytes.clear();
    }
    cmsCloseProfile(press);
    return bytes;
}

RGBA cmyk(double c, double m, double y, double k)
{
    const Profile &p = genericCmyk();
    if (!p.valid())
        return {0, 0, 0, 1};
    const double v[4] = {c, m, y, k};
    return p.rgba(v);
}

RGBA lab(double l, double a, double b)
{
    static cmsHTRANSFORM transform = [] {
        cmsHPROFILE labProfile = cmsCreateLab4Profile(nullptr);
        cmsHTRANSFORM t = cmsCreateTransform(labProfile, TYPE_Lab_DBL, srgbProfile(), TYPE_RGB_DBL,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
        cmsCloseProfile(labProfile);
        return t;
    }();
    // One non-finite value makes the whole colour black, whereas Profile::rgba() zeroes just the
    // component concerned.
    if (!transform || !std::isfinite(l) || !std::isfinite(a) || !std::isfinite(b))
        return {0, 0, 0, 1};
    const cmsCIELab in{l, a, b};
    double out[3] = {0, 0, 0};
    cmsDoTransform(transform, &in, out, 1);
    return clamped(out);
}

}  // namespace quorl::ColorManagement
