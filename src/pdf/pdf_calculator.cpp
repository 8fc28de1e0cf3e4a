/*
 * Turns the text of a PostScript calculator function into a nested list of items and runs that
 * list on a stack of doubles. PSItem::parse cuts the text into tokens and `block` builds the items
 * from them, recursing for nested braces; operator names become codes there, so a run compares no
 * strings. PSItem::run wraps the caller's vector in a Machine, which takes its operands from it
 * and leaves its results in it. Booleans share that stack as 1 and 0, while procedures are held
 * apart until "if" or "ifelse" takes them.
 */
#include "pdf_calculator.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <utility>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

namespace quorl {

namespace {

// Degrees per radian: multiplying turns radians into degrees, dividing turns degrees into radians.
constexpr double degrees = 180.0 / M_PI;

// The number parser in the POSIX locale, whatever the process locale is.
std::optional<double> readNumber(const QString &token)
{
    const QByteArray bytes = token.toUtf8();
    if (bytes.isEmpty())
        return std::nullopt;
    // Created once and never freed; strtod_l takes it per call, so the process locale is neither
    // read nor changed.
    static const locale_t posix = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    const char *begin = bytes.constData();
    char *end = nullptr;
    const double v = strtod_l(begin, &end, posix);
    // The whole token must be consumed, so "12abc" is not a number and goes on to be looked up as
    // an operator.
    if (end != begin + bytes.size())
        return std::nullopt;
    return v;
}

// Integer form of an operand: truncated toward zero, nothing outside the 64-bit range.
std::optional<qint64> integer(double v)
{
    const double t = std::trunc(v);
    // The upper bound is 2^63 itself and is excluded, because the largest qint64 has no exact
    // double. The test is written as a negation so that NaN, which fails both comparisons, is
    // refused too; converting such values would be undefined.
    if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0))
        return std::nullopt;
    return qint64(t);
}

// Operator names resolved once when a program is parsed; -1 for a name the calculator skips.
enum Op {op_add, op_sub, op_mul, op_div, op_idiv, op_mod, op_neg, op_abs, op_ceiling, op_floor, op_round, op_truncate, op_cvi, op_cvr, op_sqrt, op_sin, op_cos, op_atan, op_exp, op_ln, op_log, op_eq, op_ne, op_gt, op_ge, op_lt, op_le, op_and, op_or, op_xor, op_not, op_bitshift, op_true, op_false, op_pop, op_exch, op_dup, op_copy, op_index, op_roll, op_if, op_ifelse};
constexpr const char *opNames[] = {"add", "sub", "mul", "div", "idiv", "mod", "neg", "abs", "ceiling", "floor", "round", "truncate", "cvi", "cvr", "sqrt", "sin", "cos", "atan", "exp", "ln", "log", "eq", "ne", "gt", "ge", "lt", "le", "and", "or", "xor", "not", "bitshift", "true", "false", "pop", "exch", "dup", "copy", "index", "roll", "if", "ifelse"};

// The index in `opNames` is the Op value, so both lists must keep the same order and length. The
// linear search runs only while parsing.
int opCode(QStringView name)
{
    for (int i = 0; i < int(std::size(opNames)); ++i)
        if (name == QLatin1StringView(opNames[i]))
            return i;
    return -1;
}

// Reads items from `pos` up to the closing brace of its own level, or to the end of the tokens,
// and leaves `pos` behind what it read, so the caller continues after the nested block. A missing
// closing brace ends the block with the text.
std::vector<PSItem> block(const QStringList &tokens, qsizetype &pos, int depth)
{
    std::vector<PSItem> items;
    while (pos < tokens.size()) {
        const QString &t = tokens[pos++];
        if (t == u"{") {
            PSItem p;
            p.kind = PSItem::Kind::proc;
            // `depth` is 0 outside all braces, so 64 nested levels are parsed and the 65th becomes
            // an empty procedure. This bounds the recursion whatever the input.
            if (depth + 1 > PSItem::maxNesting) {
                // Too deep to be a real function: skip to the matching brace without recursing.
                for (int open = 1; pos < tokens.size() && open > 0; ++pos)
                    open += tokens[pos] == u"{" ? 1 : tokens[pos] == u"}" ? -1 : 0;
                p.proc = std::make_shared<const std::vector<PSItem>>();
            } else {
                p.proc = std::make_shared<const std::vector<PSItem>>(block(tokens, pos, depth + 1));
            }
            items.push_back(std::move(p));
        } else if (t == u"}") {
            // At depth 0 this is a brace without a partner: it ends the program and the tokens
            // after it are not read.
            return items;
        } else if (const auto n = readNumber(t)) {
            PSItem item;
            item.number = *n;
            items.push_back(std::move(item));
        } else {
            PSItem item;
            item.kind = PSItem::Kind::op;
            // The name is kept beside its code; the run uses only the code.
            item.op = t;
            item.code = opCode(t);
            items.push_back(std::move(item));
        }
    }
    return items;
}

// One run over a borrowed stack. The vector belongs to the caller and must outlive the Machine.
class Machine {
public:
    explicit Machine(std::vector<double> &stack) : s(stack) {}

    double pop()
    {
        if (s.empty())
            return 0;
        const double v = s.back();
        s.pop_back();
        return v;
    }
    void push(double v)
    {
        // Beyond the limit the value is dropped and the run goes on.
        if (s.size() < PSItem::maxStack)
            s.push_back(v);
    }
    // Executes the items in order. `depth` counts the procedures entered so far, so recursion
    // through "if" and "ifelse" is bounded as it is in the parser.
    void run(const std::vector<PSItem> &items, int depth)
    {
        // Procedures wait here rather than on the number stack. The list belongs to this call: a
        // body cannot take a procedure its caller left, and unused ones vanish at the end.
        std::vector<std::shared_ptr<const std::vector<PSItem>>> procs;
        auto takeProc = [&]() -> std::shared_ptr<const std::vector<PSItem>> {
            if (procs.empty())
                return nullptr;
            auto p = procs.back();
            procs.pop_back();
            return p;
        };
        for (const PSItem &item : items) {
            switch (item.kind) {
            case PSItem::Kind::number:
                push(item.number);
                break;
            case PSItem::Kind::proc:
                procs.push_back(item.proc);
                break;
            case PSItem::Kind::op:
                if (item.code == op_if) {
                    // The body is taken even when the condition is 0; left behind, it would be
                    // picked up by a later "if".
                    const auto body = takeProc();
                    const double c = pop();
                    if (c != 0 && body && depth < PSItem::maxNesting)
                        run(*body, depth + 1);
                } else if (item.code == op_ifelse) {
                    // The last procedure written comes off first, so the else branch is taken
                    // before the then branch: "1 {2} {3} ifelse" pushes 2.
                    const auto elseBody = takeProc();
                    const auto thenBody = takeProc();
                    const double c = pop();
                    const auto &chosen = c != 0 ? thenBody : elseBody;
                    if (chosen && depth < PSItem::maxNesting)
                        run(*chosen, depth + 1);
                } else {
                    op(item.code);
                }
                break;
            }
        }
    }

private:
    // Two operands a b in program order.
    std::pair<double, double> two()
    {
        // The top of the stack is the second operand, so b is popped before a: "7 2 sub" gives 7 −
        // 2 = 5.
        const double b = pop();
        const double a = pop();
        return {a, b};
    }
    // Applies `f` to the two operands cut to integers. Both are consumed in any case; nothing is
    // pushed when one has no 64-bit form or when `f` returns no value.
    template <class F>
    void integers(F f)
    {
        const auto [a, b] = two();
        const auto ia = integer(a), ib = integer(b);
        if (ia && ib)
            if (const auto r = f(*ia, *ib))
                push(double(*r));
    }

    void op(int code)
    {
        switch (code) {
        case op_add: {
            const auto [a, b] = two();
            push(a + b);
            break;
        }
        case op_sub: {
            const auto [a, b] = two();
            push(a - b);
            break;
        }
        case op_mul: {
            const auto [a, b] = two();
            push(a * b);
            break;
        }
        case op_div: {
            const auto [a, b] = two();
            push(b == 0 ? 0 : a / b);
            break;
        }
        case op_idiv: {
            integers([](qint64 a, qint64 b) -> std::optional<qint64> {
                if (b == 0)
                    return 0;
                // The quotient would be 2^63, one more than qint64 holds, and the division would
                // be undefined.
                if (a == std::numeric_limits<qint64>::min() && b == -1)
                    return std::nullopt;
                return a / b;
            });
            break;
        }
        case op_mod: {
            integers([](qint64 a, qint64 b) -> std::optional<qint64> {
                if (b == 0)
                    return 0;
                // The remainder by -1 is 0 for every a, and answering here avoids the undefined
                // case of the smallest qint64.
                if (b == -1)
                    return 0;
                return a % b;
            });
            break;
        }
        case op_neg: {
            push(-pop());
            break;
        }
        case op_abs: {
            push(std::fabs(pop()));
            break;
        }
        case op_ceiling: {
            push(std::ceil(pop()));
            break;
        }
        case op_floor: {
            push(std::floor(pop()));
            break;
        }
        case op_round: {
            push(std::round(pop()));
            break;
        }
        case op_truncate: case op_cvi: {
            push(std::trunc(pop()));
            break;
        }
        // Numbers are doubles throughout, so there is nothing to convert.
        case op_cvr: {
            break;
        }
        case op_sqrt: {
            // A negative operand counts as 0, so it gives 0 instead of NaN.
            push(std::sqrt(std::max(pop(), 0.0)));
            break;
        }
        case op_sin: {
            push(std::sin(pop() / degrees));
            break;
        }
        case op_cos: {
            push(std::cos(pop() / degrees));
            break;
        }
        case op_atan: {
            const auto [a, b] = two();
            // atan2 answers in -180° to 180°, and negative angles are moved up by a full turn: "-1
            // 0 atan" gives -90, then 270.
            double r = std::atan2(a, b) * degrees;
            if (r < 0)
                r += 360;
            push(r);
            break;
        }
        case op_exp: {
            const auto [a, b] = two();
            push(std::pow(a, b));
            break;
        }
        case op_ln: {
            // The floor keeps zero and negative operands finite: they give about -27.6 here, and
            // -12 for "log" below.
            push(std::log(std::max(pop(), 1e-12)));
            break;
        }
        case op_log: {
            push(std::log10(std::max(pop(), 1e-12)));
            break;
        }
        case op_eq: {
            const auto [a, b] = two();
            push(a == b ? 1 : 0);
            break;
        }
        case op_ne: {
            const auto [a, b] = two();
            push(a == b ? 0 : 1);
            break;
        }
        case op_gt: {
            const auto [a, b] = two();
            push(a <= b ? 0 : 1);
            break;
        }
        case op_ge: {
            const auto [a, b] = two();
            push(a < b ? 0 : 1);
            break;
        }
        case op_lt: {
            const auto [a, b] = two();
            push(a >= b ? 0 : 1);
            break;
        }
        case op_le: {
            const auto [a, b] = two();
            push(a > b ? 0 : 1);
            break;
        }
        case op_and: {
            // Booleans are 1 and 0, so the bitwise operators serve as the logical ones too: 1 & 0
            // is 0.
            integers([](qint64 a, qint64 b) -> std::optional<qint64> { return a & b; });
            break;
        }
        case op_or: {
            integers([](qint64 a, qint64 b) -> std::optional<qint64> { return a | b; });
            break;
        }
        case op_xor: {
            integers([](qint64 a, qint64 b) -> std::optional<qint64> { return a ^ b; });
            break;
        }
        case op_not: {
            // 0 and 1 are taken as booleans and swapped, since the stack doesn't tell them from
            // integers. Other values are inverted bit by bit: 5 gives -6.
            const double x = pop();
            if (x == 0)
                push(1);
            else if (x == 1)
                push(0);
            else if (const auto i = integer(x))
                push(double(~*i));
            break;
        }
        case op_bitshift: {
            integers([](qint64 a, qint64 b) -> std::optional<qint64> {
                // Shifting by the full width or more is undefined in C++, so 64 and up is answered
                // directly. The shift is done unsigned, letting high bits fall off a negative
                // value.
                if (b >= 0)
                    return b >= 64 ? 0 : qint64(quint64(a) << b);
                // A right shift this long leaves only the sign: -1 for a negative value, else 0.
                if (b <= -64)
                    return a < 0 ? -1 : 0;
                return a >> -b;
            });
            break;
        }
        case op_true: {
            push(1);
            break;
        }
        case op_false: {
            push(0);
            break;
        }
        case op_pop: {
            pop();
            break;
        }
        case op_exch: {
            const auto [a, b] = two();
            push(b);
            push(a);
            break;
        }
        case op_dup: {
            push(s.empty() ? 0 : s.back());
            break;
        }
        case op_copy: {
            const auto n = integer(pop());
            // The count is already popped and isn't part of what is copied. The test for at least
            // 1 comes before the cast to unsigned, where a negative count would turn huge. If a
            // test fails, the stack stays as it is.
            if (n && *n >= 1 && quint64(*n) <= s.size() && s.size() + size_t(*n) <= PSItem::maxStack) {
                // Grown first, then copied within: a range of the vector inserted into itself
                // would be read after the insertion may have moved it.
                const size_t count = size_t(*n), from = s.size() - count;
                s.resize(s.size() + count);
                std::copy_n(s.begin() + std::ptrdiff_t(from), count, s.begin() + std::ptrdiff_t(from + count));
            }
            break;
        }
        case op_index: {
            const auto n = integer(pop());
            // Counted from the top after the index itself is popped: with 10 20 30 below it, 0
            // gives 30 and 2 gives 10.
            if (n && *n >= 0 && quint64(*n) < s.size())
                push(s[s.size() - 1 - size_t(*n)]);
            else
                push(0);
            break;
        }
        case op_roll: {
            // The shift lies above the group size, so it is popped first.
            const auto j = integer(pop());
            const auto n = integer(pop());
            if (j && n && *n >= 1 && quint64(*n) <= s.size()) {
                // Brings the shift into 0 to n − 1, negative ones included, because % keeps the
                // sign of j. For n = 3, j = -1 becomes 2 and a b c turns into b c a; j = 1 turns
                // it into c a b.
                const qint64 shift = ((*j % *n) + *n) % *n;
                // Upward by j: the top j values move to the bottom of the group.
                std::rotate(s.end() - *n, s.end() - shift, s.end());
            }
            break;
        }
        // Unknown names, coded -1, end here and leave the stack alone.
        default:
            break;
        }
    }

    std::vector<double> &s;
};

}  // namespace

std::vector<PSItem> PSItem::parse(const QString &text)
{
    QStringList tokens;
    QString current;
    for (const QChar ch : text) {
        // A brace is a token of its own even without spaces around it, so "{2 mul}" gives four
        // tokens.
        if (ch == u'{' || ch == u'}') {
            if (!current.isEmpty())
                tokens.append(std::exchange(current, QString()));
            tokens.append(QString(ch));
        } else if (ch.isSpace()) {
            if (!current.isEmpty())
                tokens.append(std::exchange(current, QString()));
        } else {
            current.append(ch);
        }
    }
    if (!current.isEmpty())
        tokens.append(current);
    qsizetype pos = 0;
    std::vector<PSItem> items = block(tokens, pos, 0);
    // A function is normally written inside one pair of braces, which is removed here. Left in
    // place, a run would only set the procedure aside and compute nothing.
    if (items.size() == 1 && items[0].kind == Kind::proc)
        return *items[0].proc;
    return items;
}

void PSItem::run(const std::vector<PSItem> &items, std::vector<double> &stack)
{
    Machine(stack).run(items, 0);
}

}  // namespace quorl
