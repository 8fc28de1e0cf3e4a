// The operator table and the operand stack of the content-stream scan.

#include "pdf_interpreter.h"

#include "pdf_objects.h"

#include <qpdf/QPDF.hh>

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

namespace quorl {

namespace {

// CG keeps a bounded operand stack too; a stream of operands without operators must not grow
// memory without end.
constexpr size_t maxOperands = 4096;
// Tokens read between two charges to the page's budget where no operator comes.
constexpr qint64 tokensPerCharge = 1024;

using Callback = void (*)(PDFScanner &, PDFInterpreter &);

// An integer operand for caps and joins: truncated and limited to 0…2; nothing when unusable.
std::optional<int> smallEnum(PDFScanner &s)
{
    const auto v = PDFInterpreter::numbers(s, 1);
    if (!v)
        return std::nullopt;
    // The result is cast straight to LineCap or LineJoin by the callbacks for J and j, so it must
    // stay in range: 1.9 becomes 1, -3 becomes 0 and 7 becomes 2.
    const double t = std::trunc(v->first());
    return int(std::clamp(t, 0.0, 2.0));
}

void pathPoint(PDFScanner &s, PDFInterpreter &in, bool line)
{
    const auto v = PDFInterpreter::numbers(s, 2);
    if (!v)
        return;
    const auto p = in.toDocument((*v)[0], (*v)[1]);
    if (!p)
        return;
    // A line needs a point to start from. With an empty path, l therefore begins one at its own
    // point instead of being dropped.
    if (!line || in.pathIsEmpty())
        in.path.moveTo(*p);
    else
        in.path.lineTo(*p);
}

void curve(PDFScanner &s, PDFInterpreter &in, int form)
{
    const auto v = PDFInterpreter::numbers(s, form == 0 ? 6 : 4);
    // Unlike l, a curve with no current point is skipped outright: v in particular takes its first
    // control point from there.
    if (!v || in.pathIsEmpty())
        return;
    QPointF c1, c2, end;
    if (form == 0) {  // c
        const auto a = in.toDocument((*v)[0], (*v)[1]);
        const auto b = in.toDocument((*v)[2], (*v)[3]);
        const auto e = in.toDocument((*v)[4], (*v)[5]);
        if (!a || !b || !e)
            return;
        c1 = *a, c2 = *b, end = *e;
    } else if (form == 1) {  // v
        const auto b = in.toDocument((*v)[0], (*v)[1]);
        const auto e = in.toDocument((*v)[2], (*v)[3]);
        if (!b || !e)
            return;
        c1 = in.path.currentPosition(), c2 = *b, end = *e;
    } else {  // y
        const auto a = in.toDocument((*v)[0], (*v)[1]);
        const auto e = in.toDocument((*v)[2], (*v)[3]);
        if (!a || !e)
            return;
        // For y the second control point coincides with the end point, so only two points are read
        // and converted.
        c1 = *a, c2 = *e, end = *e;
    }
    in.path.cubicTo(c1, c2, end);
}

void rectangle(PDFScanner &s, PDFInterpreter &in)
{
    const auto v = PDFInterpreter::numbers(s, 4);
    if (!v)
        return;
    // Width and height may be negative: 10 20 30 -5 gives the corners (10, 20), (40, 20), (40, 15)
    // and (10, 15). Each corner is converted on its own, so the outline need not stay parallel to
    // the axes.
    const double x = (*v)[0], y = (*v)[1], w = (*v)[2], h = (*v)[3];
    const auto a = in.toDocument(x, y);
    const auto b = in.toDocument(x + w, y);
    const auto c = in.toDocument(x + w, y + h);
    const auto d = in.toDocument(x, y + h);
    // All four corners are checked before the first moveTo, so a rectangle is added whole or not
    // at all.
    if (!a || !b || !c || !d)
        return;
    in.path.moveTo(*a);
    in.path.lineTo(*b);
    in.path.lineTo(*c);
    in.path.lineTo(*d);
    in.path.close();
}

void textLine(PDFInterpreter &in, double tx, double ty)
{
    // With Qt's order of multiplication the translation applies first, in the units of the current
    // line. If lineMatrix scales by 2 and sits at (100, 700), a move of (5, -12) leads to (110,
    // 676).
    const QTransform m = QTransform::fromTranslate(tx, ty) * in.lineMatrix;
    const double parts[] = {m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy()};
    // The product can overflow even though the operands are finite. Both matrices then keep their
    // old values, so one bad move does not spoil the text that follows.
    for (double p : parts)
        if (!std::isfinite(p))
            return;
    // Moves are measured from the start of the line, not from where the last shown string ended.
    // Setting both matrices together brings the text position back to that start.
    in.lineMatrix = m;
    in.textMatrix = m;
}

// The object operators whose interpretation comes later still take their operands, so that a
// page parses end to end.
void ignore(PDFScanner &, PDFInterpreter &) {}

// Wraps the raw bytes undecoded, so that Tj, ' and " can hand show() the same kind of list that TJ
// builds.
PDFObject shownString(const QByteArray &bytes)
{
    PDFObject o;
    o.kind = PDFObject::Kind::string;
    o.string = bytes;
    return o;
}

// An element of a shown array: its strings and numbers count, anything else is passed over.
PDFObject shownItem(const PDFOperand &item)
{
    PDFObject o;
    switch (item.kind) {
    case PDFOperand::Kind::string:
        return shownString(item.bytes);
    case PDFOperand::Kind::integer:
        o.kind = PDFObject::Kind::number;
        // Integers and reals are both carried as double, so show() has a single number kind to
        // deal with.
        o.number = double(item.integer);
        break;
    case PDFOperand::Kind::real:
        o.kind = PDFObject::Kind::number;
        o.number = item.real;
        break;
    default:
        // The object keeps its default kind, null. TJ still appends it, so the list has as many
        // entries as the array.
        break;
    }
    return o;
}

// Maps an operator's spelling to a callback without captures, which fits a plain function pointer.
// A callback takes its operands from the end of the stack, last one first, and what it leaves
// there is dropped by run().
const std::unordered_map<std::string, Callback> &operatorTable()
{
    // Built once per process (thread-safe static) and read-only afterwards.
    static const std::unordered_map<std::string, Callback> table = {
        {"q", [](PDFScanner &, PDFInterpreter &in) { in.save(); }},
        {"Q", [](PDFScanner &, PDFInterpreter &in) { in.restore(); }},
        {"cm", [](PDFScanner &s, PDFInterpreter &in) {
             const auto v = PDFInterpreter::numbers(s, 6);
             if (!v)
                 return;
             // The new matrix goes on the left, so it applies before the current one: under a
             // scale of 2, a cm that translates by 10 moves the origin by 20.
             const QTransform m = QTransform((*v)[0], (*v)[1], (*v)[2], (*v)[3], (*v)[4], (*v)[5]) * in.state.ctm;
             const double parts[] = {m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy()};
             // Repeated cm operators can multiply up to infinity or NaN. Such a result is refused
             // and the last usable matrix stays in force.
             for (double p : parts)
                 if (!std::isfinite(p))
                     return;
             in.state.ctm = m;
         }},
        {"w", [](PDFScanner &s, PDFInterpreter &in) {
             if (const auto v = PDFInterpreter::numbers(s, 1))
                 in.state.lineWidth = v->first();
         }},
        {"J", [](PDFScanner &s, PDFInterpreter &in) {
             if (const auto v = smallEnum(s))
                 in.state.cap = LineCap(*v);
         }},
        {"j", [](PDFScanner &s, PDFInterpreter &in) {
             if (const auto v = smallEnum(s))
                 in.state.join = LineJoin(*v);
         }},
        {"d", [](PDFScanner &s, PDFInterpreter &in) {
             // The phase is written after the array, so it has to come off the stack first for
             // popArray to find the array on top.
             if (!s.popNumber())
                 return;
             if (const auto a = s.popArray()) {
                 QList<double> dash;
                 // Items that are not numbers are passed over: [3 /x 2] gives the dashes 3 and 2,
                 // and an empty array gives an empty list, which replaces the earlier pattern.
                 for (const PDFOperand &item : a->items)
                     if (const auto v = item.number())
                         dash.append(*v);
                 in.state.dash = dash;
             }
         }},
        {"gs", [](PDFScanner &s, PDFInterpreter &in) {
             if (const auto n = s.popName())
                 in.graphicsState(s, *n);
         }},
        {"m", [](PDFScanner &s, PDFInterpreter &in) { pathPoint(s, in, false); }},
        {"l", [](PDFScanner &s, PDFInterpreter &in) { pathPoint(s, in, true); }},
        {"c", [](PDFScanner &s, PDFInterpreter &in) { curve(s, in, 0); }},
        {"v", [](PDFScanner &s, PDFInterpreter &in) { curve(s, in, 1); }},
        {"y", [](PDFScanner &s, PDFInterpreter &in) { curve(s, in, 2); }},
        {"h", [](PDFScanner &, PDFInterpreter &in) {
             if (!in.pathIsEmpty())
                 in.path.close();
         }},
        {"re", rectangle},
        {"f", [](PDFScanner &, PDFInterpreter &in) { in.paintPath(true, false, false, false); }},
        {"F", [](PDFScanner &, PDFInterpreter &in) { in.paintPath(true, false, false, false); }},
        {"f*", [](PDFScanner &, PDFInterpreter &in) { in.paintPath(true, false, true, false); }},
        {"S", [](PDFScanner &, PDFInterpreter &in) { in.paintPath(false, true, false, false); }},
        {"s", [](PDFScanner &, PDFInterpreter &in) { in.paintPath(false, true, false, true); }},
        {"B", [](PDFScanner &, PDFInterpreter &in) { in.paintPath(true, true, false, false); }},
        {"B*", [](PDFScanner &, PDFInterpreter &in) { in.paintPath(true, true, true, false); }},
        {"b", [](PDFScanner &, PDFInterpreter &in) { in.paintPath(true, true, false, true); }},
        {"b*", [](PDFScanner &, PDFInterpreter &in) { in.paintPath(true, true, true, true); }},
        {"n", [](PDFScanner &, PDFInterpreter &in) { in.paintPath(false, false, false, false); }},
        {"W", [](PDFScanner &, PDFInterpreter &in) { in.pendingClip = Qt::WindingFill; }},
        {"W*", [](PDFScanner &, PDFInterpreter &in) { in.pendingClip = Qt::OddEvenFill; }},
        {"g", [](PDFScanner &s, PDFInterpreter &in) { in.setDevice(s, PDFColorSpace::Kind::gray, false); }},
        {"G", [](PDFScanner &s, PDFInterpreter &in) { in.setDevice(s, PDFColorSpace::Kind::gray, true); }},
        {"rg", [](PDFScanner &s, PDFInterpreter &in) { in.setDevice(s, PDFColorSpace::Kind::rgb, false); }},
        {"RG", [](PDFScanner &s, PDFInterpreter &in) { in.setDevice(s, PDFColorSpace::Kind::rgb, true); }},
        {"k", [](PDFScanner &s, PDFInterpreter &in) { in.setDevice(s, PDFColorSpace::Kind::cmyk, false); }},
        {"K", [](PDFScanner &s, PDFInterpreter &in) { in.setDevice(s, PDFColorSpace::Kind::cmyk, true); }},
        {"cs", [](PDFScanner &s, PDFInterpreter &in) { in.setSpace(s, false); }},
        {"CS", [](PDFScanner &s, PDFInterpreter &in) { in.setSpace(s, true); }},
        {"sc", [](PDFScanner &s, PDFInterpreter &in) { in.setColor(s, false); }},
        {"scn", [](PDFScanner &s, PDFInterpreter &in) { in.setColor(s, false); }},
        {"SC", [](PDFScanner &s, PDFInterpreter &in) { in.setColor(s, true); }},
        {"SCN", [](PDFScanner &s, PDFInterpreter &in) { in.setColor(s, true); }},
        {"sh", [](PDFScanner &s, PDFInterpreter &in) {
             if (const auto n = s.popName())
                 in.shade(s, *n);
         }},
        {"Do", [](PDFScanner &s, PDFInterpreter &in) {
             if (const auto n = s.popName())
                 in.drawXObject(s, *n);
         }},
        {"BT", [](PDFScanner &, PDFInterpreter &in) {
             // Both matrices start again from the identity, so the first Td of a text object is
             // measured from the origin and not from the end of the previous text object.
             in.textMatrix = QTransform();
             in.lineMatrix = QTransform();
         }},
        {"ET", ignore},
        {"Tf", [](PDFScanner &s, PDFInterpreter &in) { in.setFont(s); }},
        {"Tc", [](PDFScanner &s, PDFInterpreter &in) {
             if (const auto v = PDFInterpreter::numbers(s, 1))
                 in.state.charSpacing = v->first();
         }},
        {"Tw", [](PDFScanner &s, PDFInterpreter &in) {
             if (const auto v = PDFInterpreter::numbers(s, 1))
                 in.state.wordSpacing = v->first();
         }},
        {"Tz", [](PDFScanner &s, PDFInterpreter &in) {
             // The operand is a percentage and is kept as a factor: 80 is stored as 0.8.
             if (const auto v = PDFInterpreter::numbers(s, 1))
                 in.state.hScale = v->first() / 100;
         }},
        {"TL", [](PDFScanner &s, PDFInterpreter &in) {
             if (const auto v = PDFInterpreter::numbers(s, 1))
                 in.state.leading = v->first();
         }},
        {"Ts", [](PDFScanner &s, PDFInterpreter &in) {
             if (const auto v = PDFInterpreter::numbers(s, 1))
                 in.state.rise = v->first();
         }},
        {"Tr", [](PDFScanner &s, PDFInterpreter &in) {
             const auto v = PDFInterpreter::numbers(s, 1);
             // Converting a double outside the 64-bit range to an integer is undefined, and 9.0e18
             // lies just inside that range. Writing the test as a negated "less than" refuses NaN
             // too. A mode of 2.9 is then cut to 2.
             if (!v || !(std::fabs(v->first()) < 9.0e18))
                 return;
             in.state.renderMode = qint64(std::trunc(v->first()));
         }},
        {"Td", [](PDFScanner &s, PDFInterpreter &in) {
             if (const auto v = PDFInterpreter::numbers(s, 2))
                 textLine(in, (*v)[0], (*v)[1]);
         }},
        {"TD", [](PDFScanner &s, PDFInterpreter &in) {
             if (const auto v = PDFInterpreter::numbers(s, 2)) {
                 // The leading is the downward distance, hence the sign: 0 -14 TD sets it to 14
                 // and moves down 14, and a T* after it moves down 14 again.
                 in.state.leading = -(*v)[1];
                 textLine(in, (*v)[0], (*v)[1]);
             }
         }},
        {"Tm", [](PDFScanner &s, PDFInterpreter &in) {
             if (const auto v = PDFInterpreter::numbers(s, 6)) {
                 // Tm replaces the matrices, where Td and T* build on the line matrix already
                 // there.
                 in.lineMatrix = QTransform((*v)[0], (*v)[1], (*v)[2], (*v)[3], (*v)[4], (*v)[5]);
                 in.textMatrix = in.lineMatrix;
             }
         }},
        {"T*", [](PDFScanner &, PDFInterpreter &in) { textLine(in, 0, -in.state.leading); }},
        {"Tj", [](PDFScanner &s, PDFInterpreter &in) {
             if (const auto string = s.popString())
                 in.show({shownString(*string)});
         }},
        {"'", [](PDFScanner &s, PDFInterpreter &in) {
             // The string is taken before the line is moved, so without one the text position
             // stays where it was.
             const auto string = s.popString();
             if (!string)
                 return;
             textLine(in, 0, -in.state.leading);
             in.show({shownString(*string)});
         }},
        {"\"", [](PDFScanner &s, PDFInterpreter &in) {
             const auto string = s.popString();
             if (!string)
                 return;
             // The two numbers lie below the string on the stack. In 1 0.5 (ab) " the word spacing
             // becomes 1 and the character spacing 0.5; neither is changed unless all three
             // operands are there.
             const auto v = PDFInterpreter::numbers(s, 2);
             if (!v)
                 return;
             in.state.wordSpacing = (*v)[0];
             in.state.charSpacing = (*v)[1];
             textLine(in, 0, -in.state.leading);
             in.show({shownString(*string)});
         }},
        {"TJ", [](PDFScanner &s, PDFInterpreter &in) {
             const auto array = s.popArray();
             if (!array)
                 return;
             QList<PDFObject> shown;
             shown.reserve(qsizetype(array->items.size()));
             for (const PDFOperand &item : array->items)
                 shown.append(shownItem(item));
             in.show(shown);
         }},
        {"BMC", [](PDFScanner &s, PDFInterpreter &in) { in.beginMarked(s, false); }},
        {"BDC", [](PDFScanner &s, PDFInterpreter &in) { in.beginMarked(s, true); }},
        {"EMC", [](PDFScanner &, PDFInterpreter &in) { in.endMarked(); }},
    };
    return table;
}

// The first object of a content stream, as qpdf's content parser reads it.
class FirstObject : public QPDFObjectHandle::ParserCallbacks {
public:
    void handleObject(QPDFObjectHandle object) override
    {
        // Only the first object is kept, even if the parser should deliver another.
        if (!found) {
            found = true;
            value = object;
        }
        // qpdf ends the parse by throwing from this call, so the value has to be stored before it.
        terminateParsing();
    }
    void handleEOF() override {}

    bool found = false;
    // A null object stands for "nothing found", which is what dictionary() returns for text that
    // yields no object.
    QPDFObjectHandle value = QPDFObjectHandle::newNull();
};

}  // namespace

// Either all n numbers come back or nothing does, so callbacks test the result once and may then
// index up to n - 1.
std::optional<QList<double>> PDFInterpreter::numbers(PDFScanner &scanner, int n) { return scanner.numbers(n); }

template <class More>
void PDFScanner::run(PDFContentReader &reader, More more)
{
    // Every token is work, an operand's as an operator's: charged at each operator and, within a
    // long run of operands or one long operand, every so many tokens, so that such a run is
    // measured, ends with the budget and stops when the import is cancelled. Tokens read again
    // once more content came are charged once.
    qint64 charged = 0;
    // Only the growth since the last charge is spent: token counts of 1024 and then 1500 spend
    // 1024 and 476. The answer from spend() decides whether reading goes on.
    const auto charge = [&] {
        const qint64 read = reader.tokensRead();
        const qint64 units = read - charged;
        charged = std::max(charged, read);
        return interpreter_.spend(units);
    };
    // The callback refers to local variables of this call, so the reader must not be read from
    // again after run() has returned.
    reader.pace(tokensPerCharge, charge);
    PDFOperand operand;
    for (;;) {
        const PDFContentReader::Read read = reader.next(operand);
        if (read == PDFContentReader::Read::end)
            break;
        // The reader needs content beyond its window. If more() supplies it, the loop asks again;
        // if not, the scan ends here.
        if (read == PDFContentReader::Read::more) {
            if (!more())
                break;
            continue;
        }
        if (read == PDFContentReader::Read::operand) {
            push(std::move(operand));
            // The operand was moved from, so it is replaced by a fresh one before the reader fills
            // it again.
            operand = PDFOperand();
            continue;
        }
        // The charge comes before the operator runs, so once the budget is spent the operator just
        // read is not carried out.
        if (!charge())
            break;
        runOperator(operand.bytes.toStdString());
        // Operands belong to one operator only. Surplus ones, and those of an unknown or failed
        // operator, must not reach the next.
        clear();
        reader.operatorRan();
        // Bytes decoded on behalf of this operator are settled at once, before the next operator
        // is charged.
        interpreter_.spendDecoded();
    }
    // Operands with no operator after them are dropped, so another scan with this scanner starts
    // on an empty stack.
    clear();
}

void PDFScanner::scan(const QByteArray &content)
{
    PDFContentReader reader(content);
    // The whole content is already in the reader, so there is never more to supply.
    run(reader, [] { return false; });
}

void PDFScanner::scan(PDFContentSource &content, qsizetype stretch)
{
    // A stretch at a time, each read after what was left of the one before: a token that goes on
    // past a stretch is read again once the next is there, and one longer than a stretch asks
    // for as much again, so that however long it is, it is read a bounded number of times.
    std::vector<char> window;
    bool more = content.read(window, stretch);
    // The reader only views the window's storage. Reading into the window or resizing it can move
    // that storage, so every such change must be followed by refill() before the reader is used.
    PDFContentReader reader(QByteArrayView(window.data(), qsizetype(window.size())), !more);
    run(reader, [&] {
        if (!more)
            return false;
        // What lies before the offset is finished with. With 1000 bytes in the window and an
        // offset of 900, the last 100 move to the front and new content follows them. The two
        // ranges may overlap, hence memmove.
        const qsizetype rest = qsizetype(window.size()) - reader.offset();
        std::memmove(window.data(), window.data() + reader.offset(), size_t(rest));
        window.resize(size_t(rest));
        // With a stretch of 1000 and an unfinished token of 4000 bytes, 4000 more are asked for,
        // then 8000. The window doubles, so the total spent on reading the token again stays in
        // proportion to its length.
        more = content.read(window, std::max(stretch, rest));
        reader.refill(QByteArrayView(window.data(), qsizetype(window.size())), !more);
        return true;
    });
}

QPDFObjectHandle PDFScanner::dictionary(const PDFOperand &operand)
{
    // Operators that read a dictionary are rare; its text is parsed as content again, where a
    // reference is no reference and keys are mended as they were.
    if (operand.kind != PDFOperand::Kind::dictionary || operand.bytes.isEmpty())
        return QPDFObjectHandle::newNull();
    QPDFObjectHandle stream;
    FirstObject first;
    try {
        // qpdf's content parser works on a stream, so the operand's text is put into a temporary
        // one made in the open document.
        stream = QPDFObjectHandle::newStream(&interpreter_.pdf, operand.bytes.toStdString());
        stream.parseAsContents(&first);
    } catch (const std::exception &) {
    }
    // A separate try, so that the bytes are given back even when parsing threw. If the stream
    // could not be created at all, isStream() is false and there is nothing to empty.
    try {
        // The scratch stream belongs to the open document; give its bytes back now.
        if (stream.isStream())
            stream.replaceStreamData(std::string(), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    } catch (const std::exception &) {
    }
    return first.value;
}

void PDFScanner::push(PDFOperand &&operand)
{
    // Operators read from the end of the stack, so the oldest operand is the one to give up:
    // pushing number 4097 drops number 1.
    if (operands_.size() >= maxOperands)
        operands_.pop_front();
    operands_.push_back(std::move(operand));
}

void PDFScanner::runOperator(const std::string &op)
{
    const auto &table = operatorTable();
    const auto it = table.find(op);
    // An unknown operator does nothing here; run() still clears its operands.
    if (it == table.end())
        return;
    try {
        it->second(*this, interpreter_);
    } catch (const std::exception &) {
        // A damaged operand or resource skips its operator, nothing more.
    }
}

// Takes the last operand whatever its kind, unlike the typed pops below, which leave an operand of
// another kind in place.
std::optional<PDFOperand> PDFScanner::popObject()
{
    if (operands_.empty())
        return std::nullopt;
    PDFOperand o = std::move(operands_.back());
    operands_.pop_back();
    return o;
}

std::optional<double> PDFScanner::popNumber()
{
    if (operands_.empty())
        return std::nullopt;
    // The number is read before anything is removed, so a caller that finds no number can still
    // try another kind of pop.
    const auto v = operands_.back().number();
    if (!v)
        return std::nullopt;
    operands_.pop_back();
    return v;
}

std::optional<QString> PDFScanner::popName()
{
    if (operands_.empty() || operands_.back().kind != PDFOperand::Kind::name)
        return std::nullopt;
    // Names are read as UTF-8, and bytes that are not valid UTF-8 become replacement characters.
    QString name = QString::fromUtf8(operands_.back().bytes);
    operands_.pop_back();
    return name;
}

std::optional<QByteArray> PDFScanner::popString()
{
    if (operands_.empty() || operands_.back().kind != PDFOperand::Kind::string)
        return std::nullopt;
    QByteArray string = std::move(operands_.back().bytes);
    operands_.pop_back();
    return string;
}

std::optional<PDFOperand> PDFScanner::popArray()
{
    if (operands_.empty() || operands_.back().kind != PDFOperand::Kind::array)
        return std::nullopt;
    PDFOperand o = std::move(operands_.back());
    operands_.pop_back();
    return o;
}

std::optional<QList<double>> PDFScanner::numbers(int n)
{
    QList<double> out(n);
    // The last operand is on top, so the list is filled from its end: with 1 2 3 on the stack, n =
    // 2 gives {2, 3} and leaves the 1.
    for (int i = n - 1; i >= 0; --i) {
        const auto v = popNumber();
        // Numbers popped before the failure are not put back: for /a 5 and n = 2, the 5 is gone
        // and /a remains. Callers should give up on the operator rather than try other pops.
        if (!v)
            return std::nullopt;
        out[i] = *v;
    }
    return out;
}

}  // namespace quorl
