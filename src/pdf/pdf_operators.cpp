// The operator table and the operand stack of the content-stream scan.

#include "pdf_interpreter.h"

#include "pdf_objects.h"

#include <qpdf/QPDF.hh>

#include <cmath>
#include <string>
#include <unordered_map>

namespace quorl {

namespace {

// CG keeps a bounded operand stack too; a stream of operands without operators must not grow
// memory without end.
constexpr size_t maxOperands = 4096;

using Callback = void (*)(PDFScanner &, PDFInterpreter &);

// An integer operand for caps and joins: truncated and limited to 0…2; nothing when unusable.
std::optional<int> smallEnum(PDFScanner &s)
{
    const auto v = PDFInterpreter::numbers(s, 1);
    if (!v)
        return std::nullopt;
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
    if (!line || in.pathIsEmpty())
        in.path.moveTo(*p);
    else
        in.path.lineTo(*p);
}

void curve(PDFScanner &s, PDFInterpreter &in, int form)
{
    const auto v = PDFInterpreter::numbers(s, form == 0 ? 6 : 4);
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
        c1 = *a, c2 = *e, end = *e;
    }
    in.path.cubicTo(c1, c2, end);
}

void rectangle(PDFScanner &s, PDFInterpreter &in)
{
    const auto v = PDFInterpreter::numbers(s, 4);
    if (!v)
        return;
    const double x = (*v)[0], y = (*v)[1], w = (*v)[2], h = (*v)[3];
    const auto a = in.toDocument(x, y);
    const auto b = in.toDocument(x + w, y);
    const auto c = in.toDocument(x + w, y + h);
    const auto d = in.toDocument(x, y + h);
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
    const QTransform m = QTransform::fromTranslate(tx, ty) * in.lineMatrix;
    const double parts[] = {m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy()};
    for (double p : parts)
        if (!std::isfinite(p))
            return;
    in.lineMatrix = m;
    in.textMatrix = m;
}

// The object operators whose interpretation comes later still take their operands, so that a
// page parses end to end.
void ignore(PDFScanner &, PDFInterpreter &) {}

PDFObject shownString(const QByteArray &bytes)
{
    PDFObject o;
    o.kind = PDFObject::Kind::string;
    o.string = bytes;
    return o;
}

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
             const QTransform m = QTransform((*v)[0], (*v)[1], (*v)[2], (*v)[3], (*v)[4], (*v)[5]) * in.state.ctm;
             const double parts[] = {m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy()};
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
             if (!s.popNumber())
                 return;
             if (const auto a = s.popArray())
                 in.state.dash = PDFArray{*a}.numbers();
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
                 in.state.leading = -(*v)[1];
                 textLine(in, (*v)[0], (*v)[1]);
             }
         }},
        {"Tm", [](PDFScanner &s, PDFInterpreter &in) {
             if (const auto v = PDFInterpreter::numbers(s, 6)) {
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
             const PDFArray items{*array};
             QList<PDFObject> shown;
             const int n = items.count();
             shown.reserve(n);
             for (int i = 0; i < n; ++i)
                 shown.append(PDFObject(items.object(i)));
             in.show(shown);
         }},
        {"BMC", [](PDFScanner &s, PDFInterpreter &in) { in.beginMarked(s, false); }},
        {"BDC", [](PDFScanner &s, PDFInterpreter &in) { in.beginMarked(s, true); }},
        {"EMC", [](PDFScanner &, PDFInterpreter &in) { in.endMarked(); }},
    };
    return table;
}

class Callbacks : public QPDFObjectHandle::ParserCallbacks {
public:
    explicit Callbacks(PDFScanner &scanner) : scanner_(scanner) {}

    void handleObject(QPDFObjectHandle object) override
    {
        if (object.isOperator()) {
            if (!scanner_.interpreter().spendOperator())
                terminateParsing();
            scanner_.runOperator(object.getOperatorValue());
            scanner_.clear();
            scanner_.interpreter().spendDecoded();
        } else {
            scanner_.push(object);
        }
    }
    void handleEOF() override {}

private:
    PDFScanner &scanner_;
};

}  // namespace

std::optional<QList<double>> PDFInterpreter::numbers(PDFScanner &scanner, int n) { return scanner.numbers(n); }

void PDFScanner::scan(const QByteArray &content)
{
    if (content.isEmpty())
        return;
    QPDFObjectHandle stream;
    try {
        stream = QPDFObjectHandle::newStream(&interpreter_.pdf, content.toStdString());
        Callbacks callbacks(*this);
        stream.parseAsContents(&callbacks);
    } catch (const std::exception &) {
        // A stream that stops parsing keeps what was interpreted before.
    }
    try {
        // The scratch stream belongs to the open document; give its bytes back now.
        if (stream.isStream())
            stream.replaceStreamData(std::string(), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    } catch (const std::exception &) {
    }
    clear();
}

void PDFScanner::push(QPDFObjectHandle operand)
{
    if (operands_.size() >= maxOperands)
        operands_.pop_front();
    operands_.push_back(std::move(operand));
}

void PDFScanner::runOperator(const std::string &op)
{
    const auto &table = operatorTable();
    const auto it = table.find(op);
    if (it == table.end())
        return;
    try {
        it->second(*this, interpreter_);
    } catch (const std::exception &) {
        // A damaged operand or resource skips its operator, nothing more.
    }
}

std::optional<QPDFObjectHandle> PDFScanner::popObject()
{
    if (operands_.empty())
        return std::nullopt;
    QPDFObjectHandle o = operands_.back();
    operands_.pop_back();
    return o;
}

std::optional<double> PDFScanner::popNumber()
{
    if (operands_.empty())
        return std::nullopt;
    const auto v = pdfNumber(operands_.back());
    if (!v)
        return std::nullopt;
    operands_.pop_back();
    return v;
}

std::optional<QString> PDFScanner::popName()
{
    if (operands_.empty() || !operands_.back().isName())
        return std::nullopt;
    const PDFObject o(operands_.back());
    operands_.pop_back();
    return o.name;
}

std::optional<QByteArray> PDFScanner::popString()
{
    if (operands_.empty() || !operands_.back().isString())
        return std::nullopt;
    const PDFObject o(operands_.back());
    operands_.pop_back();
    return o.string;
}

std::optional<QPDFObjectHandle> PDFScanner::popArray()
{
    if (operands_.empty() || !operands_.back().isArray())
        return std::nullopt;
    QPDFObjectHandle o = operands_.back();
    operands_.pop_back();
    return o;
}

std::optional<QList<double>> PDFScanner::numbers(int n)
{
    QList<double> out(n);
    for (int i = n - 1; i >= 0; --i) {
        const auto v = popNumber();
        if (!v)
            return std::nullopt;
        out[i] = *v;
    }
    return out;
}

}  // namespace quorl
