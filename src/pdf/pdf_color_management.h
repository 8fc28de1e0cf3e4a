#pragma once

// Colour management of the import: CMYK, Lab (D50) and embedded ICC profiles into sRGB through
// Little CMS. CMYK without a profile of its own goes through one generic press profile made at
// run time, so the same ink values give the same colour everywhere in the program.

#include "model/rgba.h"

#include <QByteArray>

#include <memory>

namespace quorl::ColorManagement {

// An embedded profile and its transforms into sRGB; safe to use from several threads.
class Profile {
public:
    ~Profile();
    Profile(const Profile &) = delete;
    Profile &operator=(const Profile &) = delete;

    int channels() const { return channels_; }
    bool valid() const { return toDouble_ && to8_; }
    // Components 0–1 each (the profile's own encoding); alpha 1.
    RGBA rgba(const double *components) const;
    // `count` pixels of `channels()` bytes each into RGBA bytes (alpha untouched).
    void convert8(const unsigned char *in, unsigned char *rgba, int count) const;

private:
    friend std::shared_ptr<const Profile> profile(const QByteArray &iccData);
    friend const Profile &genericCmyk();
    Profile() = default;
    int channels_ = 0;
    void *toDouble_ = nullptr;  // cmsHTRANSFORM
    void *to8_ = nullptr;
};

// The profile of these bytes, or nothing when Little CMS rejects them; kept in a small cache
// so that the same profile met on every colour operator is parsed once.
std::shared_ptr<const Profile> profile(const QByteArray &iccData);

// The generic CMYK press profile (coated paper, made once per process).
const Profile &genericCmyk();
// That profile as ICC bytes (version 4, CMYK to Lab), for embedding or inspection.
QByteArray genericCmykProfileData();

// Ink values 0–1.
RGBA cmyk(double c, double m, double y, double k);
// L 0–100, a and b in their natural units, D50.
RGBA lab(double l, double a, double b);

}  // namespace quorl::ColorManagement
