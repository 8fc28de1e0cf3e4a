#include "widgets/caption.h"
#include "widgets/theme.h"

#include <gtest/gtest.h>

using namespace quorl;

// A caption sized to its text shows all of it: the whole-pixel advance of some texts is a pixel
// short of their real width, which cut "300 at 30 fps" to "300 at 30 f…".
TEST(Caption, SizedToItsTextShowsItWhole)
{
    for (const char *text : {"300 at 30 fps", "  /  ", "Untitled", "Rendering 42%", "1080 \u00d7 1350"}) {
        for (const double size : {11.0, 12.0, 13.0, 14.0}) {
            Caption caption(QString::fromUtf8(text), Swiss::font(size), Swiss::ink);
            caption.resize(caption.sizeHint());
            EXPECT_EQ(caption.shownText(), QString::fromUtf8(text)) << text << " at " << size;
        }
    }
    Caption narrow(QStringLiteral("A long caption"), Swiss::font(12), Swiss::ink);
    narrow.resize(30, narrow.sizeHint().height());
    EXPECT_TRUE(narrow.shownText().endsWith(QChar(0x2026)));
}
