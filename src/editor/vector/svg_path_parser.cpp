/*
 * Reads SVG path text in one pass and draws it into a path builder. The tokenizer splits the text
 * into characters and hands out command letters, numbers and arc flags on request, while the main
 * loop picks a command, reads its arguments and updates the shared drawing state. That state
 * carries the current point, the start of the subpath and the last control point, which relative,
 * closing and smooth commands depend on, so each command must leave it right for the next. Errors
 * are thrown from wherever they are found, and the partly built path is dropped.
 */
#include "editor/vector/svg_path_parser.h"

#include <QPointF>
#include <QTextBoundaryFinder>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include <locale.h>

namespace quorl::SVGPath {

// message is declared before utf8_, so it is already set when description() reads it here. Keeping
// the bytes as a member lets what() return a pointer that lasts as long as the exception.
ParseError::ParseError(QString msg) : message(std::move(msg)), utf8_(description().toUtf8()) {}

QString ParseError::description() const { return QStringLiteral("SVG path: ") + message; }

namespace {

bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// The text as user-perceived characters, so that offsets in messages count what a person
// sees and a line break "\r\n" or a letter with a combining accent is one character.
class Tokens {
public:
    // The views in chars_ point into the member text_, not into the argument, so they stay valid
    // after the caller's string is gone.
    explicit Tokens(const QString &text) : text_(text)
    {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text_);
        qsizetype start = 0;
        while (finder.toNextBoundary() != -1) {
            const qsizetype end = finder.position();
            chars_.push_back(QStringView(text_).mid(start, end - start));
            start = end;
        }
    }

    bool atEnd() const { return index_ >= chars_.size(); }
    qsizetype offset() const { return qsizetype(index_); }

    void skip()
    {
        // Any run of commas and spaces counts as one gap, so "10,,20" reads as 10 and 20.
        while (!atEnd() && isSeparator(chars_[index_]))
            ++index_;
    }

    // A letter other than e and E; nothing is consumed otherwise.
    std::optional<QString> command()
    {
        skip();
        if (atEnd())
            return std::nullopt;
        const QStringView c = chars_[index_];
        // e and E are kept for exponents. A stray one is left in place, and the number read that
        // follows refuses it.
        if (!firstIsLetter(c) || c == u"e" || c == u"E")
            return std::nullopt;
        ++index_;
        return c.toString();
    }

    // Takes the longest run that could be a number and leaves the verdict to convert(). A second
    // dot or a sign ends the run, so "1.5.5" gives 1.5 and .5, and "10-5" gives 10 and -5. An
    // error reports where the run began, not where it broke.
    double number()
    {
        skip();
        const qsizetype start = offset();
        QString text;
        if (!atEnd() && (chars_[index_] == u"-" || chars_[index_] == u"+"))
            text += chars_[index_++];
        bool dot = false;
        bool exponent = false;
        while (!atEnd()) {
            const QStringView c = chars_[index_];
            // This also lets in numerals outside 0–9, such as "½"; convert() then refuses the
            // whole run.
            if (firstIsNumeric(c)) {
                text += c;
            } else if (c == u"." && !dot && !exponent) {
                dot = true;
                text += c;
            } else if ((c == u"e" || c == u"E") && !exponent) {
                exponent = true;
                text += c;
                // A sign belongs to the number only right after the exponent letter. The index
                // moves onto the sign here and past it at the end of the loop.
                if (index_ + 1 < chars_.size() && (chars_[index_ + 1] == u"-" || chars_[index_ + 1] == u"+"))
                    text += chars_[++index_];
            } else {
                break;
            }
            ++index_;
        }
        const std::optional<double> v = convert(text);
        if (!v)
            throw ParseError(QStringLiteral("expected a number at offset ") + QString::number(start));
        lastNumberStart_ = start;
        return *v;
    }

    // Reads exactly one character, so flags may be written without gaps: "0110" is flag 0, flag 1
    // and then the number 10.
    bool flag()
    {
        skip();
        if (!atEnd() && (chars_[index_] == u"0" || chars_[index_] == u"1"))
            return chars_[index_++] == u"1";
        throw ParseError(QStringLiteral("expected arc flag"));
    }

    // Where the last number read began, for a value that only overflows once it is made
    // relative to the current point.
    qsizetype lastNumberStart() const { return lastNumberStart_; }

private:
    static char32_t first(QStringView c) { return c.isEmpty() ? 0 : c.toUcs4().value(0); }
    static bool isSeparator(QStringView c) { return c == u"," || QChar::isSpace(first(c)); }
    static bool firstIsLetter(QStringView c) { return QChar::isLetter(first(c)); }
    static bool firstIsNumeric(QStringView c) { return QChar::isNumber(first(c)); }

    // Strict: the whole text must be a decimal number, and a finite one (1e400 is not).
    static std::optional<double> convert(const QString &text)
    {
        // The whole text is checked against the grammar first, because strtod_l stops quietly at
        // the first byte it cannot use and returns what it has so far.
        const QByteArray a = text.toUtf8();
        qsizetype i = 0;
        const qsizetype n = a.size();
        auto digits = [&] {
            const qsizetype from = i;
            while (i < n && a[i] >= '0' && a[i] <= '9')
                ++i;
            return i - from;
        };
        if (i < n && (a[i] == '+' || a[i] == '-'))
            ++i;
        qsizetype mantissa = digits();
        if (i < n && a[i] == '.') {
            ++i;
            mantissa += digits();
        }
        // One digit on either side of the dot is enough: "5." and ".5" pass, while ".", "-" and
        // empty text fail.
        if (mantissa == 0)
            return std::nullopt;
        if (i < n && (a[i] == 'e' || a[i] == 'E')) {
            ++i;
            if (i < n && (a[i] == '+' || a[i] == '-'))
                ++i;
            // An exponent letter without digits makes the number invalid; "1e" is not read as 1.
            if (digits() == 0)
                return std::nullopt;
        }
        if (i != n)
            return std::nullopt;
        // The C locale whatever the process's, so "1.5" never reads as 1.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        const double v = strtod_l(a.constData(), nullptr, cLocale);
        if (!std::isfinite(v))
            return std::nullopt;
        return v;
    }

    QString text_;
    std::vector<QStringView> chars_;
    size_t index_ = 0;
    qsizetype lastNumberStart_ = 0;
};

// What one command leaves for the next. At most one of lastCubic and lastQuad is set, and only
// when the previous command was of that curve kind, so S and T reflect a control point of their
// own kind or none.
struct State {
    Bezier::PathBuilder path;
    QPointF current{0, 0};
    QPointF subpathStart{0, 0};
    std::optional<QPointF> lastCubic;
    std::optional<QPointF> lastQuad;
};

// A coordinate pair, relative ones offset by `base`; a sum that overflows is refused at the
// place of the number that caused it.
QPointF readPoint(Tokens &tokens, bool relative, QPointF base)
{
    const double x = tokens.number();
    // Saved now because reading y overwrites it, and the overflow check on x comes after both
    // reads.
    const qsizetype xStart = tokens.lastNumberStart();
    const double y = tokens.number();
    const QPointF p = relative ? QPointF(x + base.x(), y + base.y()) : QPointF(x, y);
    if (!std::isfinite(p.x()))
        throw ParseError(QStringLiteral("expected a number at offset ") + QString::number(xStart));
    if (!std::isfinite(p.y()))
        throw ParseError(QStringLiteral("expected a number at offset ") + QString::number(tokens.lastNumberStart()));
    return p;
}

double readCoordinate(Tokens &tokens, bool relative, double base)
{
    const double v = tokens.number() + (relative ? base : 0);
    if (!std::isfinite(v))
        throw ParseError(QStringLiteral("expected a number at offset ") + QString::number(tokens.lastNumberStart()));
    return v;
}

// The endpoint-to-centre conversion of the SVG implementation notes, drawn as cubic segments of
// at most a quarter turn each. The radii test uses Λ divided through, which is the notes'
// formula without its overflow for large radii; anything still not finite becomes a line.
void arc(State &s, double rx, double ry, double phiDegrees, bool large, bool sweep, QPointF p)
{
    const QPointF p0 = s.current;
    // With equal end points lambda below would be 0 and the division by it meaningless, so nothing
    // is drawn.
    if (p0.x() == p.x() && p0.y() == p.y())
        return;
    // Must come before the divisions by rx and ry below.
    if (rx == 0 || ry == 0) {
        s.path.lineTo(p);
        return;
    }
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    const double phi = phiDegrees * M_PI / 180;
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    const double dx = (p0.x() - p.x()) / 2, dy = (p0.y() - p.y()) / 2;
    // Half the chord, turned into the ellipse's own axes, where the radii apply directly.
    const double x1 = cosPhi * dx + sinPhi * dy;
    const double y1 = cosPhi * dy - sinPhi * dx;
    double lambda = (x1 / rx) * (x1 / rx) + (y1 / ry) * (y1 / ry);
    // Above 1 the ellipse is too small to reach both points, so both radii grow by the same
    // factor. From (0,0) to (20,0) with radii 5, lambda is 4, the radii become 10 and the centre
    // lands at (10,0).
    if (lambda > 1) {
        const double grow = std::sqrt(lambda);
        rx *= grow;
        ry *= grow;
        lambda = (x1 / rx) * (x1 / rx) + (y1 / ry) * (y1 / ry);
    }
    // After growing, lambda may round to slightly more than 1; the limit at 0 keeps the root real.
    double c = std::sqrt(std::max(0.0, (1 - lambda) / lambda));
    // Two ellipses of these radii pass through both points; the sign picks the centre that fits
    // the two flags.
    if (large == sweep)
        c = -c;
    const double cxp = c * rx * y1 / ry;
    const double cyp = -c * ry * x1 / rx;
    const double cx = cosPhi * cxp - sinPhi * cyp + (p0.x() + p.x()) / 2;
    const double cy = sinPhi * cxp + cosPhi * cyp + (p0.y() + p.y()) / 2;
    const double ux = (x1 - cxp) / rx, uy = (y1 - cyp) / ry;
    const double vx = (-x1 - cxp) / rx, vy = (-y1 - cyp) / ry;
    const double theta1 = std::atan2(uy, ux);
    // atan2 gives the turn between the two radii within half a turn either way. Adding or removing
    // a full turn makes its sign agree with sweep, which also yields the long way round where that
    // is wanted.
    double delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    if (sweep && delta < 0)
        delta += 2 * M_PI;
    else if (!sweep && delta > 0)
        delta -= 2 * M_PI;
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(theta1) || !std::isfinite(delta)
        || !std::isfinite(rx) || !std::isfinite(ry)) {
        s.path.lineTo(p);
        return;
    }
    // Qt applies the left factor first: a point of the unit circle is scaled, then rotated, then
    // moved to the centre.
    const QTransform unitToPath = QTransform::fromScale(rx, ry) * QTransform().rotateRadians(phi)
        * QTransform::fromTranslate(cx, cy);
    // The small deduction keeps a half turn that rounds to just over pi at two segments instead of
    // three.
    const int segments = std::max(1, int(std::ceil(std::fabs(delta) / (M_PI / 2) - 1e-9)));
    const double step = delta / segments;
    // Handle length that makes a cubic follow a unit circle over one step, about 0.5523 for a
    // quarter turn. It takes the sign of step, so the handles turn round with the direction.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    for (int i = 0; i < segments; ++i) {
        const double a = theta1 + step * i;
        const double b = a + step;
        const QPointF from(std::cos(a), std::sin(a));
        const QPointF to(std::cos(b), std::sin(b));
        const QPointF c1 = unitToPath.map(from + k * QPointF(-from.y(), from.x()));
        const QPointF c2 = unitToPath.map(to - k * QPointF(-to.y(), to.x()));
        // The last segment ends exactly on the end point, not on its rounded image.
        const QPointF end = i + 1 == segments ? p : unitToPath.map(to);
        // Segments already added stay, and a straight line finishes the arc, so the path still
        // arrives at p.
        if (!finite(c1) || !finite(c2) || !finite(end)) {
            s.path.lineTo(p);
            return;
        }
        s.path.cubicTo(c1, c2, end);
    }
}

}  // namespace

QPainterPath parse(const QString &d)
{
    return parseOutline(d).painterPath();
}

Bezier::PathBuilder parseOutline(const QString &d)
{
    Tokens tokens(d);
    State s;
    std::optional<QString> command;
    for (;;) {
        // Without a letter the text has either ended or holds more arguments for the last command:
        // "L1 2 3 4" draws two lines.
        if (std::optional<QString> c = tokens.command()) {
            command = c;
        } else {
            tokens.skip();
            if (tokens.atEnd())
                return s.path;
            if (!command)
                throw ParseError(QStringLiteral("path must start with a command"));
        }
        const QString letter = *command;
        // Only the ten ASCII letters are commands; any other letter is refused below.
        const char16_t u = letter.size() == 1 ? letter[0].unicode() : 0;
        const bool relative = u >= 'a' && u <= 'z';
        // Letters beyond ASCII become 0 rather than being narrowed, since the low byte of U+014D,
        // for example, is that of 'M'.
        const char op = u < 128 ? char(relative ? u - 'a' + 'A' : u) : 0;
        // Fixed for the whole command: all the points of a relative curve are offsets from where
        // it starts, not from one another.
        const QPointF base = s.current;
        switch (op) {
        case 'M': {
            const QPointF p = readPoint(tokens, relative, base);
            s.path.moveTo(p);
            s.current = s.subpathStart = p;
            s.lastCubic.reset();
            s.lastQuad.reset();
            // Further pairs after a move are lines, so "m1 1 2 2" moves to (1,1) and draws to
            // (3,3).
            command = relative ? QStringLiteral("l") : QStringLiteral("L");
            continue;
        }
        case 'L': {
            const QPointF p = readPoint(tokens, relative, base);
            s.path.lineTo(p);
            s.current = p;
            s.lastCubic.reset();
            s.lastQuad.reset();
            break;
        }
        case 'H': {
            const double x = readCoordinate(tokens, relative, base.x());
            s.current = QPointF(x, s.current.y());
            s.path.lineTo(s.current);
            s.lastCubic.reset();
            s.lastQuad.reset();
            break;
        }
        case 'V': {
            const double y = readCoordinate(tokens, relative, base.y());
            s.current = QPointF(s.current.x(), y);
            s.path.lineTo(s.current);
            s.lastCubic.reset();
            s.lastQuad.reset();
            break;
        }
        case 'C': {
            const QPointF c1 = readPoint(tokens, relative, base);
            const QPointF c2 = readPoint(tokens, relative, base);
            const QPointF p = readPoint(tokens, relative, base);
            s.path.cubicTo(c1, c2, p);
            s.current = p;
            s.lastCubic = c2;
            s.lastQuad.reset();
            break;
        }
        case 'S': {
            const QPointF c2 = readPoint(tokens, relative, base);
            const QPointF p = readPoint(tokens, relative, base);
            // The previous control point mirrored through the current point, so the curves join
            // smoothly: (8,3) about (10,0) gives (12,-3). It has to be worked out before current
            // moves on.
            const QPointF c1 = s.lastCubic ? 2 * s.current - *s.lastCubic : s.current;
            s.path.cubicTo(c1, c2, p);
            s.current = p;
            s.lastCubic = c2;
            s.lastQuad.reset();
            break;
        }
        case 'Q': {
            const QPointF c = readPoint(tokens, relative, base);
            const QPointF p = readPoint(tokens, relative, base);
            s.path.quadTo(c, p);
            s.current = p;
            s.lastQuad = c;
            s.lastCubic.reset();
            break;
        }
        case 'T': {
            const QPointF p = readPoint(tokens, relative, base);
            const QPointF c = s.lastQuad ? 2 * s.current - *s.lastQuad : s.current;
            s.path.quadTo(c, p);
            s.current = p;
            // The mirrored point is stored even though it was not in the text, so that a chain of
            // T commands keeps reflecting.
            s.lastQuad = c;
            s.lastCubic.reset();
            break;
        }
        case 'A': {
            // The radii and the rotation are never relative; only the end point is.
            const double rx = tokens.number();
            const double ry = tokens.number();
            const double phi = tokens.number();
            const bool large = tokens.flag();
            const bool sweep = tokens.flag();
            const QPointF p = readPoint(tokens, relative, base);
            arc(s, rx, ry, phi, large, sweep, p);
            // Set after arc(), which takes its start from current and does not move it.
            s.current = p;
            s.lastCubic.reset();
            s.lastQuad.reset();
            break;
        }
        case 'Z':
            s.path.close();
            // A command that follows without a new M starts from here: after "M1 1 L5 1 Z", "l2 0"
            // ends at (3,1).
            s.current = s.subpathStart;
            s.lastCubic.reset();
            s.lastQuad.reset();
            tokens.skip();
            command.reset();  // a number right after Z has no command to repeat
            break;
        default:
            throw ParseError(QStringLiteral("unknown command '") + letter + QLatin1Char('\''));
        }
    }
}

}  // namespace quorl::SVGPath
