#pragma once

// Colours and faces of the window frame while the shared theme is not yet in the build.

#include <QColor>
#include <QFont>

namespace quorl::Look {

inline constexpr QColor paper{255, 255, 255};
inline constexpr QColor mist{245, 248, 244};
inline constexpr QColor rule{225, 227, 224};
inline constexpr QColor rule2{195, 200, 193};
inline constexpr QColor quiet{166, 172, 163};
inline constexpr QColor sub{136, 145, 132};
inline constexpr QColor ink{20, 21, 19};
inline constexpr QColor nsCanvas{237, 239, 236};

inline QFont font(double size, QFont::Weight weight = QFont::Normal)
{
    QFont f(QStringLiteral("Nimbus Sans"));
    f.setPixelSize(qRound(size));
    f.setWeight(weight);
    return f;
}

}  // namespace quorl::Look
